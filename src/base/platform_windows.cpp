// The platform calls on Windows. No directory lock: the exclusively created
// new file is the lock. Files are named by full path; a file's identity is
// its volume and file index, as the file system gives them.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <utility>

#include "base/platform.h"
#include "base/shown_text.h"

namespace zeltran {

namespace {

std::uint64_t wide(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// FILETIME counts 100 ns from 1601; stamps count nanoseconds from 1970, as
// on POSIX systems, which also keeps them within 64 bits.
std::int64_t nanoseconds(const FILETIME& t) {
  constexpr std::int64_t from1601To1970 = 116444736000000000;
  return (static_cast<std::int64_t>(wide(t.dwHighDateTime, t.dwLowDateTime)) - from1601To1970) * 100;
}

std::optional<FileStamp> stampOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  FileStamp stamp;
  stamp.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  stamp.regular = !stamp.directory && GetFileType(handle) == FILE_TYPE_DISK;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = wide(info.nFileIndexHigh, info.nFileIndexLow);
  stamp.size = wide(info.nFileSizeHigh, info.nFileSizeLow);
  stamp.modified = nanoseconds(info.ftLastWriteTime);
  // The change time moves with a write, new attributes and a rename, as on
  // POSIX systems: it tells when a run renamed a file into place as USER.BB$.
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) && basic.ChangeTime.QuadPart != 0) {
    FILETIME changed;
    changed.dwLowDateTime = basic.ChangeTime.LowPart;
    changed.dwHighDateTime = static_cast<DWORD>(basic.ChangeTime.HighPart);
    stamp.changed = nanoseconds(changed);
  } else {
    stamp.changed = stamp.modified;
  }
  stamp.links = info.nNumberOfLinks;
  stamp.symbolicLink = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return stamp;
}

// Opened for its attributes only, so that nobody else is kept from it.
std::optional<FileStamp> stampOfName(const std::string& path, DWORD flags) {
  const HANDLE handle = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const auto stamp = stampOfHandle(handle);
  CloseHandle(handle);
  return stamp;
}

HANDLE handleOf(std::FILE* file) { return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))); }

// A C stream over a handle that was just opened; the handle goes with it.
FileHandle streamOf(HANDLE handle, int flags, const char* mode) {
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, mode);
  if (!file) _close(fd);
  return FileHandle(file);
}

bool isCharacterDevice(std::FILE* file) { return GetFileType(handleOf(file)) == FILE_TYPE_CHAR; }

}  // namespace

std::optional<FileStamp> stampOf(std::FILE* file) { return stampOfHandle(handleOf(file)); }

std::optional<FileStamp> stampOfPath(const std::string& path) { return stampOfName(path, 0); }

std::optional<FileStamp> entryStampOfPath(const std::string& path) {
  return stampOfName(path, FILE_FLAG_OPEN_REPARSE_POINT);
}

// The replace call gives the new file the old one's access rules at the swap.
std::string copyAccess(std::FILE*, const FileStamp&, std::FILE*) { return ""; }

bool setPermissions(std::FILE*, unsigned) { return true; }

std::string ownerText(const FileStamp&) { return ""; }

// The common reasons in the words the POSIX programs use, so that a line
// reads the same on both systems.
std::string systemReason() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "No such file or directory";
    case ERROR_ACCESS_DENIED: return "Permission denied";
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return "File exists";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "No space left on device";
    case ERROR_SHARING_VIOLATION: return "Device or resource busy";
    default: break;
  }
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, GetLastError(), 0, text,
                 sizeof text, nullptr);
  std::string reason = text;
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) reason.pop_back();
  return reason.empty() ? std::string("error ") + std::to_string(GetLastError()) : reason;
}

bool runsAsRoot() { return false; }

std::string currentDirectory() { return ""; }

std::string accountName(long account) { return std::to_string(account); }

std::string groupName(long group) { return std::to_string(group); }

FileHandle openTextForReading(const std::string& path, std::string& why) {
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) why = systemReason();
  return file;
}

// No account here has root's rights over the others: the path is opened as
// the program finds it.
WalkedPath::~WalkedPath() = default;

bool WalkedPath::walk(const std::string& path, bool, std::string&) {
  path_ = path;
  return true;
}

bool WalkedPath::leadsTo(std::FILE*) const { return true; }

bool WalkedPath::mayChangeNames(long) const { return true; }

// Never asked here; no account's rights are ever taken.
bool WalkedPath::mayUseEnd(long, bool) const { return false; }

// Never called here (no account has root's rights), but kept whole: the
// directory part of the walked path, its separator included.
void BoardDirectory::take(WalkedPath& way) {
  const std::size_t split = way.path_.find_last_of("/\\");
  path_ = split == std::string::npos ? std::string() : way.path_.substr(0, split + 1);
}

