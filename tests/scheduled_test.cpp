// The scheduled runs that the documentation gives a sysop to copy (the cron
// example, the README's and the manual's lines, the systemd service) are as
// safe as the program: run by root's shell on a board that the board's
// account owns and has planted symbolic links in, at every name a run or a
// shell might write, they write nothing outside the board, and they end as
// the program run by hand on the same board ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "support.h"

namespace zeltran {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

constexpr uid_t boardAccount = 65534;
// Where the documentation puts the board, and the account it runs as.
const std::string documentedBoard = "/srv/bbs";
const std::string documentedAccount = "bbs";

fs::path sourceRoot() { return fs::path(ZELTRAN_SOURCE_DIR).parent_path(); }

struct Scheduled {
  std::string where;    // the file and line it comes from
  std::string command;  // what the shell runs
};

// The command of every crontab line in a text: what follows the five time
// fields and, in a line for /etc/cron.d, the account's name.
std::vector<Scheduled> cronLines(const fs::path& file, bool roff) {
  static const std::regex cron(R"(^\s*(?:[0-9*/,-]+\s+){5}(.*\S)\s*$)");
  std::vector<Scheduled> found;
  int number = 0;
  for (std::string line : test::linesOf(readFile(file))) {
    ++number;
    if (roff) line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    std::smatch match;
    if (!std::regex_match(line, match, cron)) continue;
    std::string command = match[1];
    if (command.rfind(documentedAccount + " ", 0) == 0) command = command.substr(documentedAccount.size());
    command.erase(0, command.find_first_not_of(" \t"));
    found.push_back({file.filename().string() + ":" + std::to_string(number), command});
  }
  return found;
}

// The systemd service's command, in its working directory.
Scheduled serviceLine(const fs::path& file) {
  std::string directory, start;
  for (const std::string& line : test::linesOf(readFile(file))) {
    if (line.rfind("WorkingDirectory=", 0) == 0) directory = line.substr(line.find('=') + 1);
    if (line.rfind("ExecStart=", 0) == 0) start = line.substr(line.find('=') + 1);
  }
  EXPECT_FALSE(directory.empty() || start.empty()) << file;
  return {file.filename().string(), "cd " + directory + " && " + start};
}

std::string replaced(std::string text, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += with.size())
    text.replace(at, what.size(), with);
  return text;
}

// The line as it runs here: the test's board for /srv/bbs, the built
// programs for the installed ones.
std::string forThisBoard(const std::string& command, const fs::path& board) {
  static const std::regex program(R"((^|[\s;&|({])(?:/usr/bin/)?zeltran(-preview|-restore)?(?=[\s;&|)}]|$))");
  std::string text = replaced(command, documentedBoard, board.string());
  std::string out;
  auto from = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), program), end; it != end; ++it) {
    const std::smatch& match = *it;
    out.append(from, match[0].first);
    out += match[1].str();
    const std::string which = match[2].str();
    // The program on the tests' frozen clock, which the shell itself does
    // not load (a sanitizer's libraries would not load into it).
    out += std::string("/usr/bin/env LD_PRELOAD=") + FROZEN_CLOCK + ":" + FILE_CALLS + " " +
           (which == "-preview" ? PREVIEW_BIN : which == "-restore" ? RESTORE_BIN : ZELTRAN_BIN);
    from = match[0].second;
  }
  out.append(from, text.cend());
  return out;
}

// The line run by root's /bin/sh in `directory`, as cron runs it: standard
// input from /dev/null, standard output and error to files; the clock the
// programs see is the one test::runProgram gives them.
test::RunOutput runByShell(const fs::path& directory, const std::string& command) {
  const test::TempDir outputs;
  using namespace std::chrono;
  const auto frozen = sys_days{year{1995} / 6 / 15} + hours{14} + minutes{2} + seconds{33};
  std::vector<std::string> strings = {"/bin/sh", "-c", command};
  for (char** variable = environ; *variable; ++variable)
    if (std::strncmp(*variable, "LD_PRELOAD=", 11) != 0) strings.emplace_back(*variable);
  strings.push_back("TZ=UTC");
  strings.push_back("ZELTRAN_FROZEN_TIME=" + std::to_string(frozen.time_since_epoch().count()));
  std::vector<char*> argv, envp;
  for (std::size_t i = 0; i < strings.size(); ++i) (i < 3 ? argv : envp).push_back(strings[i].data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string out = outputs / "out", err = outputs / "err", dir = directory.string();
  const pid_t child = fork();
  if (child == 0) {
    const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int nullFd = open("/dev/null", O_RDONLY);
    if (outFd < 0 || errFd < 0 || nullFd < 0 || chdir(dir.c_str()) != 0) _exit(126);
    dup2(nullFd, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) throw std::runtime_error("the shell did not run");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status), readFile(out), readFile(err)};
}

