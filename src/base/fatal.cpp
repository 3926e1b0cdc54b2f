/*
 * Turns a fatal condition into an exception and then into text. fatalExit throws a FatalError; a
 * catch block higher up calls currentFatalError to bring whatever is in flight into that one form,
 * and the text functions build the error line and the screen from its code and detail. Nothing
 * here prints or ends the program: callers get strings.
 */
#include "base/fatal.h"

#include <exception>
#include <utility>

#include "base/program.h"

namespace zeltran {

void fatalExit(FatalCode code, std::string detail) { throw FatalError{code, std::move(detail)}; }

FatalError currentFatalError() {
  try {
    // Rethrows the exception in flight so that the handlers below can sort it by type; with none
    // in flight, this would call std::terminate.
    throw;
  } catch (const FatalError& error) {
    return error;
  } catch (const std::exception& error) {
    // what() is copied into the detail, which outlives the exception.
    return {FatalCode::cannotWrite, std::string("unexpected failure: ") + error.what() + "; nothing was changed"};
  } catch (...) {
    return {FatalCode::cannotWrite, "unexpected failure; nothing was changed"};
  }
}

std::string fatalMessage(FatalCode code) {
  // With no default label, compilers can warn of a code added without a message; a value outside
  // the list gets the empty text.
  switch (code) {
    case FatalCode::badArguments: return "Bad / Extra command line argument.";
    case FatalCode::noControlFile: return "Unable to open the control file.";
    case FatalCode::noPurgeRules: return "No purge criteria specified.";
    case FatalCode::cannotCreate: return "Unable to create the backup files.";
    case FatalCode::cannotRead: return "Unable to read the input files.";
    case FatalCode::cannotWrite: return "Unable to write the output files.";
    case FatalCode::cannotLog: return "Unable to write the log file.";
    case FatalCode::overPurgeLimit: return "Too many users would go; nothing was changed.";
    case FatalCode::unfinishedSwap: return "The new user file is in place, but the run did not finish.";
  }
  return "";
}

std::string fatalDetailLine(const char* command, const FatalError& error) {
  return error.detail.empty() ? std::string() : std::string(command) + ": " + error.detail + "\n";
}

// Compares numbers: 1 to 7 show the usage, 9 and 10 do not, so a new code's number decides its
// side.
bool fatalShowsUsage(FatalCode code) { return code <= FatalCode::cannotLog; }

std::string fatalScreenText(FatalCode code) {
  return "\n\n" + fatalMessage(code) + "\n\n" + (fatalShowsUsage(code) ? usageText() : std::string());
}

std::string usageText() {
  // A std::string, so that + joins it to the literals around it.
  const std::string name = programName;
  return "This program is used to read the Max 3.00 USER.BBS file in the\n"
         "current directory and purge users based on a combination of access,\n"
         "number of calls, and days since the last call.  Purge criteria are\n"
         "determined by the Sysop in a control file.  The first record in\n"
         "USER.BBS (usually the sysop) is ignored, as are any records marked as\n"
         "'Permanent'.  Records marked as 'Deleted' are purged.\n"
         "\n"
         "The format for using this program is as follows:\n"
         "\n"
         "             " +
         name +
         " [ctlfile]\n\n"
         "Where [ctlfile] is the path and name of the control file (default is\n"
         "                ZELTRAN.CTL in the current directory).\n"
         "\n"
         "Examples:        " +
         name +
         " c:\\max\\misc\\usrpurge.cfg\n"
         "                 " +
         name +
         " ctlfiles\\zeltran.ctl\n"
         "                 " +
         name + "\n\n";
}

}  // namespace zeltran
