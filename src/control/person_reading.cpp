#include "control/person_reading.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>

namespace zeltran {

namespace {

constexpr std::size_t lineLimit = 64 * 1024;
constexpr char ctrlZ = '\x1a';
// Numbers as written are read up to this; beyond it they are all too large alike.
constexpr long numberBound = 100'000'000;

PersonAction act(PersonAction::Kind kind, Keyword keyword) {
  PersonAction action;
  action.kind = kind;
  action.keyword = keyword;
  return action;
}

// ---- The line as its writer meant it

// One thing a line says, in the words a run reads: a statement ("MAXPURGE
// 10", "DELETE A:10 C:0 D:180"), a setting back to its default (which no
// line can say), or something that cannot be told, and why. The value as
// meant goes along, for where the run's line cannot hold it.
struct Meant {
  enum class Kind { statement, backToDefault, undecided };
  Kind kind = Kind::statement;
  Keyword keyword = Keyword::none;
  std::string text;   // the statement
  std::string path;   // as meant: perhaps with blanks
  long number = 0;    // as meant
  MeantRule rule;     // as meant: perhaps beyond what a term holds
  bool bare = false;  // a path's keyword written alone
  std::string why;    // undecided: why it cannot be told
};

Meant statement(Keyword keyword, const std::string& value = {}) {
  Meant meant;
  meant.keyword = keyword;
  meant.text = std::string(keywordName(keyword)) + (value.empty() ? "" : " " + value);
  return meant;
}

Meant pathStatement(Keyword keyword, const std::string& path) {
  Meant meant = statement(keyword, path);
  meant.path = path;
  return meant;
}

Meant numberStatement(Keyword keyword, long number) {
  Meant meant = statement(keyword, std::to_string(number));
  meant.number = number;
  return meant;
}

Meant ruleStatement(const MeantRule& rule) {
  Meant meant;
  meant.keyword = Keyword::deleteRule;
  meant.text = ruleText(rule);
  meant.rule = rule;
  return meant;
}

Meant backToDefault(Keyword keyword) {
  Meant meant;
  meant.kind = Meant::Kind::backToDefault;
  meant.keyword = keyword;
  return meant;
}

Meant cannotTell(Keyword keyword, std::string why) {
  Meant meant;
  meant.kind = Meant::Kind::undecided;
  meant.keyword = keyword;
  meant.why = std::move(why);
  return meant;
}

// ---- Characters as a person sees them

struct CodePoint {
  std::uint32_t value = 0;
  std::size_t length = 1;
  bool valid = true;  // false: a byte of another code page, not UTF-8
};

CodePoint codePointAt(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) return {lead, 1, true};
  const std::size_t n = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {lead, 1, false};
  std::uint32_t value = lead & (0x7Fu >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return {lead, 1, false};
    value = (value << 6) | (next & 0x3Fu);
  }
  return {value, n, true};
}

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool isBlankCodePoint(std::uint32_t c) {
  return c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isInvisible(std::uint32_t c) { return (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF || c == 0xAD; }

// The characters as an editor shows them, for every purpose: blanks of any
// kind are blanks, invisible ones are gone, curly quotes are quotes. Zero
// bytes and end-of-file marks show as blanks; other control bytes go.
std::string personText(std::string_view text, std::vector<std::string>& seen) {
  std::string out;
  out.reserve(text.size());  // a character never grows
  bool blanks = false, invisible = false, quotes = false;
  for (std::size_t i = 0; i < text.size();) {
    if (const char plain = text[i]; plain >= ' ' && plain < 0x7F) {  // as it is: most of any line
      out.push_back(plain);
      ++i;
      continue;
    }
    const CodePoint c = codePointAt(text, i);
    const std::string_view raw = text.substr(i, c.length);
    i += c.length;
    if (!c.valid) {
      // One byte of a Windows or DOS code page.
      switch (static_cast<unsigned char>(raw[0])) {
        case 0xA0: out.push_back(' '); blanks = true; continue;
        case 0x91: case 0x92: out.push_back('\''); quotes = true; continue;
        case 0x93: case 0x94: out.push_back('"'); quotes = true; continue;
        default: out.append(raw); continue;
      }
    }
    const std::uint32_t v = c.value;
    if (v == '\t' || v == '\v' || v == '\f' || v == 0 || v == static_cast<unsigned char>(ctrlZ)) {
      out.push_back(' ');
    } else if (v < 0x20 || v == 0x7F) {
      continue;
    } else if (isBlankCodePoint(v)) {
      out.push_back(' ');
      blanks = true;
    } else if (isInvisible(v)) {
      invisible = true;
    } else if (v == 0x2018 || v == 0x2019 || v == 0x201A || v == 0x201B || v == 0x2032) {
      out.push_back('\'');
      quotes = true;
    } else if (v == 0x201C || v == 0x201D || v == 0x201E || v == 0x201F || v == 0x2033 || v == 0xAB || v == 0xBB) {
      out.push_back('"');
      quotes = true;
    } else {
      out.append(raw);
    }
  }
  if (blanks) seen.emplace_back("blanks that a run does not take for blanks");
  if (invisible) seen.emplace_back("invisible characters");
  if (quotes) seen.emplace_back("typographic quotes");
  return out;
}

// Latin letters and digits that a character only looks like.
char lookAlike(std::uint32_t c) {
  static constexpr std::array<std::pair<std::uint32_t, char>, 62> table = {{
      {0x0410, 'A'}, {0x0412, 'B'}, {0x0415, 'E'}, {0x041A, 'K'}, {0x041C, 'M'}, {0x041D, 'H'}, {0x041E, 'O'},
      {0x0420, 'P'}, {0x0421, 'C'}, {0x0422, 'T'}, {0x0423, 'Y'}, {0x0425, 'X'}, {0x0405, 'S'}, {0x0406, 'I'},
      {0x0408, 'J'}, {0x04C0, 'I'}, {0x0430, 'a'}, {0x0435, 'e'}, {0x043E, 'o'}, {0x0440, 'p'}, {0x0441, 'c'},
      {0x0443, 'y'}, {0x0445, 'x'}, {0x0455, 's'}, {0x0456, 'i'}, {0x0458, 'j'}, {0x0391, 'A'}, {0x0392, 'B'},
      {0x0395, 'E'}, {0x0396, 'Z'}, {0x0397, 'H'}, {0x0399, 'I'}, {0x039A, 'K'}, {0x039C, 'M'}, {0x039D, 'N'},
      {0x039F, 'O'}, {0x03A1, 'P'}, {0x03A4, 'T'}, {0x03A5, 'Y'}, {0x03A7, 'X'}, {0x03BF, 'o'}, {0x0131, 'i'},
      {0x2010, '-'}, {0x2011, '-'}, {0x2012, '-'}, {0x2013, '-'}, {0x2014, '-'}, {0x2015, '-'}, {0x2212, '-'},
      {0xFE63, '-'}, {0x02D0, ':'}, {0x2236, ':'}, {0xA789, ':'}, {0x2264, '<'}, {0x2265, '>'}, {0x2044, '/'},
      {0x2215, '/'}, {0x00B7, '.'}, {0x2024, '.'}, {0x02BC, '\''}, {0x00B4, '\''}, {0x0060, '\''},
  }};
  if (c >= 0xFF01 && c <= 0xFF5E) return static_cast<char>(c - 0xFEE0);  // full-width forms
  if (c == 0x2713 || c == 0x2714 || c == 0x2611) return 'X';               // a tick, as a ticked box's X
  for (const auto& [from, to] : table)
    if (from == c) return to;
  return '\0';
}

// A Latin letter with an accent as the letter without it: "sí", "désactivé",
// "wyłączone".
char accentless(const CodePoint& c) {
  static constexpr std::string_view letters =  // from U+00C0 to U+017F
      "AAAAAA?CEEEEIIIIDNOOOOO?OUUUUY??"
      "aaaaaa?ceeeeiiiidnooooo?ouuuuy?y"
      "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi??JjKk?LlLlLlLlLlNnNnNn???OoOoOo??RrRrRrSsSsSsSsTtTtTt"
      "UuUuUuUuUuUuWwYyYZzZzZz?";
  if (!c.valid || c.value < 0xC0 || c.value >= 0xC0 + letters.size()) return '\0';
  const char letter = letters[c.value - 0xC0];
  return letter == '?' ? '\0' : letter;
}

// A word as a person matches it against the keywords: one ASCII character
// per character of the text, look-alikes and dashes of other code pages
// made plain, anything else '?'.
std::string folded(std::string_view text, bool* sawLookAlike = nullptr) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const CodePoint c = codePointAt(text, i);
    i += c.length;
    if (c.valid && c.value < 0x80 && c.value != '`') {
      out.push_back(static_cast<char>(c.value));
      continue;
    }
    char plain = '?';
    if (const char letter = accentless(c); letter != '\0') {
      out.push_back(letter);  // "sí" is SI, not a look-alike
      continue;
    }
    if (!c.valid) {
      const auto byte = static_cast<unsigned char>(c.value);
      if (byte == 0x96 || byte == 0x97 || byte == 0xC4) plain = '-';  // dashes of Windows and DOS code pages
    } else {
      plain = c.value == '`' ? '\'' : lookAlike(c.value);
      if (plain == '\0') plain = '?';
    }
    if (plain != '?' && sawLookAlike) *sawLookAlike = true;
    out.push_back(plain);
  }
  return out;
}

// The bytes of `text` that its first `count` folded characters come from.
std::size_t rawLength(std::string_view text, std::size_t count) {
  std::size_t i = 0;
  for (; count > 0 && i < text.size(); --count) i += codePointAt(text, i).length;
  return i;
}

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isLetter(c) || isDigit(c); }

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = asciiUpper(c);
  return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && upper(text.substr(0, prefix.size())) == upper(prefix);
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

// ---- Comments

// A comment that takes the whole line when it comes first.
std::string_view lineCommentStyle(std::string_view token) {
  if (token.empty() || std::string_view(";#/-:'%!@Rr*").find(token.front()) == std::string_view::npos) return {};
  // "'PURGE'" is the keyword in quotes, not a comment.
  if (token.starts_with('\'') && token.size() > 2 && token.ends_with('\'')) return {};
  for (const std::string_view mark : {";", "#", "//", "--", "::", "'", "%", "!", "@REM", "@rem"})
    if (token.starts_with(mark)) return mark;
  const std::string word = upper(token.substr(0, std::min<std::size_t>(token.size(), 4)));
  if (word == "REM" || (word.size() == 4 && word.starts_with("REM") && !isAlnum(word[3]))) return "REM";
  // "*PURGE" switched off; "*PURGE*" is the keyword set off, not a comment.
  if (token.starts_with("*") && !(token.size() > 2 && token.ends_with("*"))) return "*";
  if (token.starts_with(":") && token.size() > 1 && isLetter(token[1])) return ":";  // a batch file's label
  return {};
}

// A comment after the first word: the rest of the line.
std::string_view trailingCommentStyle(std::string_view token) {
  for (const std::string_view mark : {";", "#", "//", "--"})
    if (token.starts_with(mark)) return mark;
  if (token == "'") return "'";
  return {};
}

// Where the mark of a comment over several lines counts.
enum class MarkAt {
  word,       // wherever a word starts: "/*" ... "*/"
  lineStart,  // only as a line's first word: "#if 0" ... "#endif"
  wholeLine,  // only as the whole line: "[disabled]" ... the next "[section]"
  wholeName,  // as wholeLine, where the section is named so and no more: "[old]", not "[Rules for old users]"
};

struct BlockMark {
  std::string_view start;
  std::array<std::string_view, 3> ends;  // any of them closes it, at the same place as the start
  MarkAt at = MarkAt::word;
  bool holdsValues = false;  // "{": a line that begins with a quote makes them braces around values
};