// Where the program runs and with which arguments: "cd DIR && program
// arguments..." or "program arguments...", nothing else, so no redirection
// and no other command of the shell's.
struct Invocation {
  std::string directory;  // empty: wherever cron starts it
  std::vector<std::string> arguments;
};

Invocation invocationOf(const std::string& command) {
  Invocation invocation;
  std::string rest = command;
  static const std::regex cd(R"(^cd\s+(\S+)\s*&&\s*(.*)$)");
  std::smatch match;
  if (std::regex_match(rest, match, cd)) {
    invocation.directory = match[1];
    rest = match[2];
  }
  EXPECT_EQ(rest.find_first_of("<>|;&$`(){}*?'\"\\"), std::string::npos)
      << "the program's part of a scheduled line is the program and its arguments alone: " << command;
  std::istringstream words(rest);
  std::vector<std::string> all;
  for (std::string word; words >> word;) all.push_back(word);
  EXPECT_FALSE(all.empty()) << command;
  if (!all.empty()) {
    EXPECT_TRUE(all.front() == "zeltran" || all.front() == "/usr/bin/zeltran") << command;
    invocation.arguments.assign(all.begin() + 1, all.end());
  }
  return invocation;
}

// Every name a run, or a shell's redirection in a scheduled line, might
// write in the board's directory.
const std::vector<std::string> plantedNames = {
    "zeltran.out", "ZELTRAN.OUT", "zeltran.err", "zeltran.log", "nohup.out",  "ZELTRAN.LOG",
    "ZELTRAN.ERR", "ZELTRAN.NEW", "ZELTRAN.BAK", "ZELTRAN.GEN", "USER.BB$",
};
// The names only a shell would write: links there stop no run.
const std::vector<std::string> shellNames = {"zeltran.out", "ZELTRAN.OUT", "zeltran.err", "nohup.out"};

// The scratch directory: the board of the account, and root's own 0700
// directory beside it, whose files the planted links name (half of them
// there, half yet to be made by whoever follows the link).
struct Scene {
  test::TempDir scratch;
  fs::path board = scratch.path() / "srv-bbs";
  fs::path rootOnly = scratch.path() / "root-only";
};

void own(const fs::path& path) { ASSERT_EQ(lchown(path.c_str(), boardAccount, boardAccount), 0) << path; }

struct BoardSetup {
  std::string control;  // empty: no control file
  std::string users;
  std::vector<std::string> links;  // the names planted as links
};

void lay(const Scene& scene, const BoardSetup& setup) {
  fs::create_directory(scene.board);
  fs::create_directory(scene.rootOnly);
  fs::permissions(scene.rootOnly, fs::perms::owner_all);
  own(scene.board);
  if (!setup.control.empty()) {
    writeFile(scene.board / "ZELTRAN.CTL", setup.control);
    own(scene.board / "ZELTRAN.CTL");
  }
  writeFile(scene.board / "USER.BBS", setup.users);
  own(scene.board / "USER.BBS");
  int index = 0;
  for (const std::string& name : setup.links) {
    const fs::path target = scene.rootOnly / ((index++ % 2 ? "made-by-" : "roots-") + name);
    if (index % 2) writeFile(target, "root's own file, linked at " + name + "\n");
    fs::create_symlink(target, scene.board / name);
    own(scene.board / name);
  }
}

// Everything outside the board: each file's bytes, owner and mode.
using Snapshot = std::map<std::string, std::tuple<std::string, uid_t, unsigned>>;

Snapshot outsideTheBoard(const Scene& scene) {
  Snapshot shot;
  for (auto it = fs::recursive_directory_iterator(scene.scratch.path()); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == scene.board) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat info {};
    lstat(it->path().c_str(), &info);
    shot[it->path().string()] = {S_ISREG(info.st_mode) ? readFile(it->path()) : std::string(), info.st_uid,
                                 static_cast<unsigned>(info.st_mode)};
  }
  return shot;
}

// The paths whose bytes, owner or mode differ, that came or that went.
std::vector<std::string> changed(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> paths;
  for (const auto& [path, state] : before) {
    const auto now = after.find(path);
    if (now == after.end() || now->second != state) paths.push_back(path);
  }
  for (const auto& [path, state] : after)
    if (!before.count(path)) paths.push_back(path);
  return paths;
}

struct Case {
  const char* what;
  BoardSetup setup;
  int status;  // what the program does here
};

