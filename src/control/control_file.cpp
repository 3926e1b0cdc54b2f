#include "control/control_file.h"

#include <array>
#include <cstdio>
#include <optional>

#include "base/fatal.h"
#include "base/platform.h"

namespace zeltran {

namespace {

// Read in pieces: memory stays the same for a control file of any size. A
// read error is fatal 2: a partly read control file must never steer a run.
// Where the text ends for a run (a Ctrl-Z), the listener is told of its last
// line at once, so that `seen`, which goes on to the end of the file, knows
// the run's reading is complete.
ControlFile readControlStream(std::FILE* file, const std::string& controlPath, const LineListener& listener,
                              const BytesSeen& seen) {
  ControlTextReader reader(listener);
  std::optional<ControlFile> ended;  // the run's reading, once its text has ended
  std::array<char, 4096> chunk;
  std::size_t got;
  while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    if (!ended && !reader.feed(std::string_view(chunk.data(), got))) {
      if (!seen) return reader.finish();
      ended = reader.finish();
    }
    if (seen) seen(std::string_view(chunk.data(), got), ended.has_value());
  }
  if (!ended && std::ferror(file))
    fatalExit(FatalCode::noControlFile, "cannot read the control file " + controlPath + ": " + systemReason());
  return ended ? std::move(*ended) : reader.finish();
}

}  // namespace

ControlFile readControlText(const std::string& controlPath, const LineListener& listener, const BytesSeen& seen) {
  std::string why;
  const FileHandle file = openTextForReading(controlPath, why);
  if (!file) fatalExit(FatalCode::noControlFile, "cannot open the control file " + controlPath + ": " + why);
  return readControlStream(file.get(), controlPath, listener, seen);
}

ControlFile readControlFile(const std::string& controlPath) {
  ControlFile control = readControlText(controlPath, {});
  if (control.rules.empty())
    fatalExit(FatalCode::noPurgeRules, "the control file " + controlPath +
                                           " holds no valid DELETE line; zeltran-preview --check shows how each line "
                                           "reads");
  return control;
}

}  // namespace zeltran
