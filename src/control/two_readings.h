#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "control/control_check.h"
#include "control/control_text.h"
#include "control/person_reading.h"

namespace zeltran {

struct RunWords;

// The run's reading in the terms a person's reading is said in.
FileMeaning meaningOf(const ControlFile& control);
// The same, into a meaning whose storage is reused.
void takeMeaning(const ControlFile& control, FileMeaning& meaning);

// What the check says: line 0 for the file as a whole.
struct Finding {
  std::size_t line = 0;
  std::string text;
};

struct CheckFindings {
  std::vector<Finding> warnings;  // a run does otherwise than the file seems to say, or nothing tells what it says
  std::vector<Finding> notes;     // odd, but a run does what the file seems to say
  std::uint64_t moreWarnings = 0;  // beyond those kept
  std::uint64_t moreNotes = 0;
};

// Notes on the file's bytes: what they are, as a person's reader found them.
std::vector<std::string> byteNotes(const ByteFacts& facts);

// The check's comparison of two readings of one control file: the run's,
// piece by piece as the run's own reader hands it over, and a person's, of
// the same bytes. Line by line, a line is clean where both come to the same
// settings and rules, and differs where they do not, or where a person
// cannot tell what the line says. For the whole file, a line that differs
// is a warning where the settings in effect or the rules in order differ in
// the end, and a note where a later line makes up for it.
class TwoReadings {
 public:
  // Something for each keyword, none included, in the keywords' order.
  template <class T>
  using PerKeyword = std::array<T, keywordTable.size() + 1>;

  explicit TwoReadings(const CheckContext& context);
  TwoReadings(const TwoReadings&) = delete;
  TwoReadings& operator=(const TwoReadings&) = delete;

  // A piece as the run's reader tells it; gives the piece's account for the listing.
  LineAccount heard(const LineReading& reading, const ControlFile& soFar);
  // The file's bytes, all of them, in the order read; `runEnded` once the
  // text has ended for a run (a Ctrl-Z) and every piece of it was heard, so
  // that the lines after it are judged as they come rather than held.
  void saw(std::string_view bytes, bool runEnded = false);
  // Once the file is read, with the run's reading of it.
  CheckFindings finish(const ControlFile& control);

 private:
  struct RunLine {
    std::size_t line = 0;
    FileMeaning before, after;
    std::vector<std::string> pieces;   // what a run does with each piece (the first few)
    std::vector<std::string> remarks;  // the run's reading as a person may not expect it (the first few)
    bool read = true;                  // false: after the end of the text for a run
    // A line of any length is said in a few pieces and remarks; the rest are counted.
    std::size_t morePieces = 0, moreRemarks = 0;
    bool morePiecesAct = false;  // a piece beyond those kept does more than being ignored
    // Begins the line afresh in the storage it has: nothing said of it yet.
    void restart(std::size_t number, const FileMeaning& state);
  };
  struct Difference {
    std::size_t line = 0;
    std::vector<Keyword> settings;  // deleteRule: the rules; none: nothing can be told
    bool undecided = false;
    std::string text;
  };

  void startRunLine(std::size_t line);
  void endRunLine();
  void dropRunLine();
  const RunLine& unreadLine(std::size_t line, const FileMeaning& state, std::string piece);
  void pair();
  void passUnread();
  void compare(const RunLine& run, const PersonLine& person);
  void differing(const RunLine& run, const PersonLine& person, const std::vector<Keyword>& settings,
                 std::optional<Keyword> undecidedAbout);
  const PersonLine& withBareClearsUndecided(const PersonLine& read);
  std::optional<Keyword> track(const PersonLine& person);
  void agreed(const RunLine& run, const RunWords& words, const PersonLine& person, const PersonWording& wording,
              const std::string& seen);
  std::string instead(const RunLine& run, const PersonLine& person, const PersonWording& wording) const;
  void warn(std::size_t line, std::string text);
  void note(std::size_t line, std::string text);

  CheckContext context_;
  PersonReader person_;
  std::deque<PersonLine> personLines_;
  std::deque<RunLine> runLines_;
  std::size_t passedLine_ = 0;  // the last run line judged without a person's line
  RunLine current_;
  RunLine spare_;          // a line judged, whose storage the next line reuses
  RunLine unread_;         // a line a run does not read as a person does, in storage reused
  FileMeaning meant_;      // the line as a person means it, over the run's reading before it
  PersonLine bareCleared_;  // a person's line with a bare path taken for undecided
  bool started_ = false;
  FileMeaning runState_;     // after the last piece heard
  FileMeaning personState_;  // after the last line a person read
  PerKeyword<std::size_t> unknownSince_{};  // settings a person cannot tell: the line; 0 where it can be told
  PerKeyword<std::size_t> lastPersonSetter_{}, lastRunSetter_{};
  std::vector<Difference> differences_;
  PerKeyword<std::uint64_t> differencesBeyond_{};  // differences not kept, by setting
  CheckFindings findings_;
};

}  // namespace zeltran