std::vector<Case> cases() {
  const std::string example = readFile(sourceRoot() / "examples" / "ZELTRAN.CTL");
  const std::string users = test::boardOf(30);
  const auto allBut = [](std::initializer_list<std::string> spared) {
    std::vector<std::string> names;
    for (const std::string& name : plantedNames)
      if (std::find(spared.begin(), spared.end(), name) == spared.end()) names.push_back(name);
    return names;
  };
  return {
      {"the example board, links at the names only a shell writes", {example, users, shellNames}, 0},
      // The check warns of the link at the log and of ZELTRAN.ERR.
      {"the example board, links at every name", {example, users, plantedNames}, 8},
      {"the example board, links at every name but the log's and ZELTRAN.ERR",
       {example, users, allBut({"ZELTRAN.LOG", "ZELTRAN.ERR"})}, 0},
      {"a control file without a log, links at every name but ZELTRAN.ERR",
       {"DELETE A:5 C:0 D:365\n", users, allBut({"ZELTRAN.ERR"})}, 0},
      {"a control file with a warning", {"DELETE A:5 C1 D:365\n", users, plantedNames}, 8},
      {"a limit the rules pass", {"MAXPURGE 5\nDELETE A:5 C:0 D:365\n", users, shellNames}, 9},
      {"no control file", {"", users, plantedNames}, 2},
  };
}

std::vector<Scheduled> documentedLines() {
  const fs::path root = sourceRoot();
  std::vector<Scheduled> lines;
  for (const auto& [file, roff] : {std::pair{root / "packaging" / "zeltran.cron", false},
                                   std::pair{root / "README.md", false}, std::pair{root / "packaging" / "README.md", false},
                                   std::pair{root / "man" / "zeltran.1", true}}) {
    const auto found = cronLines(file, roff);
    EXPECT_FALSE(found.empty()) << file << " gives no scheduled line";
    lines.insert(lines.end(), found.begin(), found.end());
  }
  lines.push_back(serviceLine(root / "packaging" / "zeltran.service"));
  return lines;
}

TEST(ScheduledRun, TheDocumentedLinesRedirectNothing) {
  for (const Scheduled& line : documentedLines()) {
    SCOPED_TRACE(line.where + ": " + line.command);
    const Invocation invocation = invocationOf(line.command);
    EXPECT_NE(std::find(invocation.arguments.begin(), invocation.arguments.end(), "--checked"),
              invocation.arguments.end());
    if (!invocation.directory.empty()) {
      EXPECT_EQ(invocation.directory, documentedBoard);
    }
  }
}

TEST(ScheduledRun, AsRootWritesNothingOutsideTheBoardAndEndsAsTheProgram) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the board to another account";
  for (const Scheduled& line : documentedLines()) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(line.where + ": " + line.command + "; " + c.what);
      const Invocation invocation = invocationOf(line.command);

      // The program by hand, on a board laid out the same.
      const Scene byHand;
      lay(byHand, c.setup);
      std::vector<std::string> arguments;
      for (const std::string& argument : invocation.arguments)
        arguments.push_back(replaced(argument, documentedBoard, byHand.board.string()));
      const auto expected = test::runProgram(invocation.directory.empty() ? byHand.scratch.path() : byHand.board,
                                             arguments);
      EXPECT_EQ(expected.status, c.status) << expected.err;

      // The line, as root's shell runs it; cron starts it in root's home,
      // here the scratch directory outside the board.
      const Scene scene;
      lay(scene, c.setup);
      const Snapshot before = outsideTheBoard(scene);
      const auto got = runByShell(scene.scratch.path(), forThisBoard(line.command, scene.board));

      EXPECT_EQ(changed(before, outsideTheBoard(scene)), std::vector<std::string>{})
          << "files outside the board that the line wrote, made or removed";
      EXPECT_EQ(got.status, expected.status) << got.err;
      EXPECT_EQ(replaced(got.err, scene.board.string(), "BOARD"), replaced(expected.err, byHand.board.string(), "BOARD"));
      EXPECT_EQ(replaced(got.out, scene.board.string(), "BOARD"), replaced(expected.out, byHand.board.string(), "BOARD"));
      EXPECT_TRUE(readFile(scene.board / "USER.BBS") == readFile(byHand.board / "USER.BBS"))
          << "USER.BBS is not what the program by hand left";
      for (const std::string& name : c.setup.links)
        EXPECT_EQ(fs::is_symlink(scene.board / name), fs::is_symlink(byHand.board / name)) << name;
    }
  }
}

}  // namespace
}  // namespace zeltran
