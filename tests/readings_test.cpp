// The check's two readings of a control file, the run's and a person's: one
// table of short files, each with the run's reading, what it seems to say,
// the verdict, and the file as meant. The verdict is judged in the process
// and, for every row, against the real programs: the check warns exactly
// where a run of the file as written differs from a run of the file as meant.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "control/control_text.h"
#include "control/person_reading.h"
#include "control/two_readings.h"
#include "report/preview_report.h"
#include "support.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;

// The verdicts in rising weight. One warning makes a row a warning whatever notes come with it, a
// note on a line of the file makes it a note, and what is left is clean. Against the real programs
// only one border counts: a warning must go with a run that differs and exit status 8, while clean
// and note both go with equal runs and status 0.
enum class Verdict { clean, note, warning };

// Gives the verdict as a word, so that a failed comparison prints "note" against "warning" and not
// two bare enum values.
const char* nameOf(Verdict verdict) {
  return verdict == Verdict::clean ? "clean" : verdict == Verdict::note ? "note" : "warning";
}

// One row of the table. The text in written and meant is a fragment: writtenFile and meantFile
// join it to the base rule to make whole files. The two quoted parts are looked for as substrings
// of the first finding, so they must match the check's wording exactly, and an empty one matches
// whatever is said.
struct ReadingCase {
  const char* kind;
  // A std::string and not a const char*, because some rows hold zero bytes:
  // std::string("\0PURGE\n", 7) keeps all seven bytes, where a C string would end before its first
  // letter.
  std::string written;  // the file as written; a rule that no row's rule touches goes before it
  std::string meant;    // the file as its writer meant it
  const char* runReads;    // a part of what the check says a run does with the line ("" for clean)
  const char* seemsToSay;  // a part of what it says the line seems to say ("" for clean or none)
  // Held to account twice: against the check's findings in the process, and against what two real
  // runs leave behind. A row whose verdict merely repeats what the check says fails the second
  // test if the runs disagree.
  Verdict verdict;
  // Rows that leave this out get false. The byte-order mark needs true, since its three bytes
  // count as a mark only at the very start of the file. Each row that sets it must end in a line
  // feed, or the base rule would be glued to the row's last line.
  bool ruleAfter = false;  // the rule goes after the row's lines (the row's first bytes begin the file)
};

// Must stay above the table, which copies it while being initialised: objects in one source file
// are built in the order they are defined. With the "; " before it, it makes a line of 302
// characters, which a cut at 255 leaves in 2 pieces.
const std::string dashes(300, '-');