// A line-start end ("#endif", the next "[section]") closes the block before
// its line, which is then read as any other.
constexpr std::array<BlockMark, 45> blockMarks = {{
    {"/*", {"*/"}},
    {"<!--", {"-->"}},
    {"(*", {"*)"}},
    {"--[[", {"]]"}},
    // Lua's long comments end with as many "=" as they start with.
    {"--[=[", {"]=]"}},
    {"--[==[", {"]==]"}},
    {"--[===[", {"]===]"}},
    {"--[====[", {"]====]"}},
    {"--[=====[", {"]=====]"}},
    {"--[======[", {"]======]"}},
    {"--[=======[", {"]=======]"}},
    {"--[========[", {"]========]"}},
    {"#|", {"|#"}},
    {"<#", {"#>"}},
    {"\"\"\"", {"\"\"\""}},
    {"'''", {"'''"}},
    {"{", {"}"}, MarkAt::word, true},
    {"#if 0", {"#endif", "#else", "#elif"}, MarkAt::lineStart},
    {"#if false", {"#endif", "#else", "#elif"}, MarkAt::lineStart},
    // Macros that by custom no program defines; "#ifndef" is none of these.
    {"#ifdef NEVER", {"#endif", "#else", "#elif"}, MarkAt::lineStart},
    {"#ifdef UNUSED", {"#endif", "#else", "#elif"}, MarkAt::lineStart},
    {"#ifdef NOTDEF", {"#endif", "#else", "#elif"}, MarkAt::lineStart},
    {"#ifdef OLD", {"#endif", "#else", "#elif"}, MarkAt::lineStart},
    {"%{", {"%}"}, MarkAt::lineStart},
    {"=begin", {"=end"}, MarkAt::lineStart},
    {"=pod", {"=cut"}, MarkAt::lineStart},
    // Perl's and Ruby's end of the program: nothing after it is an instruction.
    {"__END__", {}, MarkAt::lineStart},
    {"__DATA__", {}, MarkAt::lineStart},
    {"[DISABLED]", {"["}, MarkAt::wholeLine},
    {"[OFF]", {"["}, MarkAt::wholeLine},
    {"[UNUSED]", {"["}, MarkAt::wholeLine},
    {"[NOT USED]", {"["}, MarkAt::wholeLine},
    {"[IGNORED]", {"["}, MarkAt::wholeLine},
    {"[COMMENTED OUT]", {"["}, MarkAt::wholeLine},
    {"[INACTIVE]", {"["}, MarkAt::wholeLine},
    {"[DEACTIVATED]", {"["}, MarkAt::wholeLine},
    {"[OBSOLETE]", {"["}, MarkAt::wholeLine},
    {"[DEAKTIVIERT]", {"["}, MarkAt::wholeLine},
    {"[QUOTE]", {"["}, MarkAt::wholeLine},  // a forum's quote: "[quote=Bob]" ... "[/quote]"
    {"[OLD]", {"["}, MarkAt::wholeName},
    {"[BACKUP]", {"["}, MarkAt::wholeName},
    {"[ARCHIVE]", {"["}, MarkAt::wholeName},
    {"[ARCHIVED]", {"["}, MarkAt::wholeName},
    {"[PREVIOUS]", {"["}, MarkAt::wholeName},
    {"[SPARE]", {"["}, MarkAt::wholeName},
}};

// A line's first words as a directive is matched: "# If  (0)" is "#IF 0".
// Only its first characters: more than any mark or end holds.
std::string directiveText(std::string_view text) {
  constexpr std::size_t enough = 16;
  std::string out;
  for (std::size_t i = 0; i < text.size() && out.size() < enough; ++i) {
    const char c = text[i];
    if (c == '(' || c == ')' || (c == ' ' && (out.empty() || out.back() == ' ' || out == "#"))) continue;
    out.push_back(asciiUpper(c));
  }
  return out;
}

// A section's words hold the name: "[Disabled rules]", "[ rules.disabled ]";
// with `whole`, they are the name: "[ old ]".
bool sectionNamed(std::string_view header, std::string_view name, bool whole) {
  std::string words = " ";
  for (const char c : header.substr(1, header.find(']') - 1)) words.push_back(isAlnum(c) ? asciiUpper(c) : ' ');
  words.push_back(' ');
  if (whole) return trimmed(words) == name;
  return words.find(" " + std::string(name) + " ") != std::string::npos;
}

// The mark of a comment over several lines at `rest`: `lineStart` where it
// is the line's first word.
const BlockMark* blockMarkAt(std::string_view rest, bool lineStart) {
  // Most words begin with no mark's first character.
  static constexpr std::array<bool, 256> firsts = [] {
    std::array<bool, 256> is{};
    for (const BlockMark& mark : blockMarks) is[static_cast<unsigned char>(mark.start.front())] = true;
    return is;
  }();
  if (!firsts[static_cast<unsigned char>(rest.front())]) return nullptr;
  const std::string directive = lineStart ? directiveText(rest) : std::string();
  const auto isWord = [&](std::string_view start) {
    const std::string mark = upper(start);
    return directive.starts_with(mark) && (directive.size() == mark.size() || directive[mark.size()] == ' ');
  };
  const bool header = lineStart && rest.starts_with('[') && rest.size() < 32;
  // "{ "PURGE": true }" on one line: braces around values.
  const auto holdsValues = [&](const BlockMark& mark) {
    const std::size_t next = rest.find_first_not_of(' ', mark.start.size());
    return mark.holdsValues && next != std::string_view::npos && rest[next] == '"';
  };
  for (const BlockMark& mark : blockMarks) {
    if (mark.at == MarkAt::word && rest.starts_with(mark.start) && !holdsValues(mark)) return &mark;
    if (mark.at == MarkAt::lineStart && lineStart && isWord(mark.start)) return &mark;
    if ((mark.at == MarkAt::wholeLine || mark.at == MarkAt::wholeName) && header &&
        sectionNamed(rest, mark.start.substr(1, mark.start.size() - 2), mark.at == MarkAt::wholeName))
      return &mark;
  }
  return nullptr;
}

const BlockMark& markOf(const OpenComment& open) { return blockMarks[open.kind - 1]; }

// Whether a block whose ends count at a line's start ends before `text`.
bool closesBefore(const BlockMark& mark, std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return false;
  const std::string_view rest = text.substr(first);
  if (mark.holdsValues && rest.front() == '"') return true;  // { "PURGE": true }
  if (mark.at == MarkAt::word) return false;
  const std::string directive = directiveText(rest);
  return std::any_of(mark.ends.begin(), mark.ends.end(),
                     [&](std::string_view end) { return !end.empty() && directive.starts_with(upper(end)); });
}

// Where the first end of a block that closes where it is written stands
// from `from` on, and its length.
std::pair<std::size_t, std::size_t> endIn(const BlockMark& mark, std::string_view text, std::size_t from) {
  std::pair<std::size_t, std::size_t> found{std::string_view::npos, 0};
  for (const std::string_view end : mark.ends)
    if (const std::size_t at = end.empty() ? std::string_view::npos : text.find(end, from); at < found.first)
      found = {at, end.size()};
  return found;
}

// What makes a ";" glued to a word no comment: a term's number ("A;10"),
// or the next term ("A:10; C:2; D:30").
bool termAfterSemicolon(std::string_view after) {
  if (!after.empty() && (isDigit(after.front()) || after.front() == '-')) return true;
  const std::size_t at = after.find_first_not_of(' ');
  if (at == std::string_view::npos || at + 1 >= after.size()) return false;
  const char letter = asciiUpper(after[at]), next = after[at + 1];
  return (letter == 'A' || letter == 'C' || letter == 'D') && (next == ':' || next == '=' || isDigit(next));
}

struct Uncommented {
  std::string content;         // the line without its comments, with a blank where one stood
  std::string_view afterWords;  // a comment after the line's words, from its mark on
};

// A comment over several lines carries over from line to line.
Uncommented withoutComments(std::string_view text, OpenComment& open, std::vector<std::string>& seen,
                            bool& comment) {
  Uncommented out;
  std::string& content = out.content;
  bool anyWord = false;
  std::string_view style;
  if (open.kind != 0 && closesBefore(markOf(open), text)) open.kind = 0;
  if (open.kind != 0) comment = true;
  for (std::size_t i = 0; i < text.size();) {
    if (open.kind != 0) {
      const BlockMark& mark = markOf(open);
      if (mark.at != MarkAt::word) break;
      const auto [end, length] = endIn(mark, text, i);
      if (end == std::string_view::npos) break;
      i = end + length;
      open.kind = 0;
      comment = true;
      content.push_back(' ');
      continue;
    }
    if (text[i] == ' ') {
      const std::size_t word = std::min(text.find_first_not_of(' ', i), text.size());
      content.append(word - i, ' ');
      i = word;
      continue;
    }
    const bool tokenStart = i == 0 || text[i - 1] == ' ';
    const std::string_view rest = text.substr(i);
    if (tokenStart) {
      if (const BlockMark* block = blockMarkAt(rest, !anyWord)) {
        if (anyWord && out.afterWords.empty()) out.afterWords = rest;
        open.kind = static_cast<std::size_t>(block - blockMarks.data()) + 1;
        style = block->start;
        i += block->at == MarkAt::word ? block->start.size() : rest.size();
        continue;
      }
      style = anyWord ? trailingCommentStyle(rest) : lineCommentStyle(rest);
      if (!style.empty() && anyWord) out.afterWords = rest;
      if (!style.empty()) break;
    } else if (text[i] == ';' && !termAfterSemicolon(text.substr(i + 1))) {
      // "PURGE;drop them", "zel.log;"; but "A;10" is a term.
      style = ";";
      out.afterWords = text.substr(i);
      seen.emplace_back("a \";\" glued to the word before it");
      break;
    }
    // The rest of the word holds nothing to look at but a ";".
    const std::size_t stop = std::min(text.find_first_of(" ;", i + 1), text.size());
    content.append(text.substr(i, stop - i));
    anyWord = true;
    i = stop;
  }
  if (!style.empty() && style != ";" && style != "#")
    seen.push_back("a comment in the style \"" + std::string(style) + "\"");
  if (!style.empty() || open.kind != 0) comment = true;
  return out;
}

// ---- Words and numbers

struct Token {
  std::string_view raw;  // in the line without comments
  std::size_t offset = 0;
};

// The words between blanks; the first `most` of them.
std::vector<Token> tokensOf(std::string_view content, std::size_t most = std::string_view::npos) {
  std::vector<Token> tokens;
  // Counted first: the words of a line are kept in one block.
  std::size_t words = 0;
  for (std::size_t at = content.find_first_not_of(' '); at != std::string_view::npos && words < most; ++words)
    at = content.find_first_not_of(' ', content.find(' ', at));
  tokens.reserve(words);
  for (std::size_t start = content.find_first_not_of(' '); start != std::string_view::npos && tokens.size() < most;) {
    const std::size_t end = std::min(content.find(' ', start), content.size());
    tokens.push_back({content.substr(start, end - start), start});
    start = content.find_first_not_of(' ', end);
  }
  return tokens;
}

// A number as a person writes it: a sign, digits with separators of
// thousands, a decimal part, a unit glued on.
struct LenientNumber {
  bool found = false;
  long value = 0;
  bool negative = false;
  bool fraction = false;   // a decimal part, or "1.000", which may be a thousand or one
  std::string unit;        // letters or "%" right after it, upper case
  std::size_t end = 0;     // where the unit ends
};

