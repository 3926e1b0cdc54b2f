/*
 * Pins down the text shown when a run stops on an error. One test spells out a complete screen
 * with its help, the next checks that the other messages come with that same help, and the last
 * covers the two stops that leave it out.
 */
#include "base/fatal.h"

#include <gtest/gtest.h>

namespace zeltran {
namespace {

// The only place where the help wording itself is written out, so a change to the help has to be
// made here too.
TEST(FatalScreen, IsTheMessageThenTheWholeHelpText) {
  EXPECT_EQ(fatalScreenText(FatalCode::badArguments),
            "\n\nBad / Extra command line argument.\n\n"
            "This program is used to read the Max 3.00 USER.BBS file in the\n"
            "current directory and purge users based on a combination of access,\n"
            "number of calls, and days since the last call.  Purge criteria are\n"
            "determined by the Sysop in a control file.  The first record in\n"
            "USER.BBS (usually the sysop) is ignored, as are any records marked as\n"
            "'Permanent'.  Records marked as 'Deleted' are purged.\n"
            "\n"
            "The format for using this program is as follows:\n"
            "\n"
            "             ZELTRAN [ctlfile]\n"
            "\n"
            "Where [ctlfile] is the path and name of the control file (default is\n"
            "                ZELTRAN.CTL in the current directory).\n"
            "\n"
            "Examples:        ZELTRAN c:\\max\\misc\\usrpurge.cfg\n"
            "                 ZELTRAN ctlfiles\\zeltran.ctl\n"
            "                 ZELTRAN\n"
            "\n");
}

TEST(FatalScreen, EachCodeHasItsMessage) {
  const std::pair<FatalCode, const char*> messages[] = {
      {FatalCode::badArguments, "Bad / Extra command line argument."},
      {FatalCode::noControlFile, "Unable to open the control file."},
      {FatalCode::noPurgeRules, "No purge criteria specified."},
      {FatalCode::cannotCreate, "Unable to create the backup files."},
      {FatalCode::cannotRead, "Unable to read the input files."},
      {FatalCode::cannotWrite, "Unable to write the output files."},
      {FatalCode::cannotLog, "Unable to write the log file."},
  };
  // Cuts off the message to keep the help: 2 line feeds, 34 characters of message and 2 more line
  // feeds make 38. The number must follow any change to that message. As the help comes from the
  // function under test, this shows only that the codes share it.
  const std::string help = fatalScreenText(FatalCode::badArguments).substr(38);
  for (const auto& [code, message] : messages)
    EXPECT_EQ(fatalScreenText(code), "\n\n" + std::string(message) + "\n\n" + help) << static_cast<int>(code);
}

// Stops that no command line causes show their message alone: help would bury the reason.
TEST(FatalScreen, TheLimitAndAnUnfinishedSwapShowNoHelp) {
  // The comparison is of the full string, so any help after the message would fail it.
  EXPECT_EQ(fatalScreenText(FatalCode::overPurgeLimit), "\n\nToo many users would go; nothing was changed.\n\n");
  EXPECT_EQ(fatalScreenText(FatalCode::unfinishedSwap),
            "\n\nThe new user file is in place, but the run did not finish.\n\n");
}

}  // namespace
}  // namespace zeltran
