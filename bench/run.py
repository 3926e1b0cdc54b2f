#!/usr/bin/env python3
"""Times a complete ZELTRAN run against a plain cp of the same user file.

    python3 bench/run.py [--runs N] [--sizes 10000,1000000] [--scratch DIR] [--sync-cost]
                         [--against OTHER_ZELTRAN] [--variants "marking;MAXPURGE"] [--restore]

Builds the program (Release) into build-bench/, makes the boards with the
project's own mkusers in a scratch directory (/dev/shm when there is one),
checks every output of the program against an independent model of the run,
then times cp and zeltran alternately and reports medians, ratios, records
per second and zeltran's peak resident memory. "ratio" is the median of each
run's time over that of the cp just before it, which a machine whose speed
drifts during the benchmark upsets less; "med/med" divides the two medians. --scratch puts the boards on
another file system; --sync-cost also times marking runs whose fsync calls
return at once, and reports what waiting for the disk costs. --restore times
instead zeltran-restore --users 1 after a PURGE run, against that run, with
its peak: every user the run took comes back.
"""

import argparse
import datetime
import os
import platform
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

import reference

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build-bench"


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j", "--target", "zeltran", "zeltran-restore", "mkusers"],
                   check=True, stdout=subprocess.DEVNULL)


def build_without_sync():
    shim = BUILD / "without_sync.so"
    subprocess.run(["c++", "-shared", "-fPIC", "-O2", "-o", shim, ROOT / "bench" / "without_sync.cpp"], check=True)
    return shim


def scratch_root(chosen):
    if chosen:
        return Path(chosen).resolve() / f"zeltran-bench-{os.getpid()}"
    shm = Path("/dev/shm")
    if shm.is_dir() and os.access(shm, os.W_OK):
        return shm / f"zeltran-bench-{os.getpid()}"
    return BUILD / "scratch"


def timed(argv, cwd, out_path, err_path, env=None):
    """Runs argv; gives wall seconds, peak resident KiB and the exit status.

    The program is started through /usr/bin/time, whose -o file gets the
    peak: measured from this process, it would count the memory of this
    interpreter that the child held between fork and exec.
    """
    peak_file = Path(cwd).parent / "peak"
    with open(out_path, "wb") as out:
        err = open(err_path, "wb") if err_path else None
        try:
            start = time.perf_counter()
            status = subprocess.call(["/usr/bin/time", "-q", "-o", peak_file, "-f", "%M", *argv], cwd=cwd,
                                     stdout=out, stderr=err or subprocess.STDOUT, env=env)
            seconds = time.perf_counter() - start
        finally:
            if err:
                err.close()
    return seconds, int(peak_file.read_text().split()[-1]), status


def fresh_board(board, source, control):
    if board.exists():
        shutil.rmtree(board)
    board.mkdir(parents=True)
    shutil.copyfile(source, board / "USER.BBS")
    (board / "ZELTRAN.CTL").write_text(control)


def run_zeltran(board, merged, env=None, options=(), program=None):
    err = None if merged else board.parent / "err"
    return timed([program or BUILD / "zeltran", *options], board, board.parent / "out", err, env)


def quiet_totals_only(path):
    text = path.read_bytes()
    return text.startswith(b"zeltran: ") and text.count(b"\n") == 1 and text.endswith(b"\n")


def verify(work, source, control, merged, options=(), program=None):
    """One run, every output compared with the model's, before any timing.

    With --quiet there are no progress lines: standard error holds the line
    of totals alone.
    """
    board = work / "board"
    fresh_board(board, source, control)
    day = datetime.date.today()
    _, _, status = run_zeltran(board, merged, options=options, program=program)
    if datetime.date.today() != day:
        sys.exit("the date changed during the check; run the benchmark again")
    users = source.read_bytes()
    out, err, both, kept, log = reference.run(control, users, day)
    checks = {
        "exit status": status == 0,
        "standard output": (work / "out").read_bytes() == (both if merged else out),
        "standard error": merged or quiet_totals_only(work / "err") if "--quiet" in options
        else merged or (work / "err").read_bytes() == err,
        "new USER.BBS": (board / "USER.BBS").read_bytes() == kept,
        "USER.BB$": (board / "USER.BB$").read_bytes() == users,
        "log": log is None or reference.masked_log((board / "ZELTRAN.LOG").read_bytes()) == log,
    }
    failed = [name for name, good in checks.items() if not good]
    if failed:
        sys.exit(f"wrong output ({', '.join(failed)}): nothing timed")
    return sum(1 for line in out.split(b"\n") if line[:8] in (b"Marking:", b"Purging:"))


def time_variant(work, source, control, merged, runs, env=None, options=(), against=None):
    board = work / "board"
    copy_times, run_times, peaks, other_times = [], [], [], []
    for _ in range(runs):
        target = work / "copy.bin"
        target.unlink(missing_ok=True)
        seconds, _, status = timed(["cp", source, target], work, work / "cp.out", work / "cp.err")
        assert status == 0
        copy_times.append(seconds)
        fresh_board(board, source, control)
        seconds, peak, status = run_zeltran(board, merged, env, options)
        assert status == 0
        run_times.append(seconds)
        peaks.append(peak)
        if against:
            fresh_board(board, source, control)
            seconds, _, status = run_zeltran(board, merged, env, options, against)
            assert status == 0
            other_times.append(seconds)
    paired = statistics.median(run / copy for run, copy in zip(run_times, copy_times))
    versus = statistics.median(other / run for other, run in zip(other_times, run_times)) if against else None
    return statistics.median(copy_times), statistics.median(run_times), paired, max(peaks), versus