namespace {

// The log as a run opens it: a reparse point (a symbolic link) at the name
// as itself, so that it is refused. With no access asked for, nothing is
// written or created, and a device is not set to work.
HANDLE openLog(const std::string& path, DWORD access, DWORD disposition) {
  return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Why an opened log is no file to append to: a device (NUL, CON, COM1), a
// pipe, a directory or a link; empty for a regular file.
std::string notAppendable(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return "it is not a regular file";
  return "";
}

}  // namespace

std::string WalkedPath::refusalToAppend() const {
  const HANDLE handle = openLog(path_, 0, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE)
    return GetLastError() == ERROR_FILE_NOT_FOUND ? std::string() : systemReason();
  std::string why = notAppendable(handle);
  BY_HANDLE_FILE_INFORMATION info{};
  if (why.empty() && GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY))
    why = "Permission denied";
  CloseHandle(handle);
  return why;
}

FileHandle WalkedPath::openForAppending(long, std::string& why, long) const {
  const HANDLE handle = openLog(path_, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
  if (handle == INVALID_HANDLE_VALUE) {
    why = systemReason();
    return nullptr;
  }
  why = notAppendable(handle);
  if (!why.empty()) {
    CloseHandle(handle);
    return nullptr;
  }
  FileHandle file = streamOf(handle, _O_WRONLY | _O_APPEND | _O_TEXT, "a");
  if (!file) why = "no stream for it";
  return file;
}

bool sameDestination(std::FILE* a, std::FILE* b) {
  const auto first = stampOf(a), second = stampOf(b);
  if (first && second) return sameFile(*first, *second);
  return isCharacterDevice(a) && isCharacterDevice(b);  // the console
}

bool isTerminal(std::FILE* file) { return _isatty(_fileno(file)) != 0; }

// The C runtime gives a closed standard stream no descriptor of its own to take.
bool fillClosedStandardStreams() { return true; }

bool syncFile(std::FILE* file) {
  return std::fflush(file) == 0 && !std::ferror(file) && FlushFileBuffers(handleOf(file)) != 0;
}

char nativeSeparator() { return '\\'; }

bool takesSlashOptions() { return true; }

std::optional<std::string> shellQuoted(std::string_view text) {
  for (const char c : text)
    if (isControlByte(c) || c == '"' || c == '%' || c == '$' || c == '`') return std::nullopt;
  return "\"" + std::string(text) + "\"";
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

BoardDirectory::~BoardDirectory() = default;

BoardDirectory::BoardDirectory(BoardDirectory&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)),
      reserved_(std::exchange(other.reserved_, {})) {}

// Handles have no limit here that a run could meet halfway.
bool BoardDirectory::reserveHandles(unsigned) { return true; }
void BoardDirectory::releaseReserved() { reserved_.clear(); }

bool BoardDirectory::open(const std::string& path) {
  path_ = path;
  if (path.empty()) return true;
  const auto stamp = stampOfName(path, 0);
  return stamp && stamp->directory;
}

Lock BoardDirectory::lock() { return Lock::unavailable; }

std::optional<FileStamp> BoardDirectory::stamp(const char* name) const { return stampOfName(path_ + name, 0); }

std::optional<FileStamp> BoardDirectory::entryStamp(const char* name) const {
  return stampOfName(path_ + name, FILE_FLAG_OPEN_REPARSE_POINT);
}

// Others may rename and replace the names of a file that a run reads: the
// swap gives the user file another name while the run still holds it.
FileHandle BoardDirectory::openForReading(const char* name) const {
  const HANDLE handle =
      CreateFileA((path_ + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return streamOf(handle, _O_RDONLY | _O_BINARY, "rb");
}

FileHandle BoardDirectory::createNew(const char* name, bool& existed, bool& locked) const {
  // Others may read it, but nobody may write, delete or rename it while it
  // is open: the open handle is its lock.
  locked = true;
  const HANDLE handle = CreateFileA((path_ + name).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    existed = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return nullptr;
  }
  existed = false;
  return streamOf(handle, _O_WRONLY | _O_BINARY, "wb");
}

// A console's Ctrl-C ends the program where it is; the new file stays
// locked by its handle until then, and the next run clears it.
void disarmRemovalOnInterrupt() {}

namespace {

// The console's control events come on a thread of their own: while a hold
// lives, the first one is kept for the holder, and the others wait.
std::atomic<int> holds{0};
std::atomic<int> heldEvent{static_cast<int>(HeldSignal::none)};

HeldSignal heldSignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: return HeldSignal::interrupt;
    case CTRL_CLOSE_EVENT: return HeldSignal::hangup;
    default: return HeldSignal::termination;
  }
}

// Ctrl-C and Ctrl-Break wait for the holder; a closed console, a logoff or
// a shutdown ends the process when this returns, so it returns only once
// the hold is over (the system ends it anyway after its own time).
BOOL WINAPI onControlEvent(DWORD event) {
  if (holds.load() == 0) return FALSE;
  int none = static_cast<int>(HeldSignal::none);
  heldEvent.compare_exchange_strong(none, static_cast<int>(heldSignalOf(event)));
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  while (holds.load() != 0) Sleep(10);
  return TRUE;
}

}  // namespace

void endAsSignalled(HeldSignal) {
  // What a console program that Ctrl-C ended exits with.
  ExitProcess(0xC000013AU);
}

InterruptsHeld::InterruptsHeld() {
  static const bool installed = SetConsoleCtrlHandler(onControlEvent, TRUE) != 0;
  (void)installed;
  ++holds;
}

// An event that nobody took ends the program now, as it would have at once.
InterruptsHeld::~InterruptsHeld() {
  if (--holds == 0) {
    const auto left = static_cast<HeldSignal>(heldEvent.exchange(static_cast<int>(HeldSignal::none)));
    if (left != HeldSignal::none) endAsSignalled(left);
  }
}

HeldSignal InterruptsHeld::take() {
  return static_cast<HeldSignal>(heldEvent.exchange(static_cast<int>(HeldSignal::none)));
}

Leftover BoardDirectory::judgeLeftover(const char* name, bool clear) const {
  const auto found = entryStamp(name);
  if (found && found->directory) return Leftover::stuck;
  // A live run's handle denies deleting, and opening it alone; a dead run holds no handle.
  const std::string path = path_ + name;
  if (!clear) {
    const HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() == ERROR_FILE_NOT_FOUND) return Leftover::removed;
  } else if (DeleteFileA(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) {
    return Leftover::removed;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION ? Leftover::alive : Leftover::unknown;
}

FileHandle BoardDirectory::createPlain(const char* name) const {
  const HANDLE handle = CreateFileA((path_ + name).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  return streamOf(handle, _O_WRONLY | _O_BINARY, "wb");
}

bool BoardDirectory::names(const char* name, const FileStamp& file) const {
  const auto found = entryStamp(name);
  return found && sameFile(*found, file);
}

bool BoardDirectory::remove(const char* name) const {
  return DeleteFileA((path_ + name).c_str()) != 0 || GetLastError() == ERROR_FILE_NOT_FOUND;
}

// Marked for deletion through the run's own handle: whatever took the name
// meanwhile stays.
void BoardDirectory::removeOwn(const char* name, FileHandle& file, const FileStamp& stamp) const {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  const bool marked = file && SetFileInformationByHandle(handleOf(file.get()), FileDispositionInfo, &disposition,
                                                         sizeof disposition) != 0;
  file.reset();
  if (!marked && names(name, stamp)) remove(name);
}

Linked BoardDirectory::link(const char* name, const char* newName) const {
  if (CreateHardLinkA((path_ + newName).c_str(), (path_ + name).c_str(), nullptr)) return Linked::yes;
  // FAT has no hard links: copy instead.
  return GetLastError() == ERROR_ALREADY_EXISTS ? Linked::failed : Linked::unsupported;
}

bool BoardDirectory::rename(const char* from, const char* to) const {
  return MoveFileExA((path_ + from).c_str(), (path_ + to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// The new file must be closed before another name can be given to it; the
// replace call keeps the old file's attributes and access rules on it.
bool BoardDirectory::replace(const char* from, const char* to, FileHandle& newFile, FileHandle& oldFile) const {
  newFile.reset();
  oldFile.reset();
  if (ReplaceFileA((path_ + to).c_str(), (path_ + from).c_str(), nullptr, REPLACEFILE_WRITE_THROUGH, nullptr, nullptr))
    return true;
  // Where the replace call cannot work (a file system without attributes to
  // carry), the plain rename, as long as the new file still has its name.
  return GetFileAttributesA((path_ + from).c_str()) != INVALID_FILE_ATTRIBUTES && rename(from, to);
}

// Renames are written through; there is no directory to flush.
bool BoardDirectory::sync() const { return true; }

bool BoardDirectory::foldsCase(const char*) const { return true; }

std::vector<std::string> BoardDirectory::namesStartingWith(const std::string& prefix) const {
  // Found without what comes before the name ("c:"): given back with it, as the other calls take names.
  const std::string head = prefix.substr(0, prefix.find_last_of(":\\/") + 1);
  std::vector<std::string> found;
  WIN32_FIND_DATAA entry{};
  const HANDLE search = FindFirstFileA((path_ + prefix + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    if (std::string_view(entry.cFileName).starts_with(prefix.substr(head.size())))
      found.push_back(head + entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return found;
}

}  // namespace zeltran