// Each row stands alone, so the order is free. The base rule normally comes first, which is why a
// row's own first rule is called rule 2. Literals such as "\x96" "50" are split because a hex
// escape takes every hex digit that follows it. Around the cut at 255, 252 blanks leave "PUR" in
// the first piece and "GE" in the second, while 255 blanks leave PURGE whole in the second. An
// empty meant stands for a file with the base rule alone.
const ReadingCase readingCases[] = {
    // Slips in the keywords added last: near misses, glued, in two words, a unit.
    {"near miss", "MAXPURG 5\n", "MAXPURGE 5\n", "ignores the line", "MAXPURGE 5", Verdict::warning},
    {"glued", "MAXPURGE=5\n", "MAXPURGE 5\n", "ignores the line", "MAXPURGE 5", Verdict::warning},
    {"singular", "KEEPBACKUP 3\n", "KEEPBACKUPS 3\n", "ignores the line", "KEEPBACKUPS 3", Verdict::warning},
    {"two words", "MAX PURGE 5\n", "MAXPURGE 5\n", "ignores the line", "MAXPURGE 5", Verdict::warning},
    {"a sign of per cent", "MAXPURGE 90%\n", "MAXPURGE 90\n", "stops with status 9", "MAXPURGE 90",
     Verdict::warning},
    // Safety settings that a run cannot apply stop it, each whatever the other says.
    {"generations beyond the range", "KEEPBACKUPS 100\n", "KEEPBACKUPS 99\n", "stops with status 9",
     "cannot be told", Verdict::warning},
    {"generations as a fraction", "KEEPBACKUPS 2.0\n", "KEEPBACKUPS 2\n", "stops with status 9", "cannot be told",
     Verdict::warning},
    {"a limit in words, then good generations", "MAXPURGE ten\nKEEPBACKUPS 2\n", "MAXPURGE 10\nKEEPBACKUPS 2\n",
     "stops with status 9", "MAXPURGE 10", Verdict::warning},
    {"generations with a letter, then a good limit", "KEEPBACKUPS 3x\nMAXPURGE 50\n",
     "KEEPBACKUPS 3\nMAXPURGE 50\n", "stops with status 9", "KEEPBACKUPS 3", Verdict::warning},
    {"generations set again", "KEEPBACKUPS 100\nKEEPBACKUPS 2\n", "KEEPBACKUPS 2\n", "stops with status 9",
     "as a whole comes to what it seems to say", Verdict::note},
    {"a unit after the number", "KEEPBACKUPS 3 nights\n", "KEEPBACKUPS 3\n", "only the number is read", "",
     Verdict::note},
    // Words that look like keywords and are none.
    {"NO before a keyword", "PURGE\nNOPURGE\n", "", "ignores the line", "PURGE off", Verdict::warning},
    {"NO before a keyword that is off", "NOPURGE\n", "", "", "", Verdict::clean},
    {"a word that is no keyword, with a value", "INCLUDE rules.ctl\n", "DELETE A:50 C:0 D:180\n",
     "ignores the line", "cannot be told", Verdict::warning},
    {"another", "MAXDAYS 365\n", "DELETE A:100 C:0 D:365\n", "ignores the line", "cannot be told",
     Verdict::warning},
    // Comments of other languages.
    {"a block comment around a rule", "/* switched off\nDELETE A:50 C:0 D:90\n*/\n", "", "reads rule 2",
     "a comment", Verdict::warning},
    {"a block comment on one line", "/* DELETE A:50 C:0 D:90 */\n", "", "", "", Verdict::clean},
    {"// after a rule", "DELETE A:50 C:0 D:90 // newbies\n", "DELETE A:50 C:0 D:90\n", "only three terms",
     "", Verdict::note},
    {"// after a switch", "PURGE // drop them\n", "PURGE\n", "is ignored: PURGE is on", "", Verdict::note},
    {"* before a switch turned off", "*PURGE\n", "", "ignores the line", "a comment", Verdict::note},
    {"REM", "REM PURGE\n", "", "", "", Verdict::clean},
    {"braces around a switch", "{\nPURGE\n}\n", "", "turns PURGE on", "a comment", Verdict::warning},
    {"braces around values", "{\n\"LOGFILE\": \"zel.log\"\n}\n", "LOGFILE zel.log\n", "ignores the line",
     "LOGFILE zel.log", Verdict::warning},
    {"#if 0, then #else", "#if 0\nPURGE\n#else\nKEEPNOCALLS\n#endif\n", "KEEPNOCALLS\n", "turns PURGE on",
     "a comment", Verdict::warning},
    {"a section named disabled, then another", "[disabled]\nPURGE\n[Rules]\nKEEPNOCALLS\n", "KEEPNOCALLS\n",
     "turns PURGE on", "a comment", Verdict::warning},
    {"#if 0 written otherwise", "# IF (0)\nPURGE\n# endif\nKEEPNOCALLS\n", "KEEPNOCALLS\n", "turns PURGE on",
     "a comment", Verdict::warning},
    {"a section whose name holds disabled", "[Disabled rules]\nPURGE\n[Rules]\nKEEPNOCALLS\n", "KEEPNOCALLS\n",
     "turns PURGE on", "a comment", Verdict::warning},
    {"a string of a few lines in single quotes", "'''\nPURGE\n'''\n", "", "turns PURGE on", "a comment",
     Verdict::warning},
    {"a string of a few lines around a switch", "\"\"\"\nPURGE\n\"\"\"\n", "", "turns PURGE on", "a comment",
     Verdict::warning},
    {"yes in Spanish, with its accent", "PURGE s\xC3\xAD\n", "PURGE\n", "\"s\xC3\xAD\" is ignored", "",
     Verdict::note},
    {"a tick for on", "PURGE \xE2\x9C\x93\n", "PURGE\n", "is ignored", "", Verdict::note},
    {"off in French, with its accents", "PURGE d\xC3\xA9sactiv\xC3\xA9\n", "", "turns PURGE on",
     "cannot be told", Verdict::warning},
    {"a comment after a switch that says off", "PURGE ; off\n", "", "turns PURGE on", "cannot be told",
     Verdict::warning},
    {"// alone", "// PURGE\n", "", "", "", Verdict::clean},
    {"a comment after a switch that says off further on", "PURGE ; turned off for now\n", "", "turns PURGE on",
     "cannot be told", Verdict::warning},
    {"a comment after a switch that says never later on", "PURGE ; drop users who never called back\n",
     "PURGE\n", "", "", Verdict::clean},
    {"a block comment after a switch that says off", "PURGE /* off */\n", "", "turns PURGE on", "cannot be told",
     Verdict::warning},
    {"#ifdef NEVER around a switch", "#ifdef NEVER\nPURGE\n#endif\n", "", "turns PURGE on", "a comment",
     Verdict::warning},
    {"#ifdef notdef, then #else", "#ifdef notdef\nPURGE\n#else\nKEEPNOCALLS\n#endif\n", "KEEPNOCALLS\n",
     "turns PURGE on", "a comment", Verdict::warning},
    {"#ifdef UNUSED around a rule", "#ifdef UNUSED\nDELETE A:50 C:0 D:90\n#endif\n", "", "reads rule 2",
     "a comment", Verdict::warning},
    {"#ifndef, which is no comment", "#ifndef NEVER\nKEEPNOCALLS\n#endif\n", "KEEPNOCALLS\n", "", "",
     Verdict::clean},
    {"a Lua long comment", "--[==[\nPURGE\n]==]\n", "", "turns PURGE on", "a comment", Verdict::warning},
    {"a Lua long comment that another level's end leaves open", "--[=[\nPURGE\n]]\nKEEPNOCALLS\n]=]\n", "",
     "turns PURGE on", "a comment", Verdict::warning},
    {"a Lua long comment before a switch on one line", "--[==[ old ]==] PURGE\n", "PURGE\n", "ignores the line",
     "PURGE", Verdict::warning},
    {"a Lua long comment deeper than most", "--[=======[\nPURGE\n]=======]\nKEEPNOCALLS\n", "KEEPNOCALLS\n",
     "turns PURGE on", "a comment", Verdict::warning},
    {"a line ruled with --[=", "--[==========]--\nPURGE\n", "PURGE\n", "", "", Verdict::clean},
    {"a Lisp block comment", "#|\nPURGE\n|#\n", "", "turns PURGE on", "a comment", Verdict::warning},
    {"a box drawn with #|", "#|------------|\n#| Purge rules |\n#|------------|\nPURGE\n", "PURGE\n", "", "",
     Verdict::clean},
    {"a margin drawn with #|", "#| Purge rules\n#| for the board\nPURGE\n", "PURGE\n", "", "", Verdict::clean},
    {"a switch after __END__", "PURGE\n__END__\nKEEPNOCALLS\n", "PURGE\n", "turns KEEPNOCALLS on", "a comment",
     Verdict::warning},
    {"a rule after __DATA__", "__DATA__\nDELETE A:50 C:0 D:90\n", "", "reads rule 2", "a comment",
     Verdict::warning},
    {"a comment after a switch that says not further on", "PURGE ; mark only, do not drop\n", "", "turns PURGE on",
     "cannot be told", Verdict::warning},
    {"a comment after a switch that ends in off", "PURGE # for now this is off\n", "", "turns PURGE on",
     "cannot be told", Verdict::warning},
    {"a comment after PURGE that says never drop", "PURGE ; never drop new users\n", "", "turns PURGE on",
     "cannot be told", Verdict::warning},
    {"a comment after KEEPNOCALLS that says never drop", "KEEPNOCALLS ; never drop new users\n", "KEEPNOCALLS\n",
     "", "", Verdict::clean},
    {"a comment after a switch that says never of the users' calls", "KEEPNOCALLS ; users who never called\n",
     "KEEPNOCALLS\n", "", "", Verdict::clean},
    {"a comment after a switch that says not dropped further on", "PURGE ; users are marked, not deleted\n", "",
     "turns PURGE on", "cannot be told", Verdict::warning},
    // XML: a run ignores the line.
    {"a switch as an XML element", "<PURGE>on</PURGE>\n", "PURGE\n", "ignores the line", "cannot be told",
     Verdict::warning},
    {"a switch named in an XML attribute", "<setting name=\"PURGE\" value=\"on\"/>\n", "PURGE\n",
     "ignores the line", "cannot be told", Verdict::warning},
    {"a switch off as an XML element", "<PURGE>off</PURGE>\n", "", "", "", Verdict::clean},
    {"a switch off in XML attributes", "<setting name='KEEPNOCALLS' value='false'/>\n", "", "", "",
     Verdict::clean},
    // Lists, tables and mail: a keyword after their marks may be meant.
    {"a list's dash before a switch", "- PURGE\n", "PURGE\n", "ignores the line", "cannot be told",
     Verdict::warning},
    {"a numbered list", "1. KEEPNOCALLS\n", "KEEPNOCALLS\n", "ignores the line", "cannot be told",
     Verdict::warning},
    {"a table's row", "| PURGE | on |\n", "PURGE\n", "ignores the line", "cannot be told", Verdict::warning},
    {"a rule quoted in a mail", "> DELETE A:50 C:0 D:90\n", "DELETE A:50 C:0 D:90\n", "ignores the line",
     "cannot be told", Verdict::warning},
    {"a star and a blank before a rule", "* DELETE A:50 C:0 D:90\n", "DELETE A:50 C:0 D:90\n", "ignores the line",
     "cannot be told", Verdict::warning},
    // Terms as people write them.
    {"a semicolon after the letter", "DELETE A;50 C:0 D:90\n", "DELETE A:50 C:0 D:90\n", "reads as A:50", "",
     Verdict::note},
    {"a dash of a Windows code page", "DELETE A\x96" "50 C:0 D:90\n", "DELETE A:50 C:0 D:90\n",
     "reads as A:50", "", Verdict::note},
    {"a dash of UTF-8", "DELETE A\xE2\x80\x93" "50 C:0 D:90\n", "DELETE A:50 C:0 D:90\n", "ignores the rule",
     "DELETE A:50 C:0 D:90", Verdict::warning},
    {"a letter without its colon", "DELETE A:50 C5 D:90\n", "DELETE A:50 C:5 D:90\n", "reads as C:0",
     "DELETE A:50 C:5 D:90", Verdict::warning},
    {"months", "DELETE A:50 C:0 D:6m\n", "DELETE A:50 C:0 D:180\n", "reads as 6", "DELETE A:50 C:0 D:180",
     Verdict::warning},
    {"no calls in a word", "DELETE A:50 C:zero D:90\n", "DELETE A:50 C:1 D:90\n", "reads rule 2",
     "C:0 to a run", Verdict::warning},
    {"a fraction of zeros", "DELETE A:50 C:2.0 D:90\n", "DELETE A:50 C:2 D:90\n", "reads as 2", "", Verdict::note},
    {"J, a year or days", "DELETE A:50 C:0 D:1J\n", "DELETE A:50 C:0 D:365\n", "reads as 1", "cannot be told",
     Verdict::warning},
    {"days", "DELETE A:50 C:0 D:90days\n", "DELETE A:50 C:0 D:90\n", "reads as 90", "", Verdict::note},
    {"days in Spanish, a word of its own", "DELETE A:50 C:0 D:90 d\xC3\xAD" "as\n", "DELETE A:50 C:0 D:90\n",
     "\"d\xC3\xAD" "as\" is ignored", "", Verdict::note},
    {"months in German", "DELETE A:50 C:0 D:3 Monate\n", "DELETE A:50 C:0 D:90\n", "ignored",
     "DELETE A:50 C:0 D:90", Verdict::warning},
    {"a unit of time a run drops as a word of its own", "DELETE A:50 C:0 D:6 mths\n", "DELETE A:50 C:0 D:180\n",
     "\"mths\" is ignored", "no unit of time", Verdict::warning},
    {"the rules table's notation", "DELETE A<=50 C<=5 D>=90\n", "DELETE A:50 C:5 D:90\n", "ignores the rule",
     "DELETE A:50 C:5 D:90", Verdict::warning},
    {"a term missing", "DELETE A:50 D:90\n", "DELETE A:50 C:0 D:90\n", "ignores the rule (no C term)",
     "cannot be told", Verdict::warning},
    // Look-alike characters.
    {"a Cyrillic letter in a keyword", "PURG\xD0\x95\n", "PURGE\n", "ignores the line", "PURGE",
     Verdict::warning},
    {"a letter O for no number of calls", "DELETE A:50 C:O D:90\n", "DELETE A:50 C:0 D:90\n", "reads as 0", "",
     Verdict::note},
    {"terms between semicolons", "DELETE A:50; C:2; D:90\n", "DELETE A:50 C:2 D:90\n", "reads as", "",
     Verdict::note},
    {"a letter O for a zero", "DELETE A:50 C:0 D:9O\n", "DELETE A:50 C:0 D:90\n", "reads as 9",
     "DELETE A:50 C:0 D:90", Verdict::warning},
    {"a blank that is none to a run", "PURGE\xC2\xA0\n", "PURGE\n", "ignores the line", "PURGE",
     Verdict::warning},
    // Long lines.
    {"a comment padded past 255", "; " + dashes + "\n", "", "ignores the line in 2 pieces", "a comment",
     Verdict::note},
    {"a keyword cut at 255", std::string(252, ' ') + "PURGE\n", "PURGE\n", "in 2 pieces", "PURGE",
     Verdict::warning},
    {"a keyword that the cut leaves whole", std::string(255, ' ') + "PURGE\n", "PURGE\n", "read in pieces", "",
     Verdict::note},
    // Settings repeated.
    {"the last meant", "MAXPURGE 50\nMAXPURGE 90\n", "MAXPURGE 90\n", "a run uses the last", "", Verdict::note},
    {"a near miss made up for by a later line", "KEEPBACKUP 2\nKEEPBACKUPS 2\n", "KEEPBACKUPS 2\n",
     "ignores the line", "as a whole comes to what it seems to say", Verdict::note},
    {"a bare one far down", "LOGFILE a.log\nLOGFILE\n", "LOGFILE a.log\n", "turns the log off", "cannot be told",
     Verdict::warning},
    // Switches with a value.
    {"NO", "PURGE NO\n", "", "turns PURGE on", "PURGE off", Verdict::warning},
    {"YES", "PURGE YES\n", "PURGE\n", "PURGE is on", "", Verdict::note},
    {"words that say off", "PURGE is off\n", "", "turns PURGE on", "cannot be told", Verdict::warning},
    {"marks, then off", "PURGE => off\n", "", "turns PURGE on", "cannot be told", Verdict::warning},
    {"words that say on", "PURGE enable purging\n", "PURGE\n", "is ignored: PURGE is on", "", Verdict::note},
    {"a sentence that says off", "Purge is off for now\n", "", "turns PURGE on", "a note in words",
     Verdict::warning},
    {"=YES", "PURGE=YES\n", "PURGE\n", "ignores the line", "PURGE", Verdict::warning},
    {"=NO", "PURGE=NO\n", "", "ignores the line", "PURGE off", Verdict::note},
    {"a number", "LOGFILE z.log\nLOGMAX 500\n", "LOGFILE z.log\n", "turns LOGMAX on", "cannot be told",
     Verdict::warning},
    {"another switch", "PURGE KEEPNOCALLS\n", "PURGE\nKEEPNOCALLS\n", "is ignored: PURGE is on", "KEEPNOCALLS",
     Verdict::warning},
    {"a switch set as a shell's variable", "SET PURGE=ON\n", "PURGE\n", "ignores the line", "cannot be told",
     Verdict::warning},
    {"a shell's variable set off", "export PURGE=0\n", "", "", "", Verdict::clean},
    {"braces around a value on one line", "{\"purge\": true}\n", "PURGE\n", "ignores the line", "PURGE",
     Verdict::warning},
    {"a switch in single quotes", "'PURGE'\n", "PURGE\n", "ignores the line", "PURGE", Verdict::warning},
    {"a keyword with more letters", "PURGEALL\n", "PURGE\n", "ignores the line", "holds PURGE", Verdict::warning},
    // Paths.
    {"quotes", "LOGFILE \"zel.log\"\n", "LOGFILE zel.log\n", "the quotes are part of the name", "LOGFILE zel.log",
     Verdict::warning},
    {"quotes in a comment", "LOGFILE zel.log ; \"the log\"\n", "LOGFILE zel.log\n", "", "", Verdict::clean},
    {"a glued semicolon", "LOGFILE zel.log;\n", "LOGFILE zel.log\n", "sets LOGFILE to zel.log;",
     "LOGFILE zel.log", Verdict::warning},
    {"backslashes", "LOGFILE logs\\zel.log\n", "LOGFILE logs/zel.log\n", "sets LOGFILE to logs\\zel.log",
     "LOGFILE logs/zel.log", Verdict::warning},
    {"a blank", "LOGFILE my log.txt\n", "LOGFILE my_log.txt\n", "sets LOGFILE to my", "LOGFILE \"my log.txt\"",
     Verdict::warning},
    {"a comma after the path", "LOGFILE zel.log,\n", "LOGFILE zel.log\n", "sets LOGFILE to zel.log,",
     "cannot be told", Verdict::warning},
    {"brackets around the path", "LOGFILE <zel.log>\n", "LOGFILE zel.log\n", "sets LOGFILE to <zel.log>",
     "cannot be told", Verdict::warning},
    {"a word that may say no log", "LOGFILE nothing\n", "", "sets LOGFILE to nothing", "cannot be told",
     Verdict::warning},
    {"the null device of another system", "LOGFILE NUL\n", "", "sets LOGFILE to NUL", "no log",
     Verdict::warning},
    // What else a person reads on a line: a rule's comment, lists, labels, tables, other programs' notations.
    {"a rule whose comment says it is off", "DELETE A:50 C:0 D:90 ; disabled\n", "", "reads rule",
     "comment that says", Verdict::warning},
    {"a rule whose comment speaks of its users", "DELETE A:50 C:0 D:90 ; users who never called back\n",
     "DELETE A:50 C:0 D:90\n", "", "", Verdict::clean},
    {"a rule whose comment says whom it spares", "DELETE A:50 C:0 D:90 ; not the sysop\n",
     "DELETE A:50 C:0 D:90\n", "", "", Verdict::clean},
    {"a rule whose comment says it is not used", "DELETE A:50 C:0 D:90 // not used\n", "", "reads rule",
     "comment that says", Verdict::warning},
    {"a decimal comma", "DELETE A:50 C:0 D:1,5y\n", "DELETE A:50 C:0 D:547\n", "reads as 1", "cannot be told",
     Verdict::warning},
    {"a rule's terms in a list", "- A:50 C:0 D:90\n", "DELETE A:50 C:0 D:90\n", "ignores the line",
     "terms of a rule", Verdict::warning},
    {"a rule's terms after a label", "Rule 1: A:50 C:0 D:90\n", "DELETE A:50 C:0 D:90\n", "ignores the line",
     "terms of a rule", Verdict::warning},
    {"a switch set off in a table", "| PURGE | no |\n", "", "", "", Verdict::clean},
    {"a variable of PowerShell", "$PURGE = $true\n", "PURGE\n", "ignores the line", "PURGE", Verdict::warning},
    {"an INI section named after a switch", "[Purge]\nDELETE A:50 C:0 D:90\n", "DELETE A:50 C:0 D:90\n",
     "ignores the line", "", Verdict::note, true},
    {"an old section", "[old]\nPURGE\n[rules]\n", "[rules]\n", "turns PURGE on", "a comment", Verdict::warning},
    {"a section for old users", "[Rules for old users]\nDELETE A:50 C:0 D:365\n", "DELETE A:50 C:0 D:365\n", "",
     "", Verdict::clean, true},
    {"a forum's quote", "[quote=Bob]\nPURGE\n[/quote]\n", "", "turns PURGE on", "a comment", Verdict::warning},
    {"a line separator of Unicode", "DELETE A:50 C:0 D:90\xE2\x80\xA8KEEPNOCALLS\n",
     "DELETE A:50 C:0 D:90\nKEEPNOCALLS\n", "reads rule", "KEEPNOCALLS", Verdict::warning},
    {"two settings of JSON on one line", "{\"PURGE\": false, \"KEEPNOCALLS\": true}\n", "KEEPNOCALLS\n",
     "ignores the line", "KEEPNOCALLS", Verdict::warning},
    {"off in Dutch, in a comment", "PURGE ; uit\n", "", "turns PURGE on", "cannot be told", Verdict::warning},
    {"off in Polish", "PURGE wy\xC5\x82\xC4\x85" "czone\n", "", "turns PURGE on", "cannot be told",
     Verdict::warning},
    // Bytes of other editors.
    {"zero bytes after the last line", "PURGE\n" + std::string(100, '\0'), "PURGE\n", "", "", Verdict::clean},
    {"a zero byte before a keyword", std::string("\0PURGE\n", 7), "PURGE\n", "ignores the line", "PURGE",
     Verdict::warning},
    {"a carriage return ending the last line", "DELETE A:50 C:0 D:90\r", "DELETE A:50 C:0 D:90\n", "", "",
     Verdict::clean},
    {"carriage returns alone", "PURGE\rDELETE A:50 C:0 D:90\r", "PURGE\nDELETE A:50 C:0 D:90\n",
     "ignores the line", "DELETE A:50 C:0 D:90", Verdict::warning},
    {"a byte-order mark", "\xEF\xBB\xBFPURGE\n", "PURGE\n", "byte-order mark", "PURGE", Verdict::warning, true},
    {"a Ctrl-Z before the end", "\x1a\nPURGE\n", "PURGE\n", "never reads the line", "PURGE", Verdict::warning},
    {"a Ctrl-Z at the end", "PURGE\n\x1a", "PURGE\n", "", "", Verdict::clean},
    // A rule a run ignores is one a person must read whole, whatever rules follow.
    {"calls below 0", "DELETE A:10 C:-1 D:90\nDELETE A:20 C:0 D:400\n", "DELETE A:10 C:0 D:90\nDELETE A:20 C:0 D:400\n",
     "ignores the rule", "cannot be told", Verdict::warning},
    {"days below 0", "DELETE A:10 C:0 D:-180\nDELETE A:20 C:0 D:400\n",
     "DELETE A:10 C:0 D:180\nDELETE A:20 C:0 D:400\n", "ignores the rule", "cannot be told", Verdict::warning},
    {"access 0", "DELETE A:0 C:0 D:90\nDELETE A:20 C:0 D:400\n", "DELETE A:10 C:0 D:90\nDELETE A:20 C:0 D:400\n",
     "ignores the rule", "cannot be told", Verdict::warning},
    {"terms glued together", "DELETE A:10C:2D:30\nDELETE A:20 C:0 D:400\n",
     "DELETE A:10 C:2 D:30\nDELETE A:20 C:0 D:400\n", "ignores the rule", "cannot be told", Verdict::warning},
    {"a term twice", "DELETE A:10 C:2 C:3 D:30\nDELETE A:20 C:0 D:400\n",
     "DELETE A:10 C:2 D:30\nDELETE A:20 C:0 D:400\n", "ignores the rule", "cannot be told", Verdict::warning},
    {"a count left blank", "DELETE A:50 C: D:365\n", "DELETE A:50 C:0 D:365\n", "", "", Verdict::clean},
    {"any number of calls as a star", "DELETE A:50 C:* D:365\n", "DELETE A:50 C:0 D:365\n", "it reads as 0",
     "", Verdict::note},
    {"any number of calls as n/a", "DELETE A:50 C:n/a D:365\n", "DELETE A:50 C:0 D:365\n", "it reads as 0", "",
     Verdict::note},
    // Numbers as people write them.
    {"digits in groups", "DELETE A:50 C:0 D:1 000\n", "DELETE A:50 C:0 D:1000\n", "reads rule 2, DELETE A:50 C:0 D:1 (",
     "DELETE A:50 C:0 D:1000", Verdict::warning},
    {"a range", "DELETE A:5-30 C:0 D:90\n", "DELETE A:30 C:0 D:90\n", "reads rule 2", "holds a range",
     Verdict::warning},
    {"a date", "DELETE A:50 C:0 D:2025-12-16\n", "DELETE A:50 C:0 D:365\n", "reads rule 2",
     "give the number of days", Verdict::warning},
    {"a plus sign", "DELETE A:+50 C:0 D:90\n", "DELETE A:50 C:0 D:90\n", "", "", Verdict::clean},
    // Prose is prose, whatever its first word.
    {"a heading whose first word is a switch", "Purge rules for the board (marking only for now):\n", "",
     "turns PURGE on", "a note in words", Verdict::warning},
    {"a row of the rules table pasted back", "   1     3      50              n/a              90\n",
     "DELETE A:50 C:0 D:90\n", "ignores the line", "cannot be told", Verdict::warning},
    {"a title", "Purge Rules:\n", "", "turns PURGE on", "a note in words", Verdict::warning},
    {"a sentence once the switch is on", "PURGE\nPurge users who never called back\n", "PURGE\n",
     "is ignored: PURGE is on", "", Verdict::note},
    // A rule that an earlier one covers does what the file says.
    {"a rule pasted twice", "DELETE A:50 C:0 D:90\nDELETE A:50 C:0 D:90\n",
     "DELETE A:50 C:0 D:90\nDELETE A:50 C:0 D:90\n", "can never match", "", Verdict::note},
    {"a rule a broader one covers", "DELETE A:100 C:0 D:30\nDELETE A:50 C:5 D:90\n",
     "DELETE A:100 C:0 D:30\nDELETE A:50 C:5 D:90\n", "can never match", "", Verdict::note},
    {"a rule covered by a number read otherwise", "DELETE A:100 C:0 D:6m\nDELETE A:50 C:0 D:90\n",
     "DELETE A:100 C:0 D:180\nDELETE A:50 C:0 D:90\n", "reads as 6", "DELETE A:100 C:0 D:180", Verdict::warning},
    // The board a run works on.
    {"a second, different USERPATH", "USERPATH logs\nUSERPATH .\n", "USERPATH logs\n", "names another board", "",
     Verdict::warning},
    {"the same USERPATH twice", "USERPATH .\nUSERPATH .\n", "USERPATH .\n", "a run uses the last", "",
     Verdict::note},
    // Unusual but valid layouts.
    {"tabs and lower case", "\tpurge\ndelete\td=90\ta=50\tc=0\n", "PURGE\nDELETE A:50 C:0 D:90\n", "", "",
     Verdict::clean},
    {"an ini section", "[Settings]\nPURGE\n", "PURGE\n", "", "", Verdict::clean},
};