RECORD = 460


def restored_model(backup, kept):
    """USER.BBS after --users 1: the run's file, then the users it took, in the backup's order."""
    names = {kept[i:i + RECORD][:128].split(b"\0")[0].upper() for i in range(0, len(kept), RECORD)}
    back = [backup[i:i + RECORD] for i in range(0, len(backup), RECORD)
            if not backup[i + 164] & 1 and backup[i:i + RECORD][:128].split(b"\0")[0].upper() not in names]
    return kept + b"".join(back), len(back)


def time_restore(work, source, control, runs):
    """The PURGE run, then zeltran-restore --users 1 on the board it left, in turn; checked once first."""
    board, after = work / "board", work / "after-run"
    fresh_board(board, source, control)
    assert run_zeltran(board, False)[2] == 0
    if after.exists():
        shutil.rmtree(after)
    shutil.copytree(board, after)
    expected, back = restored_model(source.read_bytes(), (board / "USER.BBS").read_bytes())
    restore = [BUILD / "zeltran-restore", "--users", "1"]
    _, _, status = timed(restore, board, work / "out", work / "err")
    out = (work / "out").read_bytes()
    if status != 0 or (board / "USER.BBS").read_bytes() != expected or out.count(b"\nBack:    ") != back:
        sys.exit("wrong restore: nothing timed")
    run_times, restore_times, peaks = [], [], []
    for _ in range(runs):
        fresh_board(board, source, control)
        seconds, _, status = run_zeltran(board, False)
        assert status == 0
        run_times.append(seconds)
        shutil.rmtree(board)
        shutil.copytree(after, board)
        seconds, peak, status = timed(restore, board, work / "out", work / "err")
        assert status == 0
        restore_times.append(seconds)
        peaks.append(peak)
    paired = statistics.median(r / t for r, t in zip(restore_times, run_times))
    return back, statistics.median(run_times), statistics.median(restore_times), paired, max(peaks)


def restore_main(args, work):
    rules = "PURGE\n" + (ROOT / "bench" / "ZELTRAN.CTL").read_text()
    print(f"{'records':>9}  {'back':>8} {'run s':>7} {'restore s':>9} {'ratio':>6} {'peak RSS':>9}")
    for size in (int(s) for s in args.sizes.split(",")):
        source = work / f"USER-{size}.SRC"
        subprocess.run([BUILD / "mkusers", "--random", str(size), "--seed", "1995", source], check=True)
        back, run, restore, paired, peak = time_restore(work, source, rules, args.runs)
        print(f"{size:>9}  {back:>8} {run:>7.3f} {restore:>9.3f} {paired:>6.2f} {peak / 1024:>7.1f} MiB", flush=True)
        source.unlink()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--sizes", default="10000,1000000")
    parser.add_argument("--scratch", help="directory for the boards (default /dev/shm)")
    parser.add_argument("--sync-cost", action="store_true", help="also time runs whose fsync returns at once")
    parser.add_argument("--against", help="another zeltran binary, timed after each run of this one")
    parser.add_argument("--variants", help="only these variants, by name, separated by semicolons")
    parser.add_argument("--restore", action="store_true", help="time zeltran-restore --users 1 after a PURGE run")
    args = parser.parse_args()
    against = Path(args.against).resolve() if args.against else None
    build()
    work = scratch_root(args.scratch)
    work.mkdir(parents=True, exist_ok=True)
    if args.restore:
        try:
            restore_main(args, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        return
    rules = (ROOT / "bench" / "ZELTRAN.CTL").read_text()
    variants = [("marking", rules, False, None, ()), ("PURGE", "PURGE\n" + rules, False, None, ()),
                ("marking, 2>&1", rules, True, None, ()), ("marking, --quiet", rules, False, None, ("--quiet",)),
                ("MAXPURGE", "MAXPURGE 100\n" + rules, False, None, ())]
    if args.sync_cost:
        variants.append(("marking, no sync", rules, False, {**os.environ, "LD_PRELOAD": str(build_without_sync())}, ()))
    if args.variants:
        variants = [v for v in variants if v[0] in args.variants.split(";")]
    print(f"machine: {platform.machine()}, {os.cpu_count()} cores, {platform.platform()}; "
          f"scratch: {work.parent}; {args.runs} runs each, medians")
    print(f"{'records':>9}  {'variant':<16} {'marked':>8} {'cp s':>7} {'zeltran s':>9} {'ratio':>6} {'med/med':>7} "
          f"{'records/s':>11} {'peak RSS':>9}" + (f" {'vs':>6}" if against else ""))
    try:
        for size in (int(s) for s in args.sizes.split(",")):
            source = work / f"USER-{size}.SRC"
            source.unlink(missing_ok=True)
            subprocess.run([BUILD / "mkusers", "--random", str(size), "--seed", "1995", source], check=True)
            for name, control, merged, env, options in variants:
                marked = verify(work, source, control, merged, options)
                if against:
                    verify(work, source, control, merged, options, against)
                copy, run, paired, peak, versus = time_variant(work, source, control, merged, args.runs, env, options,
                                                               against)
                print(f"{size:>9}  {name:<16} {marked:>8} {copy:>7.3f} {run:>9.3f} {paired:>6.2f} {run / copy:>7.2f} "
                      f"{size / run:>11,.0f} {peak / 1024:>7.1f} MiB" + (f" {versus:>6.2f}" if against else ""),
                      flush=True)
            source.unlink()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
