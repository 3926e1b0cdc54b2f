#!/usr/bin/env python3
"""Times zeltran-preview --check on control files of hostile shapes.

    python3 bench/check.py [--megabytes 1,10,100] [--shapes NAME,...] [--scratch DIR] [--program PREVIEW]

Builds zeltran-preview (Release) into build-bench/, writes each shape at each
size in a scratch directory (/dev/shm when there is one), and runs the check
on it once through /usr/bin/time: wall seconds, MB per second and peak
resident memory. --program times another zeltran-preview, built already. The check's time should grow with the file and its memory
stay the same whatever the size.
"""

import argparse
import os
import shutil
import subprocess
import sys
from pathlib import Path

from run import scratch_root

ROOT = Path(__file__).resolve().parent.parent
BUILD = ROOT / "build-bench"

RULE = b"DELETE A:10 C:0 D:90"


def utf16(text):
    return text.encode("utf-16-le")


# Each shape: a function from a size in bytes to the file's bytes (about that size).
SHAPES = {
    # Lines that end in a carriage return alone: to a run one long line, to a person many.
    "cr-line-ends": lambda size: (RULE + b"\r") * (size // (len(RULE) + 1)),
    # Lines that hold many carriage returns each, before their line feed.
    "cr-within-lines": lambda size: (b"PURGE" + b"\r" * 4000 + b"\n") * (size // 4006),
    # Nothing but carriage returns: one line of them.
    "cr-only": lambda size: b"\r" * size,
    # A file that begins in UTF-16 and goes on in plain bytes.
    "utf16-then-plain": lambda size: b"\xff\xfe" + utf16("PURGE\r\n" + "DELETE A:10 C:0 D:90\r\n") +
    (RULE + b"\n") * (size // (len(RULE) + 1)),
    # Words that are no keyword, near ones and far ones: each is held against every keyword.
    "near-misses": lambda size: (b"PURGEE\nLOGFIEL zel.log\nUSER PATH board\nMAXPURG 5\nSOMETHINGELSE 3\n"
                                 b"KEEPBACKUP 2\nDELETE A:10 C:0 D:90\n") * (size // 99),
    # Plain lines, for comparison.
    "plain": lambda size: (b"PURGE\n" + RULE + b" ; a comment\n") * (size // (len(RULE) + 19)),
}


def build():
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"],
                   check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j2", "--target", "zeltran-preview"],
                   check=True, stdout=subprocess.DEVNULL)


def timed_check(program, control, cwd):
    """Runs the check; gives wall seconds, peak resident KiB and the exit status."""
    stats = cwd / "time.txt"
    with open(os.devnull, "wb") as devnull:
        done = subprocess.run(["/usr/bin/time", "-o", stats, "-f", "%e %M",
                               program, "--check", control.name],
                              cwd=cwd, stdout=devnull, stderr=devnull)
    seconds, kib = stats.read_text().split()[-2:]
    return float(seconds), int(kib), done.returncode


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--megabytes", default="1,10")
    parser.add_argument("--shapes", default=",".join(SHAPES))
    parser.add_argument("--scratch")
    parser.add_argument("--program")
    args = parser.parse_args()
    if args.program:
        program = Path(args.program).resolve()
    else:
        build()
        program = BUILD / "zeltran-preview"
    scratch = scratch_root(args.scratch) / "check"
    scratch.mkdir(parents=True, exist_ok=True)
    try:
        print(f"{'shape':<18} {'MB':>5} {'seconds':>8} {'MB/s':>7} {'peak KiB':>9} status")
        for name in args.shapes.split(","):
            for megabytes in (float(m) for m in args.megabytes.split(",")):
                control = scratch / "ZELTRAN.CTL"
                control.write_bytes(SHAPES[name](int(megabytes * 1_000_000)))
                seconds, kib, status = timed_check(program, control, scratch)
                rate = megabytes / seconds if seconds > 0 else float("inf")
                print(f"{name:<18} {megabytes:>5g} {seconds:>8.2f} {rate:>7.1f} {kib:>9} {status}", flush=True)
    finally:
        shutil.rmtree(scratch.parent, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