// A rule that no row's rule comes near, so that every file has one.
const std::string baseRule = "DELETE A:200 C:0 D:5000\n";

// Puts the row's text after the base rule, or before it where ruleAfter is set. Some rows end
// without a line feed, in a carriage return, a Ctrl-Z or zero bytes; they work only because
// nothing is joined on behind them.
std::string writtenFile(const ReadingCase& c) { return c.ruleAfter ? c.written + baseRule : baseRule + c.written; }
// Places the base rule just as writtenFile does, so that the two files of a row differ in the
// row's text alone and a difference between their runs can come from nothing else.
std::string meantFile(const ReadingCase& c) { return c.ruleAfter ? c.meant + baseRule : baseRule + c.meant; }

// The check's findings on a text, checked on 15 June 1995 where paths use "/".
CheckFindings findingsOf(const std::string& text) {
  // The false says that "\" does not separate directories here, so rows with backslashes in a path
  // are judged as on a system that uses "/". A test that needs the other answer has to build its
  // own TwoReadings.
  TwoReadings readings({5644, false});
  // The run's side comes from the real parser, not from an imitation: it reports each reading
  // through the callback, together with the control file as it stands at that point. The lambda
  // holds readings by reference, so readings must outlive the parse.
  const ControlFile control = parseControlText(
      text, [&](const LineReading& reading, const ControlFile& soFar) { readings.heard(reading, soFar); });
  // The person's side gets the raw bytes, in pieces of 7 to show that the borders between pieces
  // do not matter. The base rule arrives as "DELETE ", "A:200 C", ":0 D:50" and then "00" with its
  // line feed, so even the number 5000 is split. The last piece may be shorter, as substr stops at
  // the end of the text.
  for (std::size_t at = 0; at < text.size(); at += 7) readings.saw(std::string_view(text).substr(at, 7));
  // Comes last, once the parser has been heard and every byte seen, and takes the complete parse
  // result.
  return readings.finish(control);
}

