#include "control/two_readings.h"

#include <algorithm>
#include <optional>

namespace zeltran {

namespace {

// Findings kept in full; a control file of any size counts the rest.
constexpr std::size_t findingsKept = 1000;
// A finding's words, at most: a line of 64 KiB quoted whole says no more.
constexpr std::size_t findingLength = 8192;
// The pieces of one line, and the remarks on them, said in full; a line of
// any length counts the rest.
constexpr std::size_t piecesKept = 10;
// The run's lines held for a person's reading of the same line.
constexpr std::size_t runLinesHeld = 256;

bool ignores(const std::string& piece) { return piece.starts_with("ignores") || piece.starts_with("takes the line for"); }

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += between;
    text += part;
  }
  return text;
}

// The text cut to a finding's length, between two characters.
std::string bounded(std::string text) {
  if (text.size() <= findingLength) return text;
  std::size_t cut = findingLength;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + " ...";
}

template <typename Item>
bool contains(const std::vector<Item>& items, const Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

std::size_t slot(Keyword keyword) { return static_cast<std::size_t>(keyword); }

Keyword keywordAt(std::size_t slot) { return static_cast<Keyword>(slot); }

// What a run does with one piece of a line.
std::string pieceText(const LineReading& reading, const ControlFile& soFar) {
  const KeywordRow& row = keywordRow(reading.keyword);
  const std::string name = row.name;
  const RunSettings& s = soFar.settings;
  switch (row.value) {
    case KeywordValue::none: {
      if (reading.keyword != Keyword::none) return "turns " + name + " on";
      std::string_view word = reading.tokens[0];
      if (word.empty()) return "ignores the line";
      if (word.starts_with(byteOrderMark)) {
        const std::string_view behind = keywordBehindByteOrderMark(reading.tokens);
        if (!behind.empty())
          return "ignores the line, as a byte-order mark (from a UTF-8 editor) stands before \"" + std::string(behind) +
                 "\"";
      }
      if (isCommentToken(word)) return "takes the line for a comment";
      return "ignores the line, as \"" + std::string(word) + "\" is no keyword";
    }
    case KeywordValue::path: {
      const std::string& path = s.*row.path.run;
      if (path.empty()) return row.words.clearedRun;
      return "sets " + name + " to " + path +
             (path.find_first_of("\"'") != std::string::npos ? " (the quotes are part of the name)" : "");
    }
    case KeywordValue::number:
      if (reading.valueRefused)
        return row.failsClosed ? "stops with status 9, as it cannot read " + name + "'s number"
                               : "ignores the line, as it reads no number from " + std::to_string(row.least) +
                                     " to " + std::to_string(row.most);
      return "sets " + name + " to " + std::to_string(s.*row.number.run);
    case KeywordValue::rule:
      if (reading.ruleIndex >= 0) {
        const PurgeRule& rule = soFar.rules[static_cast<std::size_t>(reading.ruleIndex)];
        return "reads rule " + std::to_string(reading.ruleIndex + 1) + ", " +
               ruleText({rule.access, rule.calls, rule.days});
      }
      if (reading.twentyFirst) return "ignores the rule, as only 20 rules count";
      return "ignores the rule (" + reading.ignoredBecause + ")";
  }
  return "";
}

bool isSetting(Keyword keyword) {
  return keyword != Keyword::none && keywordRow(keyword).value != KeywordValue::rule;
}

// What to write where nothing a person reads can be written as it stands.
std::string undecidedInstead(Keyword keyword) {
  const KeywordRow& row = keywordRow(keyword);
  switch (row.value) {
    case KeywordValue::none:
      if (keyword == Keyword::none)
        return "write it with the keywords of the manual, or begin it with ; if it is a comment";
      return "write " + std::string(row.name) + " alone to turn it on, or leave it out";
    case KeywordValue::path:
      return "write the path in full as this system names it, without blanks or quotes, or " + std::string(row.name) +
             " alone for " + row.words.cleared;
    case KeywordValue::number:
      return "write " + std::string(row.name) + " and a whole number from " + std::to_string(row.least) + " to " +
             std::to_string(row.most);
    case KeywordValue::rule: return "write the rule as DELETE A:n C:n D:n, with A and D above 0";
  }
  return "";
}

// One keyword's setting as a run ends with it.
void takeSetting(const KeywordRow& row, const RunSettings& settings, FileMeaning& meaning) {
  switch (row.value) {
    case KeywordValue::none: meaning.*row.flag.meant = settings.*row.flag.run; break;
    case KeywordValue::path: meaning.*row.path.meant = settingPath(row, settings); break;
    case KeywordValue::number: meaning.*row.number.meant = static_cast<long>(settings.*row.number.run); break;
    case KeywordValue::rule: break;
  }
}

}  // namespace

