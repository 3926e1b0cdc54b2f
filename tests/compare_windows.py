#!/usr/bin/env python3
"""Runs the Linux and the Windows programs (under Wine) on the same boards and
fails unless they agree: exit status, USER.BBS and USER.BB$ byte for byte,
console and log text once CR LF is read as LF and the log's time stamps are
masked.

    tests/compare_windows.py LINUX-BUILD WINDOWS-BUILD [--boards N]

The boards: the example board, N random boards from mkusers under control
files that cycle through marking, PURGE, CHKFIRST, KEEPNOCALLS and logs with
LOGCRITERIA and LOGMAX, a user path written the Windows way, a stopped run's
new file, the fatal statuses 1, 2, 3, 4, 5 and 7, a --quiet and a --totals
run, three restores, a restore by user with its log line, the help of
every program asked with -? (shown with /quiet for --quiet on Windows) and
every option in its / form on Windows (/quiet runs as --quiet). Then, on Windows alone, a run beside a live
run: status 4 and USER.BBS untouched, and the live run completes; logs that
the Windows run refuses (NUL, CON, COM1, /dev/null): the check warns of
status 7 where the run stops with it, and passes a plain file; and /?, /h
/H and /help show the help of every program, and a /word that is no
option of the program is fatal 1, told in one line; and the command that
--find suggests, read as cmd.exe passes it, brings back a user whose name
holds shell characters and one whose name holds a control byte.
"""

import argparse
import concurrent.futures
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
WINE_ENV = {**os.environ, "WINEDEBUG": "-all"}


def masked(text, windows):
    """Console or log text with Windows line ends read as Unix ones and the
    clock's readings hidden: the two runs do not start in the same second.
    (A Linux console has CR LF of its own: the progress line's CR before the
    closing lines' line feeds.)"""
    if windows:
        text = text.replace(b"\r\n", b"\n")
    text = re.sub(rb"\+ \d\d \w\w\w \d\d:\d\d:\d\d ZEL", b"+ (time) ZEL", text)
    text = re.sub(rb"(?m)^\(\d{4} \w\w\w \d\d  \d\d:\d\d:\d\d\) ", b"(time) ", text)
    return re.sub(rb"(Program (started|finished):  )[^)]*\)", rb"\1(time))", text)


class Board:
    """Two copies of one board directory, one for each program."""

    def __init__(self, scratch, name, files):
        self.dirs = {}
        for side in ("linux", "windows"):
            path = scratch / name / side
            path.mkdir(parents=True)
            for file, content in files.items():
                target = path / file
                target.parent.mkdir(parents=True, exist_ok=True)
                if content is None:
                    target.mkdir(exist_ok=True)
                else:
                    target.write_bytes(content(side, path) if callable(content) else content)
            self.dirs[side] = path


def run(command, cwd, env=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, env=env, timeout=120)
    return done.returncode, done.stdout, done.stderr


# Every option of the three programs, as the help shows them with "--".
OPTION_WORDS = rb"quiet|totals|checked|csv|check|list|to|users|name|record|replace-new|find|help|version"


def slash_help(text):
    """A help text with its options as Windows shows them: /quiet for --quiet."""
    text = re.sub(rb"(^|(?<=[ \[(|\n]))--(" + OPTION_WORDS + rb")(?![a-z])(  )?",
                  lambda m: b"/" + m[2] + (b"   " if m[3] else b""), text)
    return text.replace(b"./--", b".\\--")