// Starts each finding on a new line, so the list can follow a heading in a failure message. No
// findings give an empty string. The UTF-16 test also searches this text, so it is more than
// decoration.
std::string listed(const std::vector<Finding>& findings) {
  std::string text;
  for (const Finding& f : findings) text += "\n  line " + std::to_string(f.line) + ": " + f.text;
  return text;
}

// Judges each row within the process, without starting a program. It checks the verdict and then
// the wording of the first finding; whether the verdict is true of a real run is left to the last
// test.
TEST(TwoReadings, EachRowGetsItsVerdictAndSaysBothReadings) {
  for (const ReadingCase& c : readingCases) {
    // Names the row in every failure below. The checks in this loop are EXPECTs, so one bad row
    // does not hide the rows after it.
    SCOPED_TRACE(std::string(c.kind) + ": " + c.written);
    const CheckFindings findings = findingsOf(writtenFile(c));
    // Notes on the bytes as a whole come on line 0; the rows are judged by their lines.
    std::vector<Finding> notes;
    for (const Finding& f : findings.notes)
      if (f.line != 0) notes.push_back(f);
    // Warnings are asked about first, so a row with both a warning and notes comes out as a
    // warning.
    const Verdict verdict = !findings.warnings.empty() ? Verdict::warning
                            : !notes.empty()           ? Verdict::note
                                                       : Verdict::clean;
    EXPECT_EQ(nameOf(verdict), std::string(nameOf(c.verdict)))
        << "warnings:" << listed(findings.warnings) << "\nnotes:" << listed(findings.notes);
    // Picks the list by the verdict the table expects, not by the one found. When the two differ,
    // this list can be empty.
    const std::vector<Finding>& said = c.verdict == Verdict::warning ? findings.warnings : notes;
    // Clean rows normally end here. It also guards front() below, which must not be called on an
    // empty vector when an expected finding did not come.
    if (said.empty()) continue;
    // Only the first finding is searched, so in a row of several lines the quoted parts belong to
    // the finding that is reported first. An empty part is found at position 0 and passes.
    EXPECT_NE(said.front().text.find(c.runReads), std::string::npos) << said.front().text;
    EXPECT_NE(said.front().text.find(c.seemsToSay), std::string::npos) << said.front().text;
  }
}