LenientNumber lenientNumber(std::string_view text, std::size_t pos = 0) {
  LenientNumber number;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) number.negative = text[pos++] == '-';
  const auto digitAt = [&](std::size_t at) {
    if (at >= text.size()) return -1;
    const char c = text[at];
    if (isDigit(c)) return c - '0';
    // A letter O for a zero, l or I for a one, between digits.
    const bool nextToDigit = (at > 0 && isDigit(text[at - 1])) || (at + 1 < text.size() && isDigit(text[at + 1]));
    if (nextToDigit && (c == 'O' || c == 'o')) return 0;
    if (nextToDigit && (c == 'l' || c == 'I')) return 1;
    return -1;
  };
  if (digitAt(pos) < 0) return number;
  const std::size_t start = pos;
  number.found = true;
  long value = 0;
  const auto add = [&](int digit) { value = std::min<long>(value * 10 + digit, numberBound); };
  for (int d; (d = digitAt(pos)) >= 0; ++pos) add(d);
  // Separators of thousands: "1,000", "1'000", "1_000"; "1.000" is either.
  while (pos + 3 < text.size() + 1 && pos < text.size() &&
         (text[pos] == ',' || text[pos] == '\'' || text[pos] == '_' || text[pos] == '.')) {
    std::size_t at = pos + 1, digits = 0;
    while (digitAt(at) >= 0) ++at, ++digits;
    if (digits == 0) break;
    if ((text[pos] == '.' || text[pos] == ',') && digits != 3) {
      // "2.0" and "2.00" are whole; "2.5" and "1,5" (a decimal comma) are not.
      for (std::size_t k = pos + 1; k < at; ++k) number.fraction = number.fraction || digitAt(k) != 0;
      pos = at;
      break;
    }
    if (digits != 3) break;
    if (text[pos] == '.') number.fraction = true;
    for (std::size_t k = pos + 1; k < at; ++k) add(digitAt(k));
    pos = at;
  }
  // "1 000": a group of three digits after a blank, where the number so far has at most three.
  if (const std::size_t written = pos - start; written <= 3 && !number.fraction && pos + 4 <= text.size() &&
                                             text[pos] == ' ' && isDigit(text[pos + 1]) && isDigit(text[pos + 2]) &&
                                             isDigit(text[pos + 3]) &&
                                             (pos + 4 == text.size() || text[pos + 4] == ' ')) {
    for (std::size_t k = pos + 1; k < pos + 4; ++k) add(text[k] - '0');
    pos += 4;
  }
  number.value = number.negative ? -value : value;
  const std::size_t unitStart = pos;
  while (pos < text.size() && (isLetter(text[pos]) || text[pos] == '%')) ++pos;
  number.unit = upper(text.substr(unitStart, pos - unitStart));
  number.end = pos;
  return number;
}

std::optional<long> numberWord(std::string_view word) {
  static constexpr std::array<std::string_view, 21> small = {
      "ZERO", "ONE",    "TWO",    "THREE",    "FOUR",     "FIVE",    "SIX",     "SEVEN",     "EIGHT",    "NINE",  "TEN",
      "ELEVEN", "TWELVE", "THIRTEEN", "FOURTEEN", "FIFTEEN", "SIXTEEN", "SEVENTEEN", "EIGHTEEN", "NINETEEN", "TWENTY"};
  const std::string w = upper(word);
  for (std::size_t i = 0; i < small.size(); ++i)
    if (w == small[i]) return static_cast<long>(i);
  if (w == "THIRTY") return 30;
  if (w == "FIFTY") return 50;
  if (w == "HUNDRED") return 100;
  return std::nullopt;
}

bool inList(std::string_view word, std::initializer_list<std::string_view> list) {
  return std::any_of(list.begin(), list.end(), [word](std::string_view item) { return keywordIs(word, item); });
}

bool meansOn(std::string_view word) {
  return inList(word, {"YES", "Y", "ON", "TRUE", "T", "ENABLE", "ENABLED", "1", "JA", "OUI", "SI", "X", "SIM", "TAK",
                       "VERO", "AAN", "PA", "EIN", "ACCESO", "ACTIVE", "AKTIV", "ACTIF", "ACTIVO", "ATTIVO"});
}
bool meansOff(std::string_view word) {
  return inList(word, {"NO", "N", "OFF", "FALSE", "F", "DISABLE", "DISABLED", "0", "NONE", "NEVER", "NEIN", "NON",
                       "NEE", "NEJ", "NIE", "NAO", "UIT", "AV", "FALSO"});
}

// Letters, digits and "%" only: "\"YES\"," is YES.
std::string bareWord(std::string_view token) {
  std::string word;
  for (const char c : folded(token))
    if (isAlnum(c) || c == '%') word.push_back(c);
  return word;
}

// ---- Rule terms

enum class TermLetter { none, access, calls, days, other };

TermLetter termLetterOf(std::string_view word) {
  if (inList(word, {"A", "ACCESS", "ACC", "LEVEL", "LVL", "SEC", "SECURITY", "PRIV", "PRIVILEGE"}))
    return TermLetter::access;
  if (inList(word, {"C", "CALLS", "CALL", "CALLED", "NUMCALLS", "TIMES"})) return TermLetter::calls;
  if (inList(word, {"D", "DAYS", "DAY", "LASTCALL", "LAST", "AGE", "IDLE", "INACTIVE"})) return TermLetter::days;
  if (word.size() == 1) return TermLetter::other;
  return TermLetter::none;
}

struct Terms {
  std::optional<long> access, calls, days;
  std::string problem;  // why the rule cannot be told
  std::vector<std::string> seen;
};

// Days in a unit of time after a D term's number.
std::optional<long> daysPerUnit(std::string_view unit) {
  // In English, German, French, Spanish, Portuguese, Italian and Dutch.
  if (unit.empty() || inList(unit, {"D", "DAY", "DAYS", "DY", "DYS", "T", "TAG", "TAGE", "JOUR", "JOURS", "DIA", "DIAS",
                                    "GIORNO", "GIORNI", "DAG", "DAGEN", "DAGAR", "DNI"}))
    return 1;
  if (inList(unit, {"W", "WK", "WKS", "WEEK", "WEEKS", "WOCHE", "WOCHEN", "SEMAINE", "SEMAINES", "SEMANA", "SEMANAS",
                    "SETTIMANA", "SETTIMANE", "WEKEN"}))
    return 7;
  if (inList(unit, {"M", "MO", "MOS", "MON", "MONTH", "MONTHS", "MONAT", "MONATE", "MOIS", "MES", "MESES", "MESE",
                    "MESI", "MAAND", "MAANDEN"}))
    return 30;
  if (inList(unit, {"Y", "YR", "YRS", "YEAR", "YEARS", "JAHR", "JAHRE", "AN", "ANS", "ANO", "ANOS", "ANNO", "ANNI",
                    "JAAR", "JAREN"}))
    return 365;
  return std::nullopt;
}

// "C: D:365": a count left blank, followed by the next term or nothing.
bool blankCount(const std::string& text, std::size_t relationStart, std::size_t next) {
  const std::string_view relation = std::string_view(text).substr(relationStart, next - relationStart);
  if (relation.empty() || (relation.front() != ':' && relation.front() != '=')) return false;
  if (next < text.size() && relation.back() != ' ') return false;
  std::size_t end = next;
  while (end < text.size() && isLetter(text[end])) ++end;
  return next == text.size() || termLetterOf(std::string_view(text).substr(next, end - next)) != TermLetter::none;
}

// After a term's number, what makes it another notation than one number:
// "a range ...", "a date ...", or empty.
std::string numberNotation(const std::string& text, std::size_t end, bool days) {
  const auto markAt = [&](std::size_t at) {
    return at + 1 < text.size() && (text[at] == '-' || text[at] == '/' || text[at] == '.' || text[at] == ';') &&
           isDigit(text[at + 1]);
  };
  if (!markAt(end)) return {};
  std::size_t at = end + 1, marks = 1;
  for (; at < text.size() && (isDigit(text[at]) || markAt(at)); ++at)
    if (markAt(at)) ++marks;
  if (marks >= 2)
    return std::string(" holds a date") + (days ? ", which cannot be a rule's term: give the number of days since "
                                                  "the last call"
                                                : "");
  return " holds a range: give one number";
}

// What stands between a term's letter and its number, blanks left out; a
// sign after another mark ("D:-30"), where a dash alone is a separator ("D-30").
struct Relation {
  std::string marks;
  bool negative = false;
};

Relation relationAt(const std::string& text, std::size_t& pos) {
  Relation relation;
  for (; pos < text.size() && !isAlnum(text[pos]); ++pos)
    if (text[pos] != ' ') relation.marks.push_back(text[pos]);
  if (relation.marks.size() >= 2 && (relation.marks.back() == '-' || relation.marks.back() == '+')) {
    relation.negative = relation.marks.back() == '-';
    relation.marks.pop_back();
  }
  return relation;
}

char letterName(TermLetter letter) {
  return letter == TermLetter::access ? 'A' : letter == TermLetter::calls ? 'C' : 'D';
}

// A term without digits: "C:any", "C: D:365" (any number of calls), a number
// in words, or a word of a note (nothing, with pos unmoved).
std::optional<LenientNumber> wordAsNumber(const std::string& text, std::size_t relationStart, std::size_t& pos,
                                          TermLetter letter, std::string_view word, const Relation& relation,
                                          Terms& terms) {
  std::size_t end = pos;
  while (end < text.size() && isAlnum(text[end])) ++end;
  const std::string after = text.substr(pos, end - pos);
  LenientNumber number;
  number.found = true;
  number.end = end;
  if (!relation.marks.empty() && (after == "O" || after == "o")) {  // "C:O", a letter O for a zero
    terms.seen.emplace_back("a letter O for a zero");
    return number;
  }
  // "C:any", "C:n/a", "C:*": calls are not considered, as C:0 says to a run.
  const bool notApplicable = startsWithNoCase(std::string_view(text).substr(pos), "N/A");
  if (letter == TermLetter::calls && (inList(after, {"ANY", "ALL"}) || notApplicable)) {
    number.end = notApplicable ? pos + 3 : end;
    return number;
  }
  if (letter == TermLetter::calls && relation.marks.ends_with("*")) {
    number.end = pos;  // the star was the count; the next term follows
    return number;
  }
  if (letter == TermLetter::calls && blankCount(text, relationStart, pos)) {
    number.end = pos;  // the next term follows
    return number;
  }
  if (const auto spelled = numberWord(after)) {
    // "C:zero" means users who never called; C:0 means any number of calls.
    if (letter == TermLetter::calls && *spelled == 0)
      terms.problem = "C:" + after + " is C:0 to a run, which takes any number of calls";
    number.value = *spelled;
    return number;
  }
  const bool noteWord = relation.marks.empty() && !(word.size() == 1 && std::isupper(static_cast<unsigned char>(word[0])));
  if (letter != TermLetter::other && !noteWord) terms.problem = "\"" + std::string(word) + "\" has no number";
  return std::nullopt;
}

// Days in the unit that follows D's number, glued ("D:6m") or a word of its
// own ("D:30 days"); nothing where it is no unit of time.
std::optional<long> inDays(const std::string& text, std::size_t& pos, const LenientNumber& number, TermLetter letter,
                           Terms& terms) {
  std::string unit = number.unit;
  if (unit.empty()) {
    std::size_t next = pos;
    while (next < text.size() && text[next] == ' ') ++next;
    std::size_t end = next;
    while (end < text.size() && isLetter(text[end])) ++end;
    const std::string word = text.substr(next, end - next);
    // After D's number any word is read as its unit: "D:6 mths" is no six days.
    if (!word.empty() && termLetterOf(word) == TermLetter::none) {
      unit = upper(word);
      pos = end;
    }
  }
  if (letter != TermLetter::days) return number.value;
  const auto perUnit = daysPerUnit(unit);
  if (!perUnit) {
    terms.problem = "\"" + unit + "\" after D's number is no unit of time";
    return std::nullopt;
  }
  if (*perUnit != 1)
    terms.seen.push_back(std::string(*perUnit == 7 ? "weeks" : *perUnit == 30 ? "months" : "years") + " of " +
                         std::to_string(*perUnit) + " days");
  // Held to the bound of any number read, which a long of 32 bits holds too.
  return std::clamp(number.value, -numberBound / *perUnit, numberBound / *perUnit) * *perUnit;
}