void takeMeaning(const ControlFile& control, FileMeaning& meaning) {
  for (const KeywordRow& row : keywordTable) takeSetting(row, control.settings, meaning);
  meaning.stops.clear();
  for (const ControlFile::Unapplied& u : control.unapplied) meaning.stops.push_back(u.keyword);
  meaning.rules.clear();
  for (const PurgeRule& rule : control.rules) meaning.rules.push_back({rule.access, rule.calls, rule.days});
}

FileMeaning meaningOf(const ControlFile& control) {
  FileMeaning meaning;
  meaning.rules.reserve(control.rules.size());
  takeMeaning(control, meaning);
  return meaning;
}

std::vector<std::string> byteNotes(const ByteFacts& facts) {
  std::vector<std::string> notes;
  if (facts.utf16)
    notes.emplace_back(
        "the control file is UTF-16 text: a run reads a zero byte as the end of each line's text, so it sees no "
        "keyword in it; save the file as plain text");
  if (facts.zeroBytes > 0)
    notes.push_back("the control file holds " + std::to_string(facts.zeroBytes) +
                    " zero (NUL) bytes: a run reads a line's text up to the first one");
  if (facts.carriageReturnsInLine > 0)
    notes.push_back(std::to_string(facts.carriageReturnsInLine) +
                    " carriage returns alone stand between the texts of two lines (the first on line " +
                    std::to_string(facts.firstSplitLine) +
                    "), as some editors end lines: a run reads no line end there and takes them as one line; "
                    "save the file with line feeds");
  if (facts.ctrlZLine != 0 && facts.textAfterCtrlZ)
    notes.push_back("a Ctrl-Z on line " + std::to_string(facts.ctrlZLine) +
                    " ends the text for a run: it reads nothing after it");
  return notes;
}

TwoReadings::TwoReadings(const CheckContext& context)
    : context_(context),
      person_([this](PersonLine&& line) { personLines_.push_back(std::move(line)); }, context.backslashSeparates) {}

void TwoReadings::RunLine::restart(std::size_t number, const FileMeaning& state) {
  line = number;
  before = state;
  pieces.clear();
  remarks.clear();
  read = true;
  morePieces = moreRemarks = 0;
  morePiecesAct = false;
}

// A run line begins, in the storage of the last one judged.
void TwoReadings::startRunLine(std::size_t line) {
  started_ = true;
  current_ = std::move(spare_);
  current_.restart(line, runState_);
}

LineAccount TwoReadings::heard(const LineReading& reading, const ControlFile& soFar) {
  if (started_ && reading.line != current_.line) endRunLine();
  if (!started_) startRunLine(reading.line);
  LineAccount account = checkedLine(reading, soFar, context_);
  const bool anotherBoard = reading.keyword == Keyword::userPath && reading.overrides != 0;
  const std::string userPathBefore = anotherBoard ? runState_.userPath : std::string();
  takeMeaning(soFar, runState_);
  current_.after = runState_;
  std::string piece = pieceText(reading, soFar);
  if (current_.pieces.size() < piecesKept) {
    current_.pieces.push_back(std::move(piece));
  } else {
    ++current_.morePieces;
    current_.morePiecesAct = current_.morePiecesAct || !ignores(piece);
  }
  for (const std::string& remark : account.warnings)
    if (current_.remarks.size() < piecesKept)
      current_.remarks.push_back(remark);
    else
      ++current_.moreRemarks;
  for (const std::string& doubt : account.doubts) warn(reading.line, doubt);
  // A rule an earlier one covers, or one pasted twice: a run does what was meant.
  for (const std::string& covered : account.covered) note(reading.line, covered);
  if (anotherBoard && !soFar.settings.userPath.empty() && soFar.settings.userPath != userPathBefore)
    warn(reading.line, "this USERPATH (\"" + soFar.settings.userPath + "\") names another board than the one on line " +
                           std::to_string(reading.overrides) + " (\"" + userPathBefore +
                           "\"): a run works on the last alone; leave out the line that is not meant");
  if (reading.keyword != Keyword::none) lastRunSetter_[slot(reading.keyword)] = reading.line;
  return account;
}

void TwoReadings::endRunLine() {
  if (!started_) return;
  runLines_.push_back(std::move(current_));
  started_ = false;
  pair();
}