// Covers two things the table cannot show with its one or two rules a row: the limit on how many
// rules count, and a comment that shifts the rules after it.
TEST(TwoReadings, ARuleBeyondTheTwentiethAndRulesInOrder) {
  std::string rules;
  // Each rule reaches one level of access higher and asks one day less than the one before: rule 1
  // is A:1 with D:999, rule 21 is A:21 with D:979. No earlier rule therefore covers a later one,
  // and the limit of 20 is the one thing left to warn about.
  for (int i = 1; i <= 21; ++i) rules += "DELETE A:" + std::to_string(i) + " C:0 D:" + std::to_string(1000 - i) + "\n";
  CheckFindings findings = findingsOf(rules);
  // An ASSERT, since the next lines index the vector and would read past its end if it were empty.
  ASSERT_EQ(findings.warnings.size(), 1u) << listed(findings.warnings);
  EXPECT_EQ(findings.warnings[0].line, 21u);
  EXPECT_NE(findings.warnings[0].text.find("only 20 rules count"), std::string::npos);
  // A rule inside a comment moves every later rule: the rules in order differ.
  findings = findingsOf("DELETE A:10 C:0 D:90\n/*\nDELETE A:20 C:0 D:80\n*/\nDELETE A:30 C:0 D:70\n");
  ASSERT_EQ(findings.warnings.size(), 1u) << listed(findings.warnings);
  EXPECT_EQ(findings.warnings[0].line, 3u);
}