// "<=" and ":" say the same; "<" and ">" leave the number itself out.
std::optional<long> byRelation(long amount, TermLetter letter, const std::string& relation, Terms& terms) {
  const char name = letterName(letter);
  const bool less = relation.find('<') != std::string::npos, more = relation.find('>') != std::string::npos;
  const bool orEqual = relation.find('=') != std::string::npos;
  if (letter == TermLetter::days ? less : more) {
    terms.problem = std::string(1, name) + relation + ": " + name +
                    (letter == TermLetter::days ? " is a least number of days" : " is a most");
    return std::nullopt;
  }
  if ((less || more) && !orEqual) amount += letter == TermLetter::days ? 1 : -1;
  if (less || more) terms.seen.push_back("the notation of the rules table");
  return amount;
}

void setTerm(Terms& terms, TermLetter letter, long amount) {
  std::optional<long>& slot =
      letter == TermLetter::access ? terms.access : letter == TermLetter::calls ? terms.calls : terms.days;
  if (slot && *slot != amount) terms.problem = std::string(1, letterName(letter)) + " is given twice";
  slot = amount;
}

// One term from its letter's word on; pos ends after what it read.
void readTerm(const std::string& text, std::size_t& pos, std::string_view word, TermLetter letter, Terms& terms) {
  const std::size_t relationStart = pos;
  const Relation relation = relationAt(text, pos);
  std::optional<LenientNumber> number = lenientNumber(text, pos);
  if (!number->found) number = wordAsNumber(text, relationStart, pos, letter, word, relation, terms);
  if (!number) return;
  if (relation.negative) number->value = -number->value;
  pos = number->end;
  const char name = letterName(letter);
  if (letter == TermLetter::other) {
    terms.problem = "\"" + upper(word) + "\" is no term of a rule (A, C or D)";
  } else if (number->fraction) {
    terms.problem = std::string(1, name) + " is not a whole number";
  } else if (const std::string notation = numberNotation(text, pos, letter == TermLetter::days); !notation.empty()) {
    terms.problem = std::string(1, name) + notation;
  } else if (const auto days = inDays(text, pos, *number, letter, terms)) {
    if (const auto amount = byRelation(*days, letter, relation.marks, terms)) setTerm(terms, letter, *amount);
  }
}

Terms readTerms(std::string_view value) {
  Terms terms;
  const std::string text = folded(value);
  // Items: words, numbers and runs of other characters.
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == ' ') {
      ++pos;
    } else if (!isLetter(text[pos])) {
      if (isDigit(text[pos])) terms.problem = "a number that belongs to no term";
      while (pos < text.size() && text[pos] != ' ' && !isLetter(text[pos])) ++pos;
    } else {
      const std::size_t wordStart = pos;
      while (pos < text.size() && isLetter(text[pos])) ++pos;
      const std::string_view word = std::string_view(text).substr(wordStart, pos - wordStart);
      const TermLetter letter = termLetterOf(word);
      if (letter != TermLetter::none) readTerm(text, pos, word, letter, terms);  // else a word of a note
    }
  }
  return terms;
}

// ---- Keywords

// What follows a keyword, as far as a person can tell at a glance.
enum class ValueShape { none, onOff, number, terms, words };

ValueShape shapeOf(std::string_view value) {
  const std::vector<Token> tokens = tokensOf(value);
  if (tokens.empty()) return ValueShape::none;
  const std::string first = bareWord(tokens[0].raw);
  if (meansOn(first) || meansOff(first)) return ValueShape::onOff;
  const Terms terms = readTerms(value);
  if ((terms.access ? 1 : 0) + (terms.calls ? 1 : 0) + (terms.days ? 1 : 0) >= 2) return ValueShape::terms;
  if (lenientNumber(folded(tokens[0].raw)).found || numberWord(first)) return ValueShape::number;
  return ValueShape::words;
}

bool fits(Keyword keyword, ValueShape shape) {
  switch (keywordRow(keyword).value) {
    case KeywordValue::none: return shape == ValueShape::none || shape == ValueShape::onOff;
    case KeywordValue::path: return shape == ValueShape::words || shape == ValueShape::none;
    case KeywordValue::number: return shape == ValueShape::number;
    case KeywordValue::rule: return shape == ValueShape::terms;
  }
  return false;
}

struct KeywordMatch {
  Keyword keyword = Keyword::none;
  bool off = false;         // "NOPURGE"
  bool ambiguous = false;   // two keywords, and nothing to tell which
  std::string candidates;   // of an ambiguous match: "LOGMAX or LOGCRITERIA"
  std::size_t words = 1;    // the words it took: "USER PATH" is two
};

std::string keywordList(const std::vector<Keyword>& keywords) {
  std::string list;
  for (std::size_t i = 0; i < keywords.size(); ++i)
    list += (i == 0 ? "" : i + 1 == keywords.size() ? " or " : ", ") + std::string(keywordName(keywords[i]));
  return list;
}

// Picks among near keywords by what follows.
KeywordMatch pick(const std::vector<Keyword>& near, ValueShape shape) {
  KeywordMatch match;
  if (near.empty()) return match;
  std::vector<Keyword> fitting;
  for (const Keyword keyword : near)
    if (fits(keyword, shape)) fitting.push_back(keyword);
  const std::vector<Keyword>& choice = fitting.empty() ? near : fitting;
  if (choice.size() == 1) {
    match.keyword = choice.front();
  } else {
    match.ambiguous = true;
    match.candidates = keywordList(choice);
  }
  return match;
}

// The word's letters and digits, joined across "_", "-" and ".".
std::string keyOf(std::string_view word) {
  std::string key;
  for (const char c : word)
    if (isAlnum(c)) key.push_back(asciiUpper(c));
  return key;
}

// ---- Paths

bool isNullDevice(const std::string& path) {
  const std::string p = upper(path);
  return p == "NUL" || p == "NUL:" || p == "/DEV/NULL" || p == "\\\\.\\NUL" || p.starts_with("NUL.");
}

bool isDeviceName(const std::string& path) {
  std::string p = upper(path);
  if (const std::size_t dot = p.find_first_of(".:"); dot != std::string::npos) p.resize(dot);
  if (p == "CON" || p == "PRN" || p == "AUX" || p == "CONIN$" || p == "CONOUT$") return true;
  return p.size() == 4 && (p.starts_with("COM") || p.starts_with("LPT")) && p[3] >= '1' && p[3] <= '9';
}

bool hasDrive(std::string_view path) { return path.size() >= 2 && isLetter(path[0]) && path[1] == ':'; }

// Why a path may not be the name it seems to be: marks about it or after it
// that a run takes as part of the name, or a word that may say there is none.
std::string pathDoubt(const std::string& value) {
  const std::string_view opens = "<[(`", closes = ">])`";
  if (const std::size_t pair = opens.find(value.front()); pair != std::string_view::npos && value.size() > 2 &&
                                                          value.back() == closes[pair])
    return "is in brackets, which a run takes as part of the name";
  if (value.size() > 1 && std::string_view(",=`'").find(value.back()) != std::string_view::npos)
    return "ends in \"" + value.substr(value.size() - 1) + "\", which a run takes as part of the name";
  if (value.size() > 1 && value.back() == '.' && isAlnum(value[value.size() - 2]))
    return "ends in \".\", which a run takes as part of the name";
  if (startsWithNoCase(value, "file:")) return "is a file: address, which a run takes as a name";
  if (value == "-" || inList(bareWord(value), {"NOTHING", "NULL", "NIL", "KEIN", "KEINE", "KEINER", "AUCUN",
                                               "AUCUNE", "RIEN", "NINGUNO", "NADA"}))
    return "may say there is none, or name a file";
  return "";
}

// What the sysop meant by a path: the file or directory a person takes it for.
Meant readPath(Keyword keyword, std::string value, bool backslashSeparates, std::vector<std::string>& seen) {
  value = trimmed(value);
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    const std::size_t close = value.find(value.front(), 1);
    value = value.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    seen.emplace_back("quotes around the path");
  } else if (value.find(' ') != std::string::npos) {
    if (const std::size_t note = value.find(" ("); note != std::string::npos) value.resize(note);
    if (value.find(' ') != std::string::npos) seen.emplace_back("blanks in the path");
  }
  if (startsWithNoCase(value, "file://")) {
    value.erase(0, 7);
    seen.emplace_back("a file: address");
  }
  if (value.empty()) return pathStatement(keyword, value);
  if (const std::string why = pathDoubt(value); !why.empty()) return cannotTell(keyword, "\"" + value + "\" " + why);
  if (isNullDevice(value)) {
    if (keyword != Keyword::logFile) return cannotTell(keyword, "\"" + value + "\" is the null device, not a directory");
    seen.emplace_back("the null device, for no log");
    return backToDefault(keyword);
  }
  if (isDeviceName(value)) return cannotTell(keyword, "\"" + value + "\" names a device, not a file");
  const bool home = value.front() == '~';
  const std::size_t dollar = value.find('$');
  const bool variable =
      (dollar != std::string::npos && dollar + 1 < value.size() &&
       (isLetter(value[dollar + 1]) || value[dollar + 1] == '{' || value[dollar + 1] == '(' || value[dollar + 1] == '_')) ||
      std::count(value.begin(), value.end(), '%') >= 2;
  if (home || variable)
    return cannotTell(keyword, "\"" + value + "\" holds " + (home ? "\"~\"" : "a variable") +
                                   ", which a run takes as written: no shell or command line puts in its value");
  if (!backslashSeparates && (hasDrive(value) || value.starts_with("\\\\")))
    return cannotTell(keyword, "\"" + value + "\" names a place on a Windows system");
  if (!backslashSeparates && value.find('\\') != std::string::npos) {
    std::replace(value.begin(), value.end(), '\\', '/');
    seen.emplace_back("backslashes for separators");
  }
  return pathStatement(keyword, value);
}

// ---- Numbers of a keyword

Meant readNumber(Keyword keyword, std::string_view value, std::vector<std::string>& seen) {
  const KeywordRow& row = keywordRow(keyword);
  const std::vector<Token> tokens = tokensOf(value);
  const auto undecided = [&](const std::string& why) { return cannotTell(keyword, std::string(row.name) + " " + why); };
  if (tokens.empty()) return undecided("has no number");
  const std::string first = folded(tokens[0].raw);
  LenientNumber number = lenientNumber(first);
  if (!number.found) {
    const auto spelled = numberWord(bareWord(first));
    if (!spelled) return undecided("has no number: \"" + std::string(tokens[0].raw) + "\"");
    number.found = true;
    number.value = *spelled;
    seen.emplace_back("a number in words");
  }
  if (number.fraction) return undecided("takes a whole number, not " + first);
  if (number.end < first.size() && !isLetter(first[number.end]) && first[number.end] != '%')
    return undecided("takes one number, not " + first);
  for (std::size_t i = 1; i < tokens.size(); ++i)
    if (lenientNumber(folded(tokens[i].raw)).found) return undecided("has more than one number");
  if (!number.unit.empty() || tokens.size() > 1) seen.emplace_back("a unit or words after the number");
  if (number.negative) return undecided("has a number below 0");
  if (row.failsClosed && (number.value < static_cast<long>(row.least) || number.value > static_cast<long>(row.most)))
    return undecided("takes a number from " + std::to_string(row.least) + " to " + std::to_string(row.most) +
                     ", and nothing tells what " + std::to_string(number.value) + " would be");
  return numberStatement(keyword, number.value);
}

// ---- A line

bool isSentenceCase(std::string_view word) {
  if (word.size() < 2 || !(word[0] >= 'A' && word[0] <= 'Z')) return false;
  return std::all_of(word.begin() + 1, word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool isLowerWord(std::string_view word) {
  while (!word.empty() && (word.back() == ',' || word.back() == '.' || word.back() == '!' || word.back() == '?' ||
                           word.back() == ':'))
    word.remove_suffix(1);
  return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '\''; });
}