void TwoReadings::saw(std::string_view bytes, bool runEnded) {
  person_.feed(bytes);
  pair();
  if (!runEnded) return;
  endRunLine();
  passUnread();
}

// The lines a person reads after the text has ended for a run, once the run's
// lines are all paired.
void TwoReadings::passUnread() {
  if (!runLines_.empty()) return;
  for (; !personLines_.empty(); personLines_.pop_front()) {
    // In UTF-16 text a Ctrl-Z byte can be half of a character that a person sees as a letter ("\x1A\x04" is К).
    const std::size_t ctrlZLine = person_.facts().ctrlZLine;
    compare(unreadLine(personLines_.front().line, runState_,
                       ctrlZLine ? "never reads the line: the Ctrl-Z on line " + std::to_string(ctrlZLine) +
                                       " ends the text for a run"
                                 : "never reads the line: a byte of a UTF-16 character before it is a Ctrl-Z to "
                                   "a run and ends its text"),
            personLines_.front());
  }
}

void TwoReadings::pair() {
  // A person's lines that came after their run lines were judged without them.
  for (; !personLines_.empty() && personLines_.front().line <= passedLine_; personLines_.pop_front()) {
    compare(unreadLine(personLines_.front().line, runState_, "reads the line's bytes as lines of their own, said above"),
            personLines_.front());
  }
  while (!runLines_.empty() && !personLines_.empty()) {
    RunLine& run = runLines_.front();
    PersonLine& person = personLines_.front();
    if (run.line < person.line) {
      compare(run, PersonLine{run.line, {}, {}, false});
      dropRunLine();
    } else if (person.line < run.line) {
      compare(unreadLine(person.line, run.before, "never reads the line"), person);
      personLines_.pop_front();
    } else {
      compare(run, person);
      dropRunLine();
      personLines_.pop_front();
    }
  }
  // Where a person reads far fewer lines than a run (a file that begins in
  // UTF-16 and goes on in plain bytes), no run line waits without limit: the
  // oldest is judged as a line a person does not see.
  while (runLines_.size() > runLinesHeld) {
    passedLine_ = runLines_.front().line;
    compare(runLines_.front(), PersonLine{passedLine_, {}, {}, false});
    dropRunLine();
  }
}

// A line a run does not read as a person does, with the settings it leaves as they were.
const TwoReadings::RunLine& TwoReadings::unreadLine(std::size_t line, const FileMeaning& state, std::string piece) {
  unread_.restart(line, state);
  unread_.after = state;
  unread_.pieces.push_back(std::move(piece));
  unread_.read = false;
  return unread_;
}

// The oldest run line is judged: its storage serves the next.
void TwoReadings::dropRunLine() {
  spare_ = std::move(runLines_.front());
  runLines_.pop_front();
}

void TwoReadings::warn(std::size_t line, std::string text) {
  if (findings_.warnings.size() < findingsKept)
    findings_.warnings.push_back({line, bounded(std::move(text))});
  else
    ++findings_.moreWarnings;
}

void TwoReadings::note(std::size_t line, std::string text) {
  if (findings_.notes.size() < findingsKept)
    findings_.notes.push_back({line, bounded(std::move(text))});
  else
    ++findings_.moreNotes;
}

// A bare LOGFILE or USERPATH after one with a value: turned off on purpose,
// or a template's leftover far down the file. The line itself where it holds none.
const PersonLine& TwoReadings::withBareClearsUndecided(const PersonLine& read) {
  // The path a bare keyword of the action clears, or none.
  const auto cleared = [this](const PersonAction& action) -> const std::string* {
    const KeywordRow& row = keywordRow(action.keyword);
    if (action.kind != PersonAction::Kind::setPath || !action.bare || row.path.meant == nullptr) return nullptr;
    const std::string& before = personState_.*row.path.meant;
    return before.empty() ? nullptr : &before;
  };
  if (std::none_of(read.actions.begin(), read.actions.end(), cleared)) return read;
  bareCleared_ = read;
  for (PersonAction& action : bareCleared_.actions) {
    const std::string* before = cleared(action);
    if (before == nullptr) continue;
    action.kind = PersonAction::Kind::undecided;
    action.why = "a bare " + std::string(keywordName(action.keyword)) + " after the one on line " +
                 std::to_string(lastPersonSetter_[slot(action.keyword)]) + " clears \"" + *before +
                 "\" again, which may be meant or left over";
  }
  return bareCleared_;
}