// A value that a line of the keyword can set.
std::string settableValue(const KeywordRow& row) {
  // Gives a number its greatest allowed value, so the upper end of each range is tried as well as
  // the keyword. There is no default case, which lets a compiler that checks enum switches point
  // out a kind of value added later.
  switch (row.value) {
    case KeywordValue::none: return "";
    case KeywordValue::path: return "zel.log";
    case KeywordValue::number: return std::to_string(row.most);
    case KeywordValue::rule: return "A:5 C:1 D:30";
  }
  // Reached only by a value outside the enumerators; without it the function would run off its
  // end, which is undefined behaviour.
  return "";
}

// Every row of the keyword table, read from a line "NAME value": the run
// sets that keyword's setting and no other row's, a person's reading comes to
// the same, the setting is said and listed with its value, and turning it off
// comes back to a file without the keyword, by the line the wording offers
// or, where it offers none, with the reason why.
TEST(KeywordTable, EveryRowSetsSaysAndTurnsOffItsOwnSetting) {
  // The settings each earlier row led to. Comparing a new row with all of them catches two
  // keywords that come to the same setting, for example after a row was copied and only its name
  // changed.
  std::vector<RunSettings> setByRow;
  for (const KeywordRow& row : keywordTable) {
    // A keyword without a value is expected to be described as on. The blank before "on" keeps
    // those two letters from being found inside a longer word.
    const std::string value = settableValue(row), said = value.empty() ? " on" : value;
    const std::string line = row.name + (value.empty() ? "" : " " + value);
    SCOPED_TRACE(line);
    // The line is parsed alone, with no base rule and no callback, so whatever the result holds
    // comes from this keyword.
    const ControlFile control = parseControlText(line + "\n");
    // A rule goes into the list of rules and leaves the settings untouched, so the two comparisons
    // of settings below would fail for it.
    if (row.value == KeywordValue::rule) {
      EXPECT_EQ(control.rules.size(), 1u);
    } else {
      // The value tried must differ from the default. If it did not, the row would pass the later
      // comparisons without having set anything.
      EXPECT_FALSE(control.settings == RunSettings{});
      for (const RunSettings& other : setByRow) EXPECT_FALSE(control.settings == other);
      setByRow.push_back(control.settings);
    }
    const FileMeaning run = meaningOf(control);
    // The vectors must be equal as a whole, so the keyword's own setting has changed and no second
    // one has changed with it.
    EXPECT_EQ(differingSettings(FileMeaning{}, run), std::vector<Keyword>{row.keyword});
    // Made anew for each row, so that no comment left open in one row can affect how the next is
    // read.
    OpenComment open;
    FileMeaning person;
    // Builds the person's meaning from a default one, by way of the person's reader and not the
    // parser. The comparison after it therefore sets two separate readers against each other on
    // the same line.
    applyPersonLine(readPersonLine(line, open, false), person);
    EXPECT_EQ(person, run);
    EXPECT_NE(settingText(run, row.keyword).find(said), std::string::npos) << settingText(run, row.keyword);
    const std::string list = settingsText(control, "USER.BBS", "");
    // The blanks on both sides make this a search for the whole name: "  PURGE " is not found in a
    // line for MAXPURGE. The comparison works both ways, so a row whose listedAt is 0 must be
    // absent from the list.
    EXPECT_EQ(list.find("  " + std::string(row.name) + " ") != std::string::npos, row.words.listedAt != 0) << list;
    if (row.value == KeywordValue::rule) continue;  // rules are not turned off
    // The action is put together by hand and not read from text, so turning off is tried for every
    // keyword, whether or not people have a usual way of writing it.
    PersonLine off;
    off.actions.emplace_back().kind = PersonAction::Kind::turnOff;
    off.actions.back().keyword = row.keyword;
    // Starts from a copy of the run's meaning and must end at a default one. That shows the
    // turning off removes all that the keyword set, a path or a number as well as a switch.
    FileMeaning turnedOff = run;
    applyPersonLine(off, turnedOff);
    EXPECT_EQ(turnedOff, FileMeaning{});
    // The wording either offers a line to write or says why there is none. An empty write is what
    // marks the second case, and the reason must then name the keyword.
    const PersonWording wording = wordingOf(off);
    // An offered line is tried for real: it is put below the line that sets the keyword and both
    // are parsed. A later line has to undo an earlier one for this to hold, as a bare LOGFILE does
    // after LOGFILE with a path.
    if (wording.write.empty())
      EXPECT_NE(wording.cannot.find(row.name), std::string::npos) << wording.cannot;
    else
      EXPECT_EQ(meaningOf(parseControlText(line + "\n" + wording.write + "\n")), FileMeaning{}) << wording.write;
  }
}