// A word of a sentence or a title, without the marks about it: "(marking", "now):".
std::string_view wordOfProse(std::string_view word) {
  while (!word.empty() && std::string_view("([\"'").find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && std::string_view(")]\"',.:;!?").find(word.back()) != std::string_view::npos)
    word.remove_suffix(1);
  return word;
}

// Words about the file, whatever their first word: "Purge users who never
// called", "Purge rules for the board (marking only for now):", "Purge Rules:".
bool isProse(const std::vector<Token>& tokens) {
  if (tokens.size() < 2 || !isSentenceCase(wordOfProse(tokens[0].raw))) return false;
  std::size_t lower = 0;
  for (auto t = tokens.begin() + 1; t != tokens.end(); ++t) {
    const std::string_view word = wordOfProse(t->raw);
    // "Purge off", "Purge yes please": a setting and its value, not a sentence.
    const bool value = t == tokens.begin() + 1 && (meansOn(word) || meansOff(word));
    if (value || !(isLowerWord(word) || isSentenceCase(word))) return false;
    if (isLowerWord(word)) ++lower;
  }
  const bool title = tokens.back().raw.ends_with(':');
  return title || (tokens.size() >= 3 && (lower + 1 == tokens.size() || tokens.size() >= 4));
}

bool isAllCapitals(std::string_view word) {
  int letters = 0;
  for (const char c : word) {
    if (c >= 'a' && c <= 'z') return false;
    letters += c >= 'A' && c <= 'Z';
  }
  return letters >= 2;
}

// A value that looks like data, not like words of a note.
bool looksLikeData(std::string_view token) {
  const std::string f = folded(token);
  if (std::any_of(f.begin(), f.end(), isDigit)) return true;
  if (f.find('/') != std::string::npos || f.find('\\') != std::string::npos) return true;
  const std::size_t dot = f.find('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < f.size() && isAlnum(f[dot + 1])) return true;
  return meansOn(bareWord(f)) || meansOff(bareWord(f));
}

// The first word of a line, out of brackets, quotes or the marks of a
// command-line option, and what is glued after it.
struct FirstWord {
  std::string_view raw;         // the first token without its opening marks
  std::string opened;           // the marks before it
  bool sawLookAlike = false;    // characters that only look like Latin letters
  std::string word;             // the word itself, folded
  std::string_view glued;       // the value glued after it
  bool gluedSeparator = false;  // "=", ":" or "," between the word and that value
};

FirstWord firstWordOf(std::string_view token) {
  FirstWord first;
  first.raw = token;
  while (!first.raw.empty() && std::string_view("[<{(\"'`*/-$").find(first.raw.front()) != std::string_view::npos) {
    first.opened.push_back(first.raw.front());
    first.raw.remove_prefix(1);
  }
  const std::string f = folded(first.raw, &first.sawLookAlike);
  std::size_t wordLength = 0;
  while (wordLength < f.size() &&
         (isAlnum(f[wordLength]) || ((f[wordLength] == '_' || f[wordLength] == '-' || f[wordLength] == '.') &&
                                     wordLength + 1 < f.size() && isLetter(f[wordLength + 1]))))
    ++wordLength;
  first.word = f.substr(0, wordLength);
  if (first.word.empty()) return first;
  // What is glued after the word: closing marks, then "=" or ":", then a value.
  std::string_view glued = first.raw.substr(rawLength(first.raw, wordLength));
  while (!glued.empty() && std::string_view("]>})\"'`*").find(glued.front()) != std::string_view::npos) glued.remove_prefix(1);
  while (!glued.empty() && (glued.front() == '=' || glued.front() == ':' || glued.front() == ',')) {
    glued.remove_prefix(1);
    first.gluedSeparator = true;
  }
  first.glued = glued;
  return first;
}

// ---- Rewrites

// A piece of a line (up to a carriage return) on its way to the lines its
// writer meant. Each rewrite reads a little more of it; once one has told
// what the piece says, `told` ends the table.
struct MeantText {
  std::string_view written;              // the piece as written
  std::optional<std::string_view> next;  // after a carriage return: a line of its own to a person
  OpenComment& open;                     // a comment over several lines the lines before opened
  bool backslashSeparates = false;
  PersonLine& line;  // what a person reads past; a comment, prose
  std::string shown;    // as an editor shows it
  std::string content;  // without comments
  std::string_view commentAfter;  // in `shown`: a comment after the words, from its mark on
  std::vector<Token> tokens;
  FirstWord first;
  std::string key;  // the first word's letters and digits, upper case
  KeywordMatch match;
  std::string value;  // what follows the keyword
  std::vector<Meant> meant;
  bool told = false;

  MeantText(std::string_view piece, OpenComment& openComment, bool backslashes, PersonLine& person)
      : written(piece), open(openComment), backslashSeparates(backslashes), line(person) {}

  // The value after `words` words: the glued part and the rest of the line.
  std::string valueAfter(std::size_t words) const {
    std::string after = words == 1 ? std::string(first.glued) : std::string();
    if (words < tokens.size()) {
      std::string_view rest = std::string_view(content).substr(tokens[words].offset);
      // "PURGE = YES", "MAXPURGE : 10"
      while (!rest.empty() && (rest.front() == '=' || rest.front() == ':') &&
             (rest.size() == 1 || rest[1] == ' ' || rest[1] == '"')) {
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      }
      if (!after.empty() && !rest.empty()) after += " ";
      after += rest;
    }
    return trimmed(after);
  }
};

// Words of one keyword written apart: "USER PATH", "KEEP NO CALLS"; "NO PURGE".
void matchWrittenApart(const MeantText& in, KeywordMatch& match, std::vector<std::string>& seen) {
  for (std::size_t more = 1; match.keyword == Keyword::none && !match.ambiguous && more <= 2 && more < in.tokens.size();
       ++more) {
    if (!in.first.glued.empty()) break;
    std::string joined = in.key;
    bool words = true;
    for (std::size_t k = 1; k <= more; ++k) {
      const std::string part = folded(in.tokens[k].raw);
      words = words && std::all_of(part.begin(), part.end(), isLetter);
      joined += upper(part);
    }
    if (!words) break;
    if (const Keyword exact = keywordOf(joined); exact != Keyword::none) {
      match.keyword = exact;
      match.words = more + 1;
      seen.emplace_back("a keyword written in " + std::to_string(more + 1) + " words");
    } else if (in.key == "NO" && more == 1) {
      if (const Keyword after = keywordOf(upper(folded(in.tokens[1].raw))); after != Keyword::none) {
        match.keyword = after;
        match.off = true;
        match.words = 2;
      }
    }
  }
}

// A slip across two words first ("KEEP BACKUP 3"), then in the one.
void matchSlip(const MeantText& in, KeywordMatch& match) {
  // What follows matters only to choose among several near keywords.
  const auto pickAfter = [&](const std::vector<Keyword>& near, std::size_t words) {
    return pick(near, near.size() > 1 ? shapeOf(in.valueAfter(words)) : ValueShape::none);
  };
  if (in.tokens.size() > 1 && in.first.glued.empty()) {
    const std::string second = folded(in.tokens[1].raw);
    if (std::all_of(second.begin(), second.end(), isLetter)) {
      const KeywordMatch two = pickAfter(nearKeywords(in.key + upper(second)), 2);
      if (two.keyword != Keyword::none) {
        match = two;
        match.words = 2;
      }
    }
  }
  if (match.keyword == Keyword::none) match = pickAfter(nearKeywords(in.key), 1);
}

// The words in the shape of a rule's terms: "A:50", "c=0", "D90".
std::size_t termsIn(const std::vector<Token>& tokens) {
  return static_cast<std::size_t>(std::count_if(tokens.begin(), tokens.end(), [](const Token& token) {
    const std::string f = upper(folded(token.raw));
    if (f.size() < 2 || (f[0] != 'A' && f[0] != 'C' && f[0] != 'D')) return false;
    return isDigit(f[1]) || (f.size() >= 3 && (f[1] == ':' || f[1] == '=') && isDigit(f[2]));
  }));
}

// An instruction in no keyword of ours: "INCLUDE rules.ctl", "MAXDAYS 365".
void readNoKeyword(MeantText& in) {
  const std::string first(in.first.raw);
  const std::vector<Token> valueTokens = tokensOf(in.value);
  // "Rule 1: A:50 C:0 D:90": a rule, without the word a run reads it by.
  if (termsIn(valueTokens) >= 2) {
    in.meant.push_back(cannotTell(Keyword::deleteRule, "\"" + first + "\" is followed by the terms of a rule"));
    return;
  }
  const bool data = !valueTokens.empty() && looksLikeData(valueTokens[0].raw);
  // "1   10   2   30", a row of the rules table.
  const bool directive =
      data && (in.first.gluedSeparator || isAllCapitals(first) || in.tokens.size() <= 3 || isDigit(first.front()));
  // "SET PURGE=ON", "export PURGE=1": a keyword set as a variable of another language.
  if (const FirstWord second = valueTokens.empty() ? FirstWord{} : firstWordOf(valueTokens[0].raw);
      second.gluedSeparator && keywordOf(keyOf(second.word)) != Keyword::none) {
    if (!meansOff(bareWord(second.glued)))
      in.meant.push_back(cannotTell(keywordOf(keyOf(second.word)),
                                    "\"" + std::string(second.raw) + "\" after \"" + first + "\" cannot be told"));
    return;
  }
  if (directive) {
    in.meant.push_back(cannotTell(Keyword::none, "\"" + first + "\" is followed by a value, as a keyword would be"));
    return;
  }
  // "PURGEALL", "LOGFILES2": a keyword with more letters about it, written as keywords are.
  if (isAllCapitals(first))
    for (const KeywordRow& row : keywordTable)
      if (const std::string_view name = row.name;
          in.key.size() > name.size() && name.size() >= 5 && in.key.find(name) != std::string::npos) {
        in.meant.push_back(cannotTell(row.keyword, "\"" + first + "\" is no keyword, but holds " + std::string(name)));
        return;
      }
}

// Words after a switch that say it is on, and nothing that says otherwise:
// "enable purging"; not "is not enabled".
bool saysNot(std::string_view word) {
  return meansOff(word) || inList(word, {"NOT", "DONT", "UNSET", "INACTIVE", "SKIP", "STOP", "NOPE", "AUS", "NULL",
                                         "DEACTIVATED", "DEAKTIVIERT", "NICHT", "KEIN", "PAS", "DESACTIVE",
                                         "DESACTIVADO", "APAGADO", "NUNCA", "JAMAIS", "TODO", "LATER", "UNUSED", "NIET",
                                         "UITGESCHAKELD", "AVSTANGD", "WYL", "WYLACZONE", "WYLACZONY", "SPENTO",
                                         "DISATTIVATO", "DISABILITATO", "DESLIGADO", "DESATIVADO", "INAKTIV",
                                         "AUSGESCHALTET",
                                         "COMMENTED", "DRY", "TEST", "TESTING"});
}

bool wordsThatTurnOn(const std::vector<Token>& words) {
  bool on = false;
  for (const Token& token : words) {
    const std::string word = bareWord(token.raw);
    if (saysNot(word)) return false;
    on = on || meansOn(word);
  }
  return on;
}

// Verbs of what a purge does to users, and of what users do.
bool dropsUsers(std::string_view word) {
  return inList(word, {"DROP", "DROPPING", "DROPPED", "DELETE", "DELETING", "DELETED", "PURGE", "PURGING", "PURGED",
                       "REMOVE", "REMOVING", "REMOVED", "ERASE", "ERASED", "KILL", "KILLED"});
}
bool callsIn(std::string_view word) {
  return inList(word, {"CALL", "CALLS", "CALLED", "CALLING", "LOGGED", "LOGIN", "LOGON", "VISITED"});
}

// A word of a comment after a switch or a rule that says it is not meant in
// force ("DELETE A:50 C:0 D:90 ; disabled"). A "never" or "not" just before a
// verb of calling is said of the users ("who never called back"); one just
// before a verb of dropping denies what the switch or the rule does ("; mark only, do not drop"), but after KEEPNOCALLS, which
// keeps users, it is what the switch itself says ("; never drop new users").
// Any other word that says not counts among the comment's first three ("; off
// for now", "# TODO: enable") and, further on, a word of a setting's state
// ("# for now this is off").
std::string_view commentSaysNot(std::string_view comment, Keyword keyword) {
  std::vector<std::pair<std::string, std::string_view>> words;  // bare, as written
  for (const Token& token : tokensOf(comment))
    if (std::string word = bareWord(token.raw); !word.empty()) words.emplace_back(std::move(word), token.raw);
  const auto before = [&](std::size_t at, bool (*verb)(std::string_view)) {
    return (at + 1 < words.size() && verb(words[at + 1].first)) || (at + 2 < words.size() && verb(words[at + 2].first));
  };
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at].first;
    if (!saysNot(word) || before(at, callsIn)) continue;
    const bool deniesDropping = before(at, dropsUsers);
    if (deniesDropping && keyword == Keyword::keepNoCalls) continue;
    // After a rule, "no" and "not" are said of its users ("; not staff")
    // unless what follows is the rule's state ("; not used").
    const bool ofUsers = keyword == Keyword::deleteRule && inList(word, {"NO", "NOT", "NEVER", "NONE", "0"}) &&
                         !(at + 1 < words.size() && inList(words[at + 1].first, {"USED", "ACTIVE", "ENABLED", "IN"}));
    if ((at < 3 && !ofUsers) || deniesDropping || inList(word, {"OFF", "DISABLED", "DEACTIVATED", "DEAKTIVIERT"}))
      return words[at].second;
  }
  return {};
}