def compare(name, board, linux_args, windows_args, programs, files_in="", program="zeltran", help_text=False):
    linux_dir, windows_dir = board.dirs["linux"], board.dirs["windows"]
    linux_program = programs["linux"].parent / program
    windows_program = programs["windows"].parent / (program + ".exe")
    linux = run([linux_program, *linux_args], linux_dir)
    windows = run(["wine", windows_program, *windows_args], windows_dir, WINE_ENV)
    # Every run prints its banner; a restore prints its result or its own error line.
    if not windows[1] and not windows[2].startswith(program.encode() + b":"):  # Wine itself did not start it
        print(f"note {name}: Wine did not start the program (status {windows[0]}); once more")
        windows = run(["wine", windows_program, *windows_args], windows_dir, WINE_ENV)
    problems = []
    if linux[0] != windows[0]:
        problems.append(f"status {linux[0]} on Linux, {windows[0]} on Windows")
    if masked(slash_help(linux[1]) if help_text else linux[1], False) != masked(windows[1], True):
        problems.append("standard output differs")
    if masked(linux[2], False) != masked(windows[2], True):
        problems.append("standard error differs")
    for file in ("USER.BBS", "USER.BB$", "ZELTRAN.LOG"):
        left, right = linux_dir / files_in / file, windows_dir / files_in / file
        if left.is_file() != right.is_file():
            problems.append(f"{file} is on one side only")
        elif left.is_file():
            a, b = left.read_bytes(), right.read_bytes()
            if (masked(a, False) != masked(b, True)) if file.endswith(".LOG") else (a != b):
                problems.append(f"{file} differs")
    if not (linux_dir / files_in / "USER.BBS").is_file() and "status" not in name:
        problems.append("no USER.BBS to compare")
    for path in board.dirs.values():
        if (path / files_in / "ZELTRAN.NEW").exists():
            problems.append("a run left ZELTRAN.NEW")
    if problems:
        print(f"FAIL {name}: " + "; ".join(problems))
        return False
    return True