TEST(TwoReadings, UTF16IsReadAsItsText) {
  std::string text;
  // Follows each ASCII character with a zero byte, which is UTF-16 with the low byte first. The
  // braces matter: std::string{c, '\0'} holds two characters, while std::string(c, '\0') with
  // parentheses would hold as many zero bytes as the code of c.
  for (const char c : std::string("PURGE\r\nDELETE A:10 C:0 D:90\r\n")) text += std::string{c, '\0'};
  // The same text with and without its byte-order mark, since a file may come either way and must
  // be known as UTF-16 in both.
  for (const std::string& file : {"\xFF\xFE" + text, text}) {
    const CheckFindings findings = findingsOf(file);
    // One warning for each of the two lines. The second is the rule's, and its text must show the
    // rule as a person reads it, without the zero bytes.
    ASSERT_EQ(findings.warnings.size(), 2u) << listed(findings.warnings);
    EXPECT_NE(findings.warnings[1].text.find("seems to say DELETE A:10 C:0 D:90"), std::string::npos);
    EXPECT_NE(listed(findings.notes).find("UTF-16"), std::string::npos);
  }
  // A byte of a character ("\x1A\x04" is a Cyrillic letter) ends the text for a run, and no Ctrl-Z is to be seen.
  const std::string comment = std::string(";\0 \0\x1A\x04\r\0\n\0", 10);
  // The 10 bytes before the text are five characters: a semicolon, a blank, the letter U+041A, a
  // carriage return and a line feed. Stored low byte first, the letter begins with 0x1A, the
  // Ctrl-Z at which a run stops. A person sees a comment and then two lines that count, hence the
  // two warnings.
  const CheckFindings findings = findingsOf("\xFF\xFE" + comment + text);
  ASSERT_EQ(findings.warnings.size(), 2u) << listed(findings.warnings);
  for (const Finding& warning : findings.warnings) {
    // The message must blame the byte inside a character, because someone told to look for a
    // Ctrl-Z would find none in an editor.
    EXPECT_NE(warning.text.find("a byte of a UTF-16 character before it is a Ctrl-Z to a run"), std::string::npos)
        << warning.text;
    EXPECT_TRUE(warning.text.ends_with("; save the file as plain text")) << warning.text;
    // As no line shows a Ctrl-Z, there is no line number to point to, and a 0 must not slip into
    // the text in its place.
    EXPECT_EQ(warning.text.find("line 0"), std::string::npos) << warning.text;
  }
}

TEST(TwoReadings, ALineOfManyPiecesIsSaidInAFew) {
  // A comment to a person; to a run, 41 pieces of which the last 40 turn PURGE on.
  std::string line = ";" + std::string(254, 'x');
  // Each round adds one piece of exactly 255 characters, 5 letters and 250 blanks, so that every
  // PURGE begins a piece. The first piece is as long, a semicolon and 254 letters. A piece of
  // another length would push the keywords after it across the cuts.
  for (int i = 0; i < 40; ++i) line += "PURGE" + std::string(250, ' ');
  // Makes room for the line feed added below: 41 times 255 is 10455, line feed included. Without
  // this the line would run one byte past its 41st piece.
  line.pop_back();  // the line feed ends the last piece
  const CheckFindings findings = findingsOf(baseRule + line + "\n");
  // The forty pieces that turn PURGE on must be gathered into one warning for the line, not give
  // one each.
  ASSERT_EQ(findings.warnings.size(), 1u) << listed(findings.warnings);
  const std::string& warning = findings.warnings.front().text;
  EXPECT_NE(warning.find("reads the line in 41 pieces, each as a line of its own: it takes the line for a comment, "
                         "then turns PURGE on"),
            std::string::npos)
      << warning;
  // Of 41 pieces, 31 are only counted, so ten are accounted for in the text before this. A change
  // in how many pieces are told in full changes this number.
  EXPECT_NE(warning.find(", and so on for 31 more pieces ("), std::string::npos) << warning;
  EXPECT_NE(warning.find(" more remarks of the kind)"), std::string::npos) << warning;
  // Holds the message to a readable size although the line itself has over 10000 characters.
  EXPECT_LT(warning.size(), 2000u) << warning;
}