void readSwitch(MeantText& in) {
  const Keyword keyword = in.match.keyword;
  const std::vector<Token> valueTokens = tokensOf(in.value);
  const std::string said = valueTokens.empty() ? std::string() : bareWord(valueTokens[0].raw);
  const Keyword another = said.empty() ? Keyword::none : keywordOf(upper(said));
  if (const std::string_view comment = commentSaysNot(in.commentAfter, keyword);
      valueTokens.empty() && !comment.empty()) {
    // "PURGE ; off": a person may take ";" for no comment mark.
    in.meant.push_back(cannotTell(keyword, std::string(keywordName(keyword)) + " is followed by a comment that says \"" +
                                               std::string(comment) + "\""));
  } else if (meansOff(said)) {
    in.meant.push_back(backToDefault(keyword));
  } else if (shapeOf(in.value) == ValueShape::terms) {
    in.meant.push_back(cannotTell(keyword, std::string(keywordName(keyword)) + " takes no rule terms"));
  } else if (another != Keyword::none) {
    // "PURGE KEEPNOCALLS": two settings on one line.
    in.meant.push_back(statement(keyword));
    if (keywordRow(another).value == KeywordValue::none)
      in.meant.push_back(statement(another));
    else
      in.meant.push_back(
          cannotTell(another, std::string(keywordName(another)) + " after " + keywordName(keyword) + " on one line"));
  } else if (!valueTokens.empty() && !meansOn(said) && looksLikeData(valueTokens[0].raw)) {
    // "LOGMAX 500": a value for a switch, which takes none.
    in.meant.push_back(cannotTell(keyword, std::string(keywordName(keyword)) + " takes no value: what \"" +
                                               std::string(valueTokens[0].raw) + "\" is for cannot be told"));
  } else if (!valueTokens.empty() && !meansOn(said) && !wordsThatTurnOn(valueTokens)) {
    // "PURGE is off", "PURGE drop them": words a run ignores, and nothing says they mean on.
    in.meant.push_back(cannotTell(keyword, std::string(keywordName(keyword)) + " takes no words: what \"" +
                                               std::string(in.value) + "\" is for cannot be told"));
  } else {
    if (!said.empty() && !meansOn(said)) in.line.seen.emplace_back("words after a switch");
    in.meant.push_back(statement(keyword));
  }
  // {"PURGE": false, "KEEPNOCALLS": true}: another setting further on.
  for (std::size_t k = 1; k < valueTokens.size(); ++k)
    if (const Keyword later = keywordOf(bareWord(valueTokens[k].raw)); later != Keyword::none) {
      in.meant.push_back(
          cannotTell(later, std::string(keywordName(later)) + " after " + keywordName(keyword) + " on one line"));
      break;
    }
}

void readPathValue(MeantText& in) {
  const Keyword keyword = in.match.keyword;
  const std::string said = bareWord(in.value);
  if (meansOff(said) && in.value.size() <= 8) {  // "LOGFILE NONE", "LOGFILE OFF"
    in.meant.push_back(backToDefault(keyword));
    return;
  }
  in.meant.push_back(readPath(keyword, in.value, in.backslashSeparates, in.line.seen));
  in.meant.back().bare = in.value.empty();
}

// What is wrong with the terms of a rule, or nothing.
std::string ruleProblem(const Terms& terms) {
  if (!terms.problem.empty()) return terms.problem;
  std::string missing;
  for (const auto& [slot, letter] : {std::pair{&terms.access, 'A'}, {&terms.calls, 'C'}, {&terms.days, 'D'}})
    if (!*slot) missing += std::string(missing.empty() ? "no " : ", no ") + letter + " term";
  if (!missing.empty()) return missing;
  if (*terms.access <= 0) return "A:" + std::to_string(*terms.access) + " takes nobody";
  if (*terms.days <= 0) return "D:" + std::to_string(*terms.days) + " is no number of days";
  if (*terms.calls < 0) return "C:" + std::to_string(*terms.calls) + " is no number of calls";
  return "";
}

void readRule(MeantText& in) {
  const Terms terms = readTerms(in.value);
  in.line.seen.insert(in.line.seen.end(), terms.seen.begin(), terms.seen.end());
  if (const std::string_view off = commentSaysNot(in.commentAfter, Keyword::deleteRule); !off.empty())
    in.meant.push_back(cannotTell(Keyword::deleteRule, "the rule is followed by a comment that says \"" +
                                                           std::string(off) + "\""));
  else if (const std::string problem = ruleProblem(terms); !problem.empty())
    in.meant.push_back(cannotTell(Keyword::deleteRule, "a rule with " + problem));
  else
    in.meant.push_back(ruleStatement({*terms.access, *terms.calls, *terms.days}));
}

// The rewrites, each a step of the table below.

// A carriage return, or a line or paragraph separator of Unicode, ends a
// line for a person; a run reads on.
constexpr std::string_view lineBreaks[] = {"\r", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xC2\x85"};
// One scan up to the first: a line of many pieces is read in linear time.
void splitAtCarriageReturn(MeantText& m) {
  constexpr std::string_view firstBytes = "\r\xE2\xC2";
  for (std::size_t end = m.written.find_first_of(firstBytes); end != std::string_view::npos;
       end = m.written.find_first_of(firstBytes, end + 1)) {
    const std::string_view rest = m.written.substr(end);
    const auto mark = std::find_if(std::begin(lineBreaks), std::end(lineBreaks),
                                   [&](std::string_view lineBreak) { return rest.starts_with(lineBreak); });
    if (mark == std::end(lineBreaks)) continue;
    m.next = rest.substr(mark->size());
    m.written = m.written.substr(0, end);
    if (mark->size() > 1) m.line.seen.emplace_back("a line separator of Unicode");
    return;
  }
}

void showCharacters(MeantText& m) { m.shown = personText(m.written, m.line.seen); }

// A mark of a list, a table or a quoted mail before a line's words: "-",
// "*", "•", "1.", "a)", ">", "|", "[x]"; not a comment's mark ("--", "#").
bool isListMark(std::string_view token) {
  if (token.size() > 12) return false;  // three characters at most, of at most four bytes each
  // More bytes that begin a character than three: no mark, and most words.
  if (std::count_if(token.begin(), token.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }) > 3)
    return false;
  const std::string f = upper(folded(token));
  if (f == "[X]" || f == "[]" || f == "(X)") return true;
  if (f.size() >= 2 && f.size() <= 3 && (f.back() == '.' || f.back() == ')')) {
    const std::string_view number = std::string_view(f).substr(0, f.size() - 1);
    return std::all_of(number.begin(), number.end(), isDigit) || (number.size() == 1 && isLetter(number[0]));
  }
  if (f.size() > 3 || f.find_first_not_of("-*+>|?") != std::string::npos) return false;
  return token == "*" || lineCommentStyle(token).empty();
}

// "- PURGE", "> DELETE ...", "| PURGE | on |": a keyword in a list, a table or
// a quoted mail may be meant, or only shown.
void keywordAfterListMark(MeantText& m) {
  if (m.open.kind != 0) return;
  // Most lines begin with no mark at all.
  const std::size_t first = m.shown.find_first_not_of(' ');
  if (first == std::string::npos || !isListMark(std::string_view(m.shown).substr(first, m.shown.find(' ', first) - first)))
    return;
  // Three marks at most, then the keyword, or the terms of a rule without it.
  std::vector<Token> tokens = tokensOf(m.shown, 6);
  std::size_t marks = 0;
  while (marks < tokens.size() && marks < 3 && isListMark(tokens[marks].raw)) ++marks;
  if (marks == 0 || marks == tokens.size()) return;
  Keyword keyword = keywordOf(keyOf(firstWordOf(tokens[marks].raw).word));
  const std::string_view mark = tokens[marks - 1].raw;
  tokens.erase(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(marks));
  const bool terms = keyword == Keyword::none && termsIn(tokens) >= 2;
  if (terms) keyword = Keyword::deleteRule;
  if (keyword == Keyword::none) return;
  m.told = true;
  // "| PURGE | no |", "- KEEPNOCALLS: off": left out is what it says.
  const auto value = std::find_if(tokens.begin() + 1, tokens.end(), [](const Token& t) { return !bareWord(t.raw).empty(); });
  if (!terms && value != tokens.end() && meansOff(bareWord(value->raw))) {
    m.meant.push_back(backToDefault(keyword));
    return;
  }
  m.meant.push_back(cannotTell(keyword, std::string(terms ? "the terms of a rule" : keywordName(keyword)) + " after \"" +
                                            std::string(mark) +
                                            "\", a mark of a list, a table or a quoted mail: whether it is meant "
                                            "cannot be told"));
}

// "#|------", "#| Purge rules |", a second line that begins with "#|": a box
// or a margin drawn with "#|" is a comment of its own line, not Lisp's
// comment over several lines.
void boxAfterHash(MeantText& m) {
  const std::size_t at = m.shown.find_first_not_of(' ');
  if (at == std::string::npos || m.shown.compare(at, 2, "#|") != 0) return;
  const bool margin = m.open.kind != 0 && markOf(m.open).start == "#|";
  if (m.open.kind != 0 && !margin) return;
  const std::size_t last = m.shown.find_last_not_of(' ');
  const bool ruled = at + 2 <= last && std::string_view("-=*+#~_").find(m.shown[at + 2]) != std::string_view::npos;
  if (!margin && !ruled && !(last > at + 1 && m.shown[last] == '|')) return;
  m.shown[at + 1] = ' ';
  m.open.kind = 0;
}

void dropComments(MeantText& m) {
  Uncommented read = withoutComments(m.shown, m.open, m.line.seen, m.line.comment);
  m.content = std::move(read.content);
  m.commentAfter = read.afterWords;
}

void splitWords(MeantText& m) {
  m.tokens = tokensOf(m.content);
  m.told = m.tokens.empty();
}

// "[Purge]", "[Purge rules]": an INI file's section, which says nothing itself.
void passSectionHeader(MeantText& m) {
  if (m.tokens.front().raw.starts_with('[') && m.tokens.back().raw.ends_with(']')) m.line.prose = m.told = true;
}