def live_run_check(programs, scratch, users):
    """Windows alone: a run that finds the new file of a live run stops with
    4 and changes nothing; the live run, held up by a full pipe until then,
    completes."""
    board = scratch / "live"
    board.mkdir()
    (board / "ZELTRAN.CTL").write_bytes(b"DELETE A:60 C:0 D:365\n")
    (board / "USER.BBS").write_bytes(users)
    first = subprocess.Popen(["wine", programs["windows"]], cwd=board, env=WINE_ENV,
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    try:
        for _ in range(300):
            if (board / "ZELTRAN.NEW").exists() or first.poll() is not None:
                break
            time.sleep(0.1)
        second = run(["wine", programs["windows"]], board, WINE_ENV)
        untouched = (board / "USER.BBS").read_bytes() == users
        first.communicate(timeout=120)
    finally:
        if first.poll() is None:
            first.kill()
    if first.returncode != 0 or second[0] != 4 or not untouched or \
            b"another run is working on USER.BBS" not in second[2]:
        print(f"FAIL a live run's ZELTRAN.NEW on Windows: statuses {first.returncode} and {second[0]}, "
              f"USER.BBS {'untouched' if untouched else 'changed'}: {second[2]!r}")
        return False
    return True


def windows_log_checks(programs, scratch, users):
    """Windows alone: the check warns of status 7 exactly where the run stops
    with it, for logs that name a device rather than a file."""
    folder = programs["windows"].parent
    ok = True
    for log, refused in (("NUL", True), ("CON", True), ("COM1", True), ("/dev/null", True), ("nul.txt", True),
                         ("ZELTRAN.LOG", False)):
        board = scratch / ("log-" + log.replace("/", "_").replace(".", "_"))
        board.mkdir()
        (board / "ZELTRAN.CTL").write_bytes(f"LOGFILE {log}\nDELETE A:60 C:0 D:365\n".encode())
        (board / "USER.BBS").write_bytes(users)
        check = run(["wine", folder / "zeltran-preview.exe", "--check"], board, WINE_ENV)
        status = run(["wine", folder / "zeltran.exe"], board, WINE_ENV)[0]
        told = f"LOGFILE {log}: a run stops with status 7".encode() in check[1]
        if status != (7 if refused else 0) or check[0] != (8 if refused else 0) or told != refused:
            print(f"FAIL LOGFILE {log} on Windows: the check exits with {check[0]} (status 7 told: {told}), "
                  f"the run with {status}")
            ok = False
    return ok


def windows_help_checks(programs, scratch):
    """Windows alone: /?, /h, /H and /help show the help, as -? and --help
    do; a /word that is no option of the program is fatal 1, told in one line."""
    folder = programs["windows"].parent
    ok = True
    for program in ("zeltran", "zeltran-preview", "zeltran-restore"):
        for argument in ("/?", "/h", "/H", "-?", "/help"):
            status, out, _ = run(["wine", folder / (program + ".exe"), argument], scratch, WINE_ENV)
            if status != 0 or not out.startswith(b"Usage: " + program.encode()):
                print(f"FAIL {program}.exe {argument}: status {status}, {out[:60]!r}")
                ok = False
        for argument in ("/bogus", "/find" if program == "zeltran" else "/quiet"):
            status, _, err = run(["wine", folder / (program + ".exe"), argument], scratch, WINE_ENV)
            told = (f"{program}: unknown option {argument}: options begin with -- or /; a path that begins with / "
                    f"can be written \\{argument[1:]}, or .\\{argument[1:]} in the current directory\n").encode()
            if status != 1 or not err.replace(b"\r\n", b"\n").startswith(told):
                print(f"FAIL {program}.exe {argument}: status {status}, {err[:160]!r}")
                ok = False
    return ok


def windows_argv(line):
    """The arguments a Windows program's runtime makes of a command line
    (the rules of CommandLineToArgvW), after cmd.exe, which passes a line
    without its special characters outside quotes as it is."""
    args, current, quoted, have, i = [], "", False, False, 0
    while i < len(line):
        c = line[i]
        if c == "\\":
            n = len(line[i:]) - len(line[i:].lstrip("\\"))
            if i + n < len(line) and line[i + n] == '"':
                current += "\\" * (n // 2)
                if n % 2:
                    current += '"'
                    i += n + 1
                    continue
                i += n
                continue
            current += "\\" * n
            i += n
            continue
        if c == '"':
            if quoted and line[i + 1:i + 2] == '"':
                current += '"'
                i += 2
                continue
            quoted, have = not quoted, True
        elif c in " \t" and not quoted:
            if current or have:
                args.append(current)
            current, have = "", False
        else:
            if not quoted and c in "&|<>^%":
                raise ValueError(f"cmd.exe would read {c!r} in {line!r}")
            current += c
        i += 1
    if current or have:
        args.append(current)
    return args


def windows_suggestion_checks(programs, scratch, users_from):
    """Windows alone: the command --find suggests, pasted into cmd.exe, brings
    the user back, for a name with shell characters and one with a control
    byte (suggested by its record)."""
    folder = programs["windows"].parent
    listed = scratch / "suggest.txt"
    ok = True
    for name, raw in (("O'HARA & SONS", b"O'HARA & SONS"), ("EVIL X", b"EVIL\x01X")):
        listed.write_text(f"SYSOP ALICE | 100 | 10 | 0 | -1\n{name} | 10 | 5 | 0 | -3\n")
        backup = users_from(listed).replace(name.encode(), raw)
        listed.write_text("SYSOP ALICE | 100 | 10 | 0 | -1\n")
        board = scratch / ("suggest-" + name.split()[0].replace("'", ""))
        board.mkdir()
        (board / "ZELTRAN.CTL").write_bytes(b"KEEPBACKUPS 2\nDELETE A:60 C:0 D:365\n")
        (board / "USER.BBS").write_bytes(users_from(listed))
        (board / "USER.BBS-000001-19950614-140233Z").write_bytes(backup)
        found = run(["wine", folder / "zeltran-restore.exe", "--find", raw.decode("latin-1")], board, WINE_ENV)
        text = found[1].decode("latin-1").replace("\r\n", "\n")
        line = next((l for l in text.split("\n") if l.startswith("zeltran-restore --users")), None)
        if line is None:
            print(f"FAIL --find {name!r} on Windows suggests no command: {text!r}")
            ok = False
            continue
        command = line.split(" brings the user back")[0]
        try:
            argv = windows_argv(command)
        except ValueError as error:
            print(f"FAIL the suggestion for {name!r}: {error}")
            ok = False
            continue
        status = run(["wine", folder / (argv[0] + ".exe"), *argv[1:]], board, WINE_ENV)[0]
        if status != 0 or raw not in (board / "USER.BBS").read_bytes():
            print(f"FAIL {command!r} under Wine: status {status}, the user is not back")
            ok = False
    return ok


def random_control(rng, index):
    rules = []
    for _ in range(rng.randint(1, 6)):
        rules.append(f"DELETE A:{rng.randint(1, 120)} C:{rng.choice([0, 0, 1, 3, 10, 50])} D:{rng.randint(1, 3000)}")
    switches = [
        [],
        ["PURGE"],
        ["CHKFIRST", "KEEPNOCALLS"],
        ["LOGFILE ZELTRAN.LOG", "LOGCRITERIA", "LOGMAX"],
        ["PURGE", "LOGFILE ZELTRAN.LOG", "LOGCRITERIA"],
        ["CHKFIRST", "PURGE", "LOGFILE ZELTRAN.LOG", "LOGMAX"],
    ][index % 6]
    return ("\n".join(["; board %d" % index, *switches, *rules]) + "\n").encode()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("linux_build", type=Path)
    parser.add_argument("windows_build", type=Path)
    parser.add_argument("--boards", type=int, default=50)
    args = parser.parse_args()
    programs = {"linux": args.linux_build.resolve() / "zeltran", "windows": args.windows_build.resolve() / "zeltran.exe"}
    mkusers = args.linux_build.resolve() / "mkusers"
    rng = random.Random(1995)
    scratch = Path(tempfile.mkdtemp(prefix="zeltran-compare-"))
    jobs = []  # (name, board, linux arguments, windows arguments, options)
    try:
        def users_from(*mkusers_args):
            target = scratch / "users.tmp"
            target.unlink(missing_ok=True)
            subprocess.run([mkusers, *mkusers_args, target], check=True)
            return target.read_bytes()

        example = users_from(ROOT / "examples" / "users.txt")
        board = Board(scratch, "example", {"ZELTRAN.CTL": (ROOT / "examples" / "ZELTRAN.CTL").read_bytes(),
                                           "USER.BBS": example})
        jobs.append(("example board", board, [], [], {}))

        for index in range(args.boards):
            users = users_from("--random", str(rng.randint(0, 3000)), "--seed", str(index))
            if index % 7 == 3:
                users += b"x" * rng.randint(1, 459)  # a trailing fragment
            files = {"ZELTRAN.CTL": random_control(rng, index), "USER.BBS": users}
            if index % 5 == 0:
                files["USER.BB$"] = b"an older backup"
            if index % 6 in (3, 4, 5) and index % 4 == 0:
                files["ZELTRAN.LOG"] = b"an earlier run\n"
            jobs.append((f"random board {index}", Board(scratch, f"random{index}", files), [], [], {}))

        # USERPATH written the Windows way, with and without the closing backslash.
        for ending in ("", "\\"):
            def control(side, path, ending=ending):
                board_dir = path / "board"
                where = str(board_dir) if side == "linux" else "Z:" + str(board_dir).replace("/", "\\") + ending
                return f"USERPATH {where}\nPURGE\nDELETE A:60 C:0 D:365\n".encode()
            board = Board(scratch, f"userpath{len(ending)}",
                          {"ZELTRAN.CTL": control, "board/USER.BBS": users_from("--random", "500", "--seed", "7")})
            jobs.append((f"USERPATH C:\\BBS{ending}", board, [], [], {"files_in": "board"}))

        rule = b"DELETE A:60 C:0 D:365\n"
        some_users = users_from("--random", "100", "--seed", "3")
        fatal_cases = [
            ("status 1: two arguments", {"ZELTRAN.CTL": rule, "USER.BBS": some_users}, ["a", "b"], {}),
            ("status 2: no control file", {"USER.BBS": some_users}, [], {}),
            ("status 3: no valid rule", {"ZELTRAN.CTL": b"PURGE\nDELETE A:10 D:30\n", "USER.BBS": some_users}, [], {}),
            ("status 4: the backup is a directory",
             {"ZELTRAN.CTL": rule, "USER.BBS": some_users, "USER.BB$": None, "USER.BB$/keep": b"x"}, [], {}),
            ("status 5: no user file", {"ZELTRAN.CTL": rule}, [], {}),
            ("status 7: the log is the user file",
             {"ZELTRAN.CTL": b"LOGFILE USER.BBS\n" + rule, "USER.BBS": some_users}, [], {}),
            ("status 7: the log in a missing directory",
             {"ZELTRAN.CTL": b"LOGFILE gone/ZELTRAN.LOG\n" + rule, "USER.BBS": some_users}, [], {}),
        ]
        for name, files, arguments, _ in fatal_cases:
            jobs.append((name, Board(scratch, name.replace(" ", "").replace(":", "-"), files), arguments, arguments, {}))
        # A stopped run's new file, which no process holds: both clear it.
        board = Board(scratch, "leftover", {"ZELTRAN.CTL": rule, "USER.BBS": some_users, "ZELTRAN.NEW": b"half"})
        jobs.append(("a stopped run's ZELTRAN.NEW", board, [], [], {}))
        # --quiet: the totals line instead of the progress lines.
        board = Board(scratch, "quiet", {"ZELTRAN.CTL": rule, "USER.BBS": some_users})
        jobs.append(("zeltran --quiet", board, ["--quiet"], ["--quiet"], {}))
        # The restore program puts a generation back and keeps the file it replaced.
        generations = {"ZELTRAN.CTL": b"KEEPBACKUPS 2\n" + rule, "USER.BBS": some_users,
                       "USER.BB$": users_from("--random", "90", "--seed", "4"),
                       "USER.BBS-000002-19950614-140233Z": users_from("--random", "80", "--seed", "5"),
                       "USER.BBS-000001-19950613-140233Z": users_from("--random", "70", "--seed", "6")}
        for program in ("zeltran", "zeltran-preview", "zeltran-restore"):
            board = Board(scratch, "help-" + program, {"ZELTRAN.CTL": rule})
            jobs.append(("status 0: " + program + " -?", board, ["-?"], ["-?"], {"program": program, "help_text": True}))
        for arguments in (["--to", "3"], ["--to", "1"], ["--to", "4"]):
            name = "zeltran-restore " + " ".join(arguments)
            jobs.append((name, Board(scratch, "restore" + arguments[1], generations), arguments, arguments,
                         {"program": "zeltran-restore"}))
        # A restore by user: the users of a generation whom USER.BBS lacks or holds marked
        # come back, everyone else stays, and the log says so.
        by_user = {"ZELTRAN.CTL": b"LOGFILE ZELTRAN.LOG\nKEEPBACKUPS 2\n" + rule,
                   "USER.BBS": users_from("--random", "80", "--seed", "4"),
                   "USER.BBS-000001-19950614-140233Z": users_from("--random", "120", "--seed", "4")}
        jobs.append(("zeltran-restore --users 1", Board(scratch, "restore-users", by_user), ["--users", "1"],
                     ["--users", "1"], {"program": "zeltran-restore"}))
        # --totals: the progress lines, then the totals.
        board = Board(scratch, "totals", {"ZELTRAN.CTL": rule, "USER.BBS": some_users})
        jobs.append(("zeltran --totals", board, ["--totals"], ["--totals"], {}))
        # Every option in its / form on Windows runs as its -- form does on Linux.
        slash_rows = [
            ("zeltran", ["--quiet"], ["/quiet"], {"ZELTRAN.CTL": rule, "USER.BBS": some_users}),
            ("zeltran", ["--totals"], ["/TOTALS"], {"ZELTRAN.CTL": rule, "USER.BBS": some_users}),
            ("zeltran", ["--checked", "--quiet"], ["/checked", "/quiet"], {"ZELTRAN.CTL": rule, "USER.BBS": some_users}),
            ("zeltran", ["--version"], ["/version"], {"ZELTRAN.CTL": rule, "USER.BBS": some_users}),
            ("zeltran-preview", ["--csv"], ["/csv"], {"ZELTRAN.CTL": rule, "USER.BBS": some_users}),
            ("zeltran-preview", ["--check"], ["/check"], {"ZELTRAN.CTL": rule, "USER.BBS": some_users}),
            ("zeltran-restore", ["--list"], ["/list"], generations),
            ("zeltran-restore", ["--to", "3"], ["/to", "3"], generations),
            ("zeltran-restore", ["--to=2"], ["/to=2"], generations),
            ("zeltran-restore", ["--users", "1"], ["/users", "1"], by_user),
            ("zeltran-restore", ["--users", "1", "--name", "ALICE"], ["/users", "1", "/name", "ALICE"], by_user),
            ("zeltran-restore", ["--find", "SYSOP"], ["/find", "SYSOP"], by_user),
        ]
        for index, (program, linux_args, windows_args, files) in enumerate(slash_rows):
            jobs.append((program + " " + " ".join(windows_args), Board(scratch, f"slash{index}", files), linux_args,
                         windows_args, {"program": program}))
        # Wine makes its prefix on the first run: one run before the many.
        run(["wine", programs["windows"].parent / "zeltran-preview.exe", "--version"], scratch, WINE_ENV)
        # Wine starts slowly: several runs at a time.
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda job: compare(*job[:4], programs, **job[4]), jobs))
        # Enough users that the live run's progress lines fill the pipe it waits on.
        results.append(live_run_check(programs, scratch, users_from("--random", "50000", "--seed", "8")))
        results.append(windows_log_checks(programs, scratch, some_users))
        results.append(windows_help_checks(programs, scratch))
        results.append(windows_suggestion_checks(programs, scratch, lambda path: users_from(path)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    failed = results.count(False)
    print(f"{len(results) - failed} of {len(results)} comparisons agree")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