TEST(TwoReadings, PathsOfAnotherSystemAndOfThisOne) {
  // Where "\" separates, a Windows path reads as written.
  TwoReadings readings({5644, true});
  const std::string text = "DELETE A:10 C:0 D:90\nUSERPATH C:\\BBS\\\nLOGFILE logs\\zel.log\n";
  // Repeats the steps of findingsOf by hand, because that helper fixes the answer about separators
  // to "/".
  const ControlFile control = parseControlText(
      text, [&](const LineReading& reading, const ControlFile& soFar) { readings.heard(reading, soFar); });
  // Hands over the whole text in one call, which is as good as the pieces of 7 used elsewhere.
  readings.saw(text);
  EXPECT_TRUE(readings.finish(control).warnings.empty());
  // Elsewhere the drive cannot be told.
  const CheckFindings findings = findingsOf(text);
  ASSERT_EQ(findings.warnings.size(), 2u);
  EXPECT_NE(findings.warnings[0].text.find("names a place on a Windows system"), std::string::npos);
}

#ifndef _WIN32

// Users at the edges of every row's rules.
std::string edgeBoard() {
  // Starts with one user set apart from the grid below by the highest access, many calls and a
  // single day. The numbers are access, calls and days, in that order.
  std::vector<UserSpec> users{test::user("SYSOP", 255, 900, 1)};
  int n = 0;
  // Makes 7 x 5 x 13 = 455 users, each with a name of its own. A wrong reading shows in a run only
  // if some user falls between the two readings. D:6m read as 6 and not 180 is seen by the users
  // at 9 to 91 days; D:9O read as 9 by those from 9 to 89. Pairs such as 50 and 51, 5 and 6, or
  // 89, 90 and 91 sit on both sides of a limit. A row with new limits may need new values here.
  for (const int access : {5, 10, 20, 50, 51, 100, 150})
    for (const int calls : {0, 1, 5, 6, 20})
      for (const int days : {1, 9, 29, 30, 31, 89, 90, 91, 180, 181, 365, 1000, 5000})
        users.push_back(test::user("U" + std::to_string(++n), static_cast<std::uint16_t>(access),
                                   static_cast<std::uint16_t>(calls), days));
  return userFileBytes(users);
}

// Everything a run leaves: its status, its console and the board's files but the control file.
struct Outcome {
  int status = 0;
  std::string out, err;
  // Keyed by path relative to the board and sorted by the map, so the order in which the directory
  // is walked cannot make two equal outcomes differ.
  std::map<std::string, std::string> files;
  // Compares all the members, so a change in the console's text alone already counts as a
  // difference between two runs.
  bool operator==(const Outcome&) const = default;
};

void freshBoard(const test::TempDir& board, const std::string& controlFile, const std::string& users) {
  // Empties the board, directories included. A log or a changed user file left by the run before
  // would otherwise become part of the next outcome.
  for (const auto& entry : fs::directory_iterator(board.path())) fs::remove_all(entry.path());
  test::writeFile(board / "USER.BBS", users);
  test::writeFile(board / "ZELTRAN.CTL", controlFile);
  // Here for the rows that write to logs/zel.log or name logs as their USERPATH.
  fs::create_directory(board / "logs");
}

// Sets up the board itself before it runs the program, so calls do not depend on one another or on
// their order.
Outcome runOf(const test::TempDir& board, const std::string& controlFile, const std::string& users) {
  freshBoard(board, controlFile, users);
  const test::RunOutput run = test::runProgram(board.path(), {"ZELTRAN.CTL"});
  Outcome outcome{run.status, run.out, run.err, {}};
  // Goes into subdirectories too, so a log under logs is compared. The control file is left out
  // because it differs between the two runs by design and would make every row with a slip look
  // different. Directories as such are not recorded.
  for (const auto& entry : fs::recursive_directory_iterator(board.path()))
    if (entry.is_regular_file() && entry.path().filename() != "ZELTRAN.CTL")
      outcome.files[fs::relative(entry.path(), board.path()).string()] = test::readFile(entry.path());
  return outcome;
}

// Ties the table to the programs. For each row the preview program checks the file as written,
// then two runs on equal boards show whether the slip has an effect. Needs both programs built,
// and starts three processes a row.
TEST(TwoReadings, TheCheckWarnsExactlyWhereARunDiffersFromTheFileAsMeant) {
  // Built once and used for every row; freshBoard writes it out again each time, so no run works
  // on users that another has changed.
  const std::string users = edgeBoard();
  const test::TempDir board;
  for (const ReadingCase& c : readingCases) {
    SCOPED_TRACE(std::string(c.kind) + ": " + c.written);
    // Needed although runOf does the same: the board still holds what the last run of the row
    // before left, that row's control file included.
    freshBoard(board, writtenFile(c), users);
    test::ProgramOptions preview;
    // Names the preview program, which knows --check, in place of the one that runProgram starts
    // by default.
    preview.program = PREVIEW_BIN;
    const test::RunOutput check = test::runProgram(board.path(), {"--check", "ZELTRAN.CTL"}, preview);
    // C++ does not fix which of the two runs comes first. That does no harm, as each call lays out
    // the board anew and returns its outcome by value.
    const bool differs = !(runOf(board, writtenFile(c), users) == runOf(board, meantFile(c), users));
    // Tests the table itself: a note or a clean row must have two equal runs, and a warning row
    // two that differ. A row marked wrongly fails here even if the check agrees with it.
    EXPECT_EQ(differs, c.verdict == Verdict::warning) << "the table's verdict";
    // The check's exit status is held against what the runs did, not against the table: 8 where
    // they differ, and 0 where they agree, even if there are notes.
    EXPECT_EQ(check.status, differs ? 8 : 0) << check.out;
  }
}

#endif

}  // namespace
}  // namespace zeltran