// One element of XML on a line: "<PURGE>on</PURGE>", "<setting name="PURGE" value="on"/>".
struct XmlElement {
  std::string name;
  std::vector<std::string> values;  // of its attributes, in order
  std::string text;                 // between its tags
};

std::optional<XmlElement> xmlElementOf(std::string_view line) {
  line.remove_prefix(std::min(line.size(), line.find_first_not_of(' ')));
  const std::size_t close = line.find('>');
  if (line.size() < 3 || line[0] != '<' || !isLetter(line[1]) || close == std::string_view::npos) return std::nullopt;
  const std::string_view tag = line.substr(1, close - 1);
  XmlElement element;
  element.name = tag.substr(0, tag.find_first_of(" /"));
  for (std::size_t open = tag.find_first_of("\"'"); open != std::string_view::npos;) {
    const std::size_t end = tag.find(tag[open], open + 1);
    if (end == std::string_view::npos) break;
    element.values.emplace_back(tag.substr(open + 1, end - open - 1));
    open = tag.find_first_of("\"'", end + 1);
  }
  const std::string_view after = line.substr(close + 1);
  element.text = trimmed(after.substr(0, after.find('<')));
  return element;
}

// A keyword in an element of XML, its name or an attribute's value. A run
// ignores the line; whether its writer means it or pasted it from another
// program's settings cannot be told, unless it says off, as leaving it out does.
void keywordInXml(MeantText& m) {
  const std::optional<XmlElement> element = xmlElementOf(m.content);
  if (!element) return;
  std::vector<std::string> words = element->values;
  words.insert(words.begin(), element->name);
  words.push_back(element->text);
  const auto named = std::find_if(words.begin(), words.end() - 1,
                                  [](const std::string& word) { return keywordOf(keyOf(word)) != Keyword::none; });
  if (named == words.end() - 1) return;
  const Keyword keyword = keywordOf(keyOf(*named));
  if (std::any_of(words.begin() + 1, words.end(), [](const std::string& word) { return meansOff(bareWord(word)); }))
    m.meant.push_back(backToDefault(keyword));
  else
    m.meant.push_back(cannotTell(
        keyword, std::string(keywordName(keyword)) + " in an element of XML: whether it is meant cannot be told"));
  m.told = true;
}

void passProse(MeantText& m) {
  if (isProse(m.tokens)) m.line.prose = m.told = true;
}

void openFirstWord(MeantText& m) {
  m.first = firstWordOf(m.tokens[0].raw);
  m.key = keyOf(m.first.word);
  m.told = m.first.word.empty();  // marks without a word
}

void keywordAsWritten(MeantText& m) {
  if (const Keyword exact = keywordOf(m.key); exact != Keyword::none) {
    m.match.keyword = exact;
  }
}

void keywordInWords(MeantText& m) { matchWrittenApart(m, m.match, m.line.seen); }

// "NOPURGE"; "NOKEEPNOCALLS" would be one NO too many.
void noBeforeKeyword(MeantText& m) {
  if (m.match.keyword != Keyword::none || m.key.size() <= 2 || !m.key.starts_with("NO")) return;
  if (const Keyword after = keywordOf(m.key.substr(2)); after != Keyword::none && after != Keyword::keepNoCalls) {
    m.match.keyword = after;
    m.match.off = true;
  }
}

void nearMissKeyword(MeantText& m) {
  if (m.match.keyword == Keyword::none) matchSlip(m, m.match);
}

void noBeforeNearMiss(MeantText& m) {
  if (m.match.keyword != Keyword::none || m.match.ambiguous || m.key.size() <= 4 || !m.key.starts_with("NO")) return;
  const KeywordMatch after = pick(nearKeywords(m.key.substr(2)), ValueShape::none);
  if (after.keyword != Keyword::none && after.keyword != Keyword::keepNoCalls) {
    m.match = after;
    m.match.off = true;
  }
}

void keywordWrittenWith(MeantText& m) {
  if (m.match.keyword == Keyword::none) return;
  if (m.first.sawLookAlike) m.line.seen.emplace_back("characters that only look like Latin letters");
  if (!m.first.opened.empty()) m.line.seen.emplace_back("marks around the keyword");
  if (m.first.gluedSeparator) m.line.seen.emplace_back("a value glued to the keyword");
}

void valueAfterKeyword(MeantText& m) {
  m.value = m.valueAfter(m.match.words);
  if (m.match.ambiguous)
    m.meant.push_back(cannotTell(Keyword::none, "\"" + std::string(m.first.raw) + "\" may be " + m.match.candidates));
  else if (m.match.keyword == Keyword::none)
    readNoKeyword(m);
  m.told = m.match.ambiguous || m.match.keyword == Keyword::none;
}

void settingSwitchedOff(MeantText& m) {
  if (!m.match.off) return;
  if (m.match.keyword == Keyword::deleteRule)
    m.meant.push_back(
        cannotTell(Keyword::deleteRule, "\"" + std::string(m.first.raw) + "\": rules cannot be switched off"));
  else
    m.meant.push_back(backToDefault(m.match.keyword));
  m.told = true;
}

// The value of the keyword's own kind; the keyword and the value are read.
template <KeywordValue kind, void (*read)(MeantText&)>
void valueOfKind(MeantText& m) {
  if (keywordRow(m.match.keyword).value != kind) return;
  read(m);
  m.told = true;
}

void readNumberValue(MeantText& m) { m.meant.push_back(readNumber(m.match.keyword, m.value, m.line.seen)); }

struct Rewrite {
  const char* name;
  void (*step)(MeantText&);
};

// In order; each reads past what it accounts for (`seen`), or tells what the
// piece says, or that it cannot be told.
constexpr std::array<Rewrite, 22> rewrites = {{
    {"carriage returns within a line", splitAtCarriageReturn},
    {"characters: look-alikes, blanks, invisible ones, typographic quotes", showCharacters},
    {"a keyword in a list, a table or a quoted mail", keywordAfterListMark},
    {"a box drawn with #|", boxAfterHash},
    {"comments of other languages", dropComments},
    {"words", splitWords},
    {"a keyword in an element of XML", keywordInXml},
    {"a section's header", passSectionHeader},
    {"prose and titles", passProse},
    {"marks around the keyword", openFirstWord},
    {"the keyword as written", keywordAsWritten},
    {"a keyword in two or three words", keywordInWords},
    {"NO before a keyword", noBeforeKeyword},
    {"a near miss of a keyword", nearMissKeyword},
    {"NO before a near miss", noBeforeNearMiss},
    {"what the keyword is written with", keywordWrittenWith},
    {"the value after the keyword", valueAfterKeyword},
    {"a setting switched off", settingSwitchedOff},
    {"values after a switch", valueOfKind<KeywordValue::none, readSwitch>},
    {"paths", valueOfKind<KeywordValue::path, readPathValue>},
    {"number notations", valueOfKind<KeywordValue::number, readNumberValue>},
    {"rule terms", valueOfKind<KeywordValue::rule, readRule>},
}};

// ---- The run's reader, asked what a meant line says

// A statement as the run's own reader read it, as a person's action. Where
// the run's reading cannot hold the value as meant (a path with blanks, a
// term beyond 32767, a number outside the keyword's range), the value stays
// as meant, so that it can be told that no line writes it.
PersonAction heardAction(const LineReading& reading, const ControlFile& soFar, const Meant& meant) {
  const KeywordRow& row = keywordRow(reading.keyword);
  PersonAction action = act(PersonAction::Kind::turnOn, reading.keyword);
  switch (row.value) {
    case KeywordValue::none: break;
    case KeywordValue::path:
      action.kind = PersonAction::Kind::setPath;
      // A run reads the path up to a blank: where that is not the whole path, the path as meant stays.
      action.path = soFar.settings.*row.path.run == meant.path ? soFar.settings.*row.path.run : meant.path;
      action.bare = meant.bare;
      break;
    case KeywordValue::number:
      action.kind = PersonAction::Kind::setNumber;
      action.number = reading.valueRefused ? meant.number : static_cast<long>(soFar.settings.*row.number.run);
      break;
    case KeywordValue::rule: {
      action.kind = PersonAction::Kind::addRule;
      const bool wrapped = std::any_of(reading.terms.begin(), reading.terms.end(),
                                       [](const TermReading& term) { return term.wrapped; });
      if (reading.ruleIndex < 0 || wrapped) {
        action.rule = meant.rule;
      } else {
        const PurgeRule& rule = soFar.rules[static_cast<std::size_t>(reading.ruleIndex)];
        action.rule = {rule.access, rule.calls, rule.days};
      }
      break;
    }
  }
  return action;
}

PersonAction readMeant(const Meant& meant) {
  PersonAction action = act(PersonAction::Kind::undecided, meant.keyword);
  switch (meant.kind) {
    case Meant::Kind::backToDefault: action.kind = PersonAction::Kind::turnOff; break;
    case Meant::Kind::undecided: action.why = meant.why; break;
    case Meant::Kind::statement:
      parseControlText(meant.text, [&](const LineReading& reading, const ControlFile& soFar) {
        if (!reading.laterPiece) action = heardAction(reading, soFar, meant);
      });
      break;
  }
  return action;
}

}  // namespace

PersonLine readPersonLine(std::string_view text, OpenComment& open, bool backslashSeparates) {
  PersonLine line;
  for (std::optional<std::string_view> piece = text; piece;) {
    MeantText m(*piece, open, backslashSeparates, line);
    for (auto step = rewrites.begin(); step != rewrites.end() && !m.told; ++step) step->step(m);
    line.actions.reserve(line.actions.size() + m.meant.size());
    for (const Meant& meant : m.meant) line.actions.push_back(readMeant(meant));
    piece = m.next;
  }
  std::sort(line.seen.begin(), line.seen.end());
  line.seen.erase(std::unique(line.seen.begin(), line.seen.end()), line.seen.end());
  return line;
}

// ---- Meanings

namespace {

// Whether two meanings say the same of one keyword; the rules, in order, for DELETE.
bool sameSetting(const KeywordRow& row, const FileMeaning& a, const FileMeaning& b) {
  if (stopsOn(a, row.keyword) != stopsOn(b, row.keyword)) return false;
  switch (row.value) {
    case KeywordValue::none: return row.flag.meant == nullptr || a.*row.flag.meant == b.*row.flag.meant;
    case KeywordValue::path: return a.*row.path.meant == b.*row.path.meant;
    case KeywordValue::number: return a.*row.number.meant == b.*row.number.meant;
    case KeywordValue::rule: return a.rules == b.rules;
  }
  return true;
}

}  // namespace

// The settings in the table's order, then the rules.
std::vector<Keyword> differingSettings(const FileMeaning& a, const FileMeaning& b) {
  std::vector<Keyword> differ;
  for (const bool rules : {false, true})
    for (const KeywordRow& row : keywordTable)
      if ((row.value == KeywordValue::rule) == rules && !sameSetting(row, a, b)) differ.push_back(row.keyword);
  return differ;
}

std::string ruleText(const MeantRule& rule) {
  return "DELETE A:" + std::to_string(rule.access) + " C:" + std::to_string(rule.calls) +
         " D:" + std::to_string(rule.days);
}

namespace {

std::string rulesText(const std::vector<MeantRule>& rules) {
  std::string text = std::to_string(rules.size()) + (rules.size() == 1 ? " rule" : " rules");
  for (std::size_t i = 0; i < rules.size(); ++i) text += (i ? ", " : ": ") + ruleText(rules[i]);
  return text;
}

// A number that no line can write ("MAXPURGE 0") is said in words.
std::string numberText(const KeywordRow& row, long number) {
  if (number == static_cast<long>(row.number.off) && !inRange(row, number)) return row.words.off;
  return std::string(row.name) + " " + std::to_string(number);
}

}  // namespace

