/*
 * Holds a fixed table of short control files, each paired with the sentence that explains how a
 * run reads it and with whether the difference deserves a warning or only a note. One function
 * hands out the table and nothing here parses or judges a file, so a change in how lines are read
 * has to be carried into the sentences and flags by hand. The entries that warn stand first,
 * followed by the odd-looking ones that come out as meant.
 */
#include "control/reading_examples.h"

namespace zeltran {

// The table is built on the first call, and later calls give the same one. C++ lets only one
// thread build a function's static, so no caller needs to set it up first or lock around it.
const std::vector<ReadingExample>& readingExamples() {
  // Context lines in a file matter: a bare LOGFILE is in doubt only when an earlier one set a path
  // for it to clear, and NOPURGE differs from a run only because PURGE stands before it. The 252
  // blanks are counted: with the first three letters of PURGE they fill a piece of 255, so the
  // keyword is cut into PUR and GE, while 250 blanks would leave it whole. In the byte-order mark
  // entry the escape \xBF ends only because P is no hex digit; a D straight after it, as in
  // DELETE, would be taken into the escape.
  static const std::vector<ReadingExample> examples = {
      {"DELETE A:30 C5 D:180", "DELETE A:30 C5 D:180\n",
       "The character after a term's letter is skipped, whatever it is: C5 reads as C:0, which means any number of "
       "calls.",
       true},
      {"DELETE A25 C:2 D:30", "DELETE A25 C:2 D:30\n", "Likewise A25 reads as A:5.", true},
      {"DELETE A:10 C:2 D:6m", "DELETE A:10 C:2 D:6m\n",
       "A number ends at the first character that is not a digit: 6m reads as 6 days.", true},
      {"DELETE A:10 D:30", "DELETE A:10 D:30\n",
       "A rule needs all three terms, with A and D above 0 and C not below 0; otherwise the whole line is ignored. "
       "Only the first three terms of a line are read.",
       true},
      {"DELETE A:10 C:2 D:70000", "DELETE A:10 C:2 D:70000\n",
       "Numbers are kept in 16 bits: 70000 reads as 4464, and 32768 and above turn negative.", true},
      {"DELETE A<=10 C<=2 D>=30", "DELETE A<=10 C<=2 D>=30\n", "The rules table's notation is not the file's.", true},
      {"PUGRE", "DELETE A:10 C:2 D:30\nPUGRE\n",
       "A misspelt keyword is no keyword: the line is ignored, and the run marks instead of purging.", true},
      {"MAXPURG 10", "DELETE A:10 C:2 D:30\nMAXPURG 10\n",
       "Nor is a keyword short of a letter, or with one too many: the run has no limit.", true},
      {"MAXPURGE=10", "DELETE A:10 C:2 D:30\nMAXPURGE=10\n",
       "A keyword with anything glued to it is no keyword (PURGE=YES, [PURGE], PURGE;drop them): put a blank "
       "between the keyword and what follows.",
       true},
      {"USER PATH board", "DELETE A:10 C:2 D:30\nUSER PATH board\n", "Keywords are one word.", true},
      {"PURGE NO", "DELETE A:10 C:2 D:30\nPURGE NO\n",
       "A switch takes no value: any word after it is ignored and the switch is on; no line turns it off again.",
       true},
      {"NOPURGE after PURGE", "DELETE A:10 C:2 D:30\nPURGE\nNOPURGE\n",
       "There is no keyword for a switch off: leave the switch out.", true},
      {"INCLUDE rules.ctl", "DELETE A:10 C:2 D:30\nINCLUDE rules.ctl\n",
       "A word that is no keyword is ignored with whatever follows it; nothing tells what it was meant to do.", true},
      {"DELETE between /* and */", "DELETE A:10 C:2 D:30\n/* switched off:\nDELETE A:60 C:0 D:30\n*/\n",
       "A comment is a line that begins with ; or # (or another word that is no keyword): a rule between the marks "
       "of another language's comment is read.",
       true},
      {"LOGFILE \"zeltran.log\"", "DELETE A:10 C:2 D:30\nLOGFILE \"zeltran.log\"\n",
       "Quotes are part of the name.", true},
      {"USERPATH my board", "DELETE A:10 C:2 D:30\nUSERPATH my board\n", "Paths end at a blank: only my is read.",
       true},
      {"USERPATH C:\\BBS on Linux", "DELETE A:10 C:2 D:30\nUSERPATH C:\\BBS\n",
       "A backslash is no separator and C: no drive here: the whole is one name in the current directory.", true},
      {"LOGFILE NUL", "DELETE A:10 C:2 D:30\nLOGFILE NUL\n",
       "On Linux a file named NUL takes the log; on Windows a run refuses the device and stops with status 7. For "
       "no log, leave LOGFILE out.",
       true},
      {"A bare LOGFILE far down", "DELETE A:10 C:2 D:30\nLOGFILE zel.log\nLOGFILE\n",
       "The last LOGFILE or USERPATH wins, a bare one too.", true},
      {"PURGE after 252 blanks", "DELETE A:10 C:2 D:30\n" + std::string(252, ' ') + "PURGE\n",
       "Lines longer than 254 characters are read in pieces of 255, each as a line of its own.", true},
      {"A byte-order mark", "\xEF\xBB\xBFPURGE\nDELETE A:10 C:2 D:30\n",
       "Some editors put three invisible bytes at the start of a UTF-8 file; they become part of the first keyword, "
       "which is then ignored.",
       true},
      // Odd, but read as meant.
      {"DELETE A;10 C:2 D:30", "DELETE A;10 C:2 D:30\n", "Any character after the letter does.", false},
      {"PURGE YES", "DELETE A:10 C:2 D:30\nPURGE YES\n", "The switch is on, as it says.", false},
      {"*PURGE", "DELETE A:10 C:2 D:30\n*PURGE\n", "No keyword: a comment, as meant.", false},
      {"DELETE A:10 C:2 D:30 // newbies", "DELETE A:10 C:2 D:30 // newbies\n",
       "What follows the third term is never read.", false},
      {"KEEPBACKUPS 3 nights", "DELETE A:10 C:2 D:30\nKEEPBACKUPS 3 nights\n", "Only the number is read.", false},
      {"DELETE A:60 C:0 D:30 before DELETE A:10 C:2 D:60", "DELETE A:60 C:0 D:30\nDELETE A:10 C:2 D:60\n",
       "The first rule catches every user the second would, so the second never matches: the first rule that "
       "matches a user wins, and the file does what it says.",
       false},
      {"MAXPURGE 20, later MAXPURGE 10", "DELETE A:10 C:2 D:30\nMAXPURGE 20\nMAXPURGE 10\n", "The last one wins.",
       false},
  };
  // The reference stays good until the program's statics are destroyed, so callers can keep it, or
  // the text pointers in its entries, without copying.
  return examples;
}

}  // namespace zeltran