// Keeps the lines that set each keyword last and those that nobody can tell;
// gives the keyword of the line's last undecided action, if any.
std::optional<Keyword> TwoReadings::track(const PersonLine& person) {
  std::optional<Keyword> undecidedAbout;
  for (const PersonAction& action : person.actions) {
    lastPersonSetter_[slot(action.keyword)] = person.line;
    if (action.kind == PersonAction::Kind::undecided) {
      undecidedAbout = action.keyword;
      unknownSince_[slot(action.keyword)] = person.line;
    } else if (keywordRow(action.keyword).value != KeywordValue::rule) {
      // A rule that cannot be told stays so: no later rule makes up for it.
      unknownSince_[slot(action.keyword)] = 0;
    }
  }
  return undecidedAbout;
}

// What a run does with a line, and how it comes to do it.
struct RunWords {
  std::string text;     // "a run reads rule 2, ... (remarks)"
  std::string remarks;  // the remarks alone
  bool ignored = false;
  std::size_t pieces = 0;
};

namespace {

RunWords runWordsOf(const std::vector<std::string>& pieces, std::size_t morePieces, bool morePiecesAct,
                    const std::vector<std::string>& remarks, std::size_t moreRemarks) {
  RunWords words;
  words.ignored = !morePiecesAct && std::all_of(pieces.begin(), pieces.end(), ignores);
  words.pieces = pieces.size() + morePieces;
  words.remarks = joined(remarks, "; ") +
                  (moreRemarks ? "; and " + std::to_string(moreRemarks) + " more remarks of the kind" : std::string());
  if (words.pieces == 1)
    words.text = "a run " + pieces.front();
  else
    words.text = "a run reads the line in " + std::to_string(words.pieces) +
                 " pieces, each as a line of its own: it " + joined(pieces, ", then ") +
                 (morePieces ? ", and so on for " + std::to_string(morePieces) + " more pieces" : std::string());
  // The remarks on a line that a run ignores say what to write for a keyword; the person's reading says that better.
  if (!remarks.empty() && !words.ignored) words.text += " (" + words.remarks + ")";
  return words;
}

}  // namespace

// Both readings agree: said where a run's way of reading it shows.
void TwoReadings::agreed(const RunLine& run, const RunWords& words, const PersonLine& person,
                         const PersonWording& wording, const std::string& seen) {
  if (run.remarks.empty()) return;
  const std::string pieces = words.pieces > 1 ? " in " + std::to_string(words.pieces) + " pieces" : "";
  if (words.ignored && person.actions.empty())
    note(run.line, "a run ignores the line" + pieces + ", which seems to be " + wording.says + seen);
  else if (words.ignored)
    note(run.line, "a run ignores the line" + pieces + ", and what it seems to say (" + wording.says + ")" + seen +
                       " changes nothing here");
  else
    note(run.line, words.remarks + "; that is what the line seems to say" + seen);
}

// What to write instead of a line that a person reads otherwise than a run.
std::string TwoReadings::instead(const RunLine& run, const PersonLine& person, const PersonWording& wording) const {
  const bool ruleBeyondTwenty =
      std::any_of(person.actions.begin(), person.actions.end(),
                  [](const PersonAction& a) { return a.kind == PersonAction::Kind::addRule; }) &&
      run.before.rules.size() >= maxPurgeRules;
  if (!run.read)
    return person_.facts().ctrlZLine ? "move the Ctrl-Z to the end of the file, or remove it"
                                     : "save the file as plain text";
  if (ruleBeyondTwenty) return "only 20 rules count: join this rule with another, or leave one out";
  if (person.actions.empty()) return "begin the line with ; to make it a comment";
  if (!wording.cannot.empty()) return wording.cannot + (wording.write.empty() ? "" : "; write " + wording.write);
  return "write " + wording.write;
}

void TwoReadings::compare(const RunLine& run, const PersonLine& read) {
  const PersonLine& person = withBareClearsUndecided(read);
  meant_ = run.before;
  applyPersonLine(person, meant_);
  applyPersonLine(person, personState_);
  // More rules than a run holds make the same difference however many: those beyond are not kept.
  if (personState_.rules.size() > maxPurgeRules + 1) personState_.rules.resize(maxPurgeRules + 1);
  const std::optional<Keyword> undecidedAbout = track(person);
  std::vector<Keyword> settings = differingSettings(run.after, meant_);
  if (undecidedAbout && !contains(settings, *undecidedAbout)) settings.push_back(*undecidedAbout);
  // Where nothing more is kept, a line is counted without being said.
  if (!settings.empty() && differences_.size() >= findingsKept) {
    for (const Keyword keyword : settings) ++differencesBeyond_[slot(keyword)];
  } else if (settings.empty() && !run.remarks.empty() && findings_.notes.size() >= findingsKept) {
    ++findings_.moreNotes;  // the one note that agreed() makes
  } else if (!settings.empty() || !run.remarks.empty()) {
    differing(run, person, settings, undecidedAbout);
  }
}