std::string settingText(const FileMeaning& meaning, Keyword keyword) {
  const KeywordRow& row = keywordRow(keyword);
  const std::string name = row.name;
  if (stopsOn(meaning, keyword)) return "a stop with status 9 (" + name + " cannot be read)";
  if (keyword == Keyword::none) return "";
  switch (row.value) {
    case KeywordValue::none: return name + (meaning.*row.flag.meant ? " on" : " off");
    case KeywordValue::path: {
      const std::string& path = meaning.*row.path.meant;
      if (path.empty()) return row.words.off;
      return (row.words.shownAs != nullptr ? row.words.shownAs : name) + " \"" + path + "\"";
    }
    case KeywordValue::number: return numberText(row, meaning.*row.number.meant);
    case KeywordValue::rule: return rulesText(meaning.rules);
  }
  return "";
}

bool stopsOn(const FileMeaning& meaning, Keyword keyword) {
  return std::find(meaning.stops.begin(), meaning.stops.end(), keyword) != meaning.stops.end();
}

namespace {

// A switch turned on or off; any other setting back to what a file without its keyword has.
void turnSetting(const KeywordRow& row, bool on, FileMeaning& meaning) {
  switch (row.value) {
    case KeywordValue::none:
      if (row.flag.meant != nullptr) meaning.*row.flag.meant = on;
      break;
    case KeywordValue::path: (meaning.*row.path.meant).clear(); break;
    case KeywordValue::number: meaning.*row.number.meant = static_cast<long>(row.number.off); break;
    case KeywordValue::rule: break;
  }
}

void applyAction(const PersonAction& action, FileMeaning& meaning) {
  const KeywordRow& row = keywordRow(action.keyword);
  switch (action.kind) {
    case PersonAction::Kind::turnOn: turnSetting(row, true, meaning); break;
    case PersonAction::Kind::turnOff: turnSetting(row, false, meaning); break;
    case PersonAction::Kind::setPath:
      if (row.path.meant != nullptr) meaning.*row.path.meant = action.path;
      break;
    case PersonAction::Kind::setNumber:
      if (row.number.meant != nullptr) meaning.*row.number.meant = action.number;
      break;
    case PersonAction::Kind::addRule: meaning.rules.push_back(action.rule); break;
    case PersonAction::Kind::undecided: break;
  }
}

}  // namespace

void applyPersonLine(const PersonLine& line, FileMeaning& meaning) {
  for (const PersonAction& action : line.actions) {
    // Whatever a line of a safety setting says as meant, it is one a run can apply.
    if (action.kind != PersonAction::Kind::undecided) std::erase(meaning.stops, action.keyword);
    applyAction(action, meaning);
  }
}

namespace {

// Adds one part to a list of parts joined by "; ".
void addPart(std::string& to, const std::string& text) {
  if (text.empty()) return;
  if (!to.empty()) to += "; ";
  to += text;
}

// What switching a setting off says, and how a line could say it.
void wordTurnOff(const KeywordRow& row, PersonWording& wording) {
  const std::string name = row.name;
  addPart(wording.says, row.words.off != nullptr ? row.words.off : name + " off");
  if (row.value == KeywordValue::path) {
    addPart(wording.write, name);
    return;
  }
  if (row.value == KeywordValue::number && inRange(row, static_cast<long>(row.number.off))) {
    addPart(wording.write, name + " " + std::to_string(row.number.off));
    return;
  }
  addPart(wording.cannot, (row.words.noOffLine != nullptr ? row.words.noOffLine : "no line turns " + name + " off") +
                              ": leave out every " + name + " line");
}

void wordSetPath(const PersonAction& action, const KeywordRow& row, PersonWording& wording) {
  const std::string name = row.name;
  if (action.path.empty()) {
    addPart(wording.says, row.words.cleared != nullptr ? row.words.cleared : "");
    addPart(wording.write, name);
    return;
  }
  const bool blank = action.path.find(' ') != std::string::npos;
  addPart(wording.says, name + " " + (blank ? "\"" + action.path + "\"" : action.path));
  if (blank)
    addPart(wording.cannot, "a run reads a path up to the first blank: give it a name without blanks");
  else
    addPart(wording.write, name + " " + action.path);
}

void wordSetNumber(const PersonAction& action, const KeywordRow& row, PersonWording& wording) {
  const std::string name = row.name;
  addPart(wording.says, name + " " + std::to_string(action.number));
  if (action.number < static_cast<long>(row.least) || action.number > static_cast<long>(row.most))
    addPart(wording.cannot, name + " takes a whole number from " + std::to_string(row.least) + " to " +
                                std::to_string(row.most));
  else
    addPart(wording.write, name + " " + std::to_string(action.number));
}

void wordRule(const MeantRule& rule, PersonWording& wording) {
  addPart(wording.says, ruleText(rule));
  if (rule.access > 32767 || rule.calls > 32767 || rule.days > 32767)
    addPart(wording.cannot, "a term of a rule holds a number up to 32767");
  else
    addPart(wording.write, ruleText(rule));
}

void wordAction(const PersonAction& action, PersonWording& wording) {
  const KeywordRow& row = keywordRow(action.keyword);
  const std::string name = row.name;
  switch (action.kind) {
    case PersonAction::Kind::turnOn:
      addPart(wording.says, name);
      addPart(wording.write, name);
      break;
    case PersonAction::Kind::turnOff: wordTurnOff(row, wording); break;
    case PersonAction::Kind::setPath: wordSetPath(action, row, wording); break;
    case PersonAction::Kind::setNumber: wordSetNumber(action, row, wording); break;
    case PersonAction::Kind::addRule: wordRule(action.rule, wording); break;
    case PersonAction::Kind::undecided: addPart(wording.says, "something that cannot be told: " + action.why); break;
  }
}

// Several lines to write are told as lines of their own, one after the other.
void spreadOverLines(std::string& write) {
  const auto lines = static_cast<std::size_t>(std::count(write.begin(), write.end(), ';')) + 1;
  if (lines <= 1 || write.empty()) return;
  std::string each;
  for (std::size_t at = 0; at < write.size(); ++at)
    each += write[at] == ';' ? std::string(", then") : std::string(1, write[at]);
  write = "on lines of their own: " + each;
}

}  // namespace

PersonWording wordingOf(const PersonLine& line) {
  // A line of many pieces is said in a few, as a run's reading of it is.
  constexpr std::size_t actionsWorded = 10;
  PersonWording wording;
  const std::size_t worded = std::min(line.actions.size(), actionsWorded);
  for (std::size_t at = 0; at < worded; ++at) wordAction(line.actions[at], wording);
  if (const std::size_t more = line.actions.size() - worded; more > 0) {
    addPart(wording.says, "and " + std::to_string(more) + " more");
    wording.write.clear();
    addPart(wording.cannot, "it says " + std::to_string(line.actions.size()) +
                                " things on one line: write each on a line of its own");
  }
  spreadOverLines(wording.write);
  if (line.actions.empty()) wording.says = line.prose ? "a note in words" : line.comment ? "a comment" : "nothing";
  return wording;
}

// ---- The reader of the file

PersonReader::PersonReader(Listener listener, bool backslashSeparates)
    : listener_(std::move(listener)), backslashSeparates_(backslashSeparates) {}

void PersonReader::feed(std::string_view bytes) {
  if (decided_) {
    take(bytes);
    return;
  }
  head_.append(bytes);
  if (head_.size() < 512) return;
  decide(head_);
  take(head_);
  head_.clear();
}

void PersonReader::finish() {
  if (!decided_) {
    decide(head_);
    take(head_);
    head_.clear();
  }
  if (!line_.empty() || lineOverflow_) endLine();
}

namespace {

// The UTF-16 unit at `at`.
std::uint32_t unitAt(std::string_view bytes, std::size_t at, bool bigEndian) {
  const std::uint32_t first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
  return bigEndian ? (first << 8 | second) : (second << 8 | first);
}

}  // namespace

// Decides the encoding on the first bytes: UTF-16 by its byte-order mark or
// by the zero byte that every other byte of plain text is in it.
void PersonReader::decide(std::string_view head) {
  decided_ = true;
  const bool markLE = head.starts_with("\xFF\xFE"), markBE = head.starts_with("\xFE\xFF");
  std::size_t le = 0, be = 0, plain = 0;
  for (std::size_t i = 0; i + 1 < head.size() && i < 512; i += 2) {
    const bool zeroLow = head[i] == '\0', zeroHigh = head[i + 1] == '\0';
    le += zeroHigh && !zeroLow;
    be += zeroLow && !zeroHigh;
    plain += !zeroLow && !zeroHigh;
  }
  const std::size_t pairs = le + be + plain;
  if (markLE || markBE || (pairs >= 4 && (le * 10 >= pairs * 9 || be * 10 >= pairs * 9))) {
    facts_.utf16 = true;
    bigEndian_ = markBE || (!markLE && be > le);
    skipMark_ = markLE || markBE;
  }
}

void PersonReader::take(std::string_view bytes) {
  if (skipMark_) {
    bytes.remove_prefix(std::min<std::size_t>(2, bytes.size()));
    skipMark_ = false;
  }
  if (!facts_.utf16) {
    takeDecided(bytes);
    return;
  }
  std::string text;
  pendingUnit_.append(bytes);
  std::size_t i = 0;
  for (; i + 1 < pendingUnit_.size(); i += 2) {
    std::uint32_t unit = unitAt(pendingUnit_, i, bigEndian_);
    if (unit >= 0xD800 && unit < 0xDC00) {
      if (i + 3 >= pendingUnit_.size()) break;  // the other half comes with the next bytes
      const std::uint32_t low = unitAt(pendingUnit_, i + 2, bigEndian_);
      if (low >= 0xDC00 && low < 0xE000) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(text, unit);
  }
  pendingUnit_.erase(0, i);
  takeDecided(text);
}

// Takes the text a line at a time: the bytes up to each line feed at once.
void PersonReader::takeDecided(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view part = bytes.substr(0, end);
    noteFacts(part);
    const std::size_t room = lineLimit - line_.size();
    line_.append(part.substr(0, room));
    lineOverflow_ = lineOverflow_ || part.size() > room;
    if (end == std::string_view::npos) return;
    endLine();
    bytes.remove_prefix(end + 1);
  }
}

// What the bytes of a line (without its line feed) tell of the file.
void PersonReader::noteFacts(std::string_view part) {
  if (!facts_.utf16) facts_.zeroBytes += static_cast<std::uint64_t>(std::count(part.begin(), part.end(), '\0'));
  if (facts_.ctrlZLine == 0) {
    const std::size_t at = part.find(ctrlZ);
    if (at == std::string_view::npos) return;
    facts_.ctrlZLine = lineNumber_;
    part.remove_prefix(at + 1);
  }
  constexpr std::string_view notText("\x1a \t\r\n\0", 6);
  facts_.textAfterCtrlZ = facts_.textAfterCtrlZ || part.find_first_not_of(notText) != std::string_view::npos;
}

void PersonReader::endLine() {
  // A carriage return before more text on the same line ends a line for a person.
  std::string_view text = line_;
  if (text.ends_with('\r')) text.remove_suffix(1);
  // Those before the last character that is neither blank nor one: one scan.
  const std::size_t lastText = text.find_last_not_of(" \t\r");
  const std::string_view split = text.substr(0, lastText == std::string_view::npos ? 0 : lastText);
  if (const auto returns = static_cast<std::uint64_t>(std::count(split.begin(), split.end(), '\r')); returns > 0) {
    facts_.carriageReturnsInLine += returns;
    if (facts_.firstSplitLine == 0) facts_.firstSplitLine = lineNumber_;
  }
  PersonLine line = readPersonLine(text, openComment_, backslashSeparates_);
  line.line = lineNumber_++;
  line_.clear();
  lineOverflow_ = false;
  if (listener_) listener_(std::move(line));
}

}  // namespace zeltran