// A line where the readings differ, or where a run's way of reading it shows: said in words.
void TwoReadings::differing(const RunLine& run, const PersonLine& person, const std::vector<Keyword>& settings,
                            std::optional<Keyword> undecidedAbout) {
  const RunWords words = runWordsOf(run.pieces, run.morePieces, run.morePiecesAct, run.remarks, run.moreRemarks);
  const PersonWording wording = wordingOf(person);
  const std::string seen = person.seen.empty() ? "" : " (" + joined(person.seen, ", ") + ")";
  if (settings.empty()) {
    agreed(run, words, person, wording, seen);
    return;
  }
  Difference difference{run.line, settings, undecidedAbout.has_value(), {}};
  if (undecidedAbout) {
    // Each reason once, and no more of them than a run's pieces are said in.
    std::vector<std::string> whys;
    std::size_t moreWhys = 0;
    for (const PersonAction& action : person.actions)
      if (action.kind != PersonAction::Kind::undecided || contains(whys, action.why))
        continue;
      else if (whys.size() < piecesKept)
        whys.push_back(action.why);
      else
        ++moreWhys;
    if (moreWhys > 0) whys.push_back("and " + std::to_string(moreWhys) + " more");
    difference.text = words.text + ", and what the line means cannot be told: " + joined(whys, "; ") + seen + "; " +
                      undecidedInstead(*undecidedAbout);
  } else {
    difference.text = words.text + (person.actions.empty() ? ", but it seems to be " : ", but it seems to say ") +
                      wording.says + seen + "; " + instead(run, person, wording);
  }
  difference.text = bounded(std::move(difference.text));
  differences_.push_back(std::move(difference));
}

CheckFindings TwoReadings::finish(const ControlFile& control) {
  endRunLine();
  person_.finish();
  pair();
  passUnread();
  for (; !runLines_.empty(); runLines_.pop_front())
    compare(runLines_.front(), PersonLine{runLines_.front().line, {}, {}, false});

  const FileMeaning ran = meaningOf(control);
  std::vector<Keyword> differ = differingSettings(ran, personState_);
  for (std::size_t at = 0; at < unknownSince_.size(); ++at)
    if (unknownSince_[at] != 0 && !contains(differ, keywordAt(at))) differ.push_back(keywordAt(at));
  PerKeyword<bool> told{};
  for (const Difference& difference : differences_) {
    bool matters = false;
    std::size_t laterLine = 0;
    Keyword laterSetting = Keyword::none;
    for (const Keyword keyword : difference.settings) {
      const std::size_t personLast = lastPersonSetter_[slot(keyword)], runLast = lastRunSetter_[slot(keyword)];
      if (!contains(differ, keyword)) {
        if (isSetting(keyword) && personLast > difference.line) {
          laterLine = personLast;
          laterSetting = keyword;
        }
        continue;
      }
      if (isSetting(keyword) && !difference.undecided) {
        const bool last = personLast <= difference.line || runLast <= difference.line;
        if (!last) {
          laterLine = std::max(personLast, runLast);
          laterSetting = keyword;
          continue;
        }
      }
      matters = true;
      told[slot(keyword)] = true;
    }
    if (matters)
      warn(difference.line, difference.text);
    else
      note(difference.line, difference.text + "; but " +
                                (laterLine ? "line " + std::to_string(laterLine) + " sets " +
                                                 keywordName(laterSetting) + " again, so "
                                           : "") +
                                "the file as a whole comes to what it seems to say");
  }
  for (std::size_t at = 0; at < differencesBeyond_.size(); ++at)
    if (contains(differ, keywordAt(at))) findings_.moreWarnings += differencesBeyond_[at];
  // Said for the file as a whole where no line has said it.
  for (const Keyword keyword : differ)
    if (!told[slot(keyword)] && keyword != Keyword::none && differencesBeyond_[slot(keyword)] == 0)
      warn(0, "as a whole, a run ends with " + settingText(ran, keyword) + ", but the file seems to say " +
                  settingText(personState_, keyword));
  for (std::string& text : byteNotes(person_.facts())) note(0, std::move(text));
  return std::move(findings_);
}

}  // namespace zeltran
