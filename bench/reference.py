"""An independent model of a ZELTRAN run, for checking the benchmark's outputs.

It understands the control files the benchmark writes (one keyword per line,
DELETE terms as letter, one character, number), not every oddity the real
reader accepts.
"""

import struct

RECORD = 460
NOTICE = "Free software, 1995.  Provided as is, without warranty."
COMPLETION = "Operation complete.  Thank-you for using ZELTRAN.\n"


def read_control(text):
    settings = {"CHKFIRST": False, "PURGE": False, "KEEPNOCALLS": False,
                "LOGCRITERIA": False, "LOGFILE": None}
    rules = []
    for line in text.splitlines():
        words = line.split()
        if not words:
            continue
        keyword = words[0].upper()
        if keyword == "DELETE":
            terms = {w[0].upper(): int(w[2:]) for w in words[1:4]}
            rules.append((terms["A"], terms["C"], terms["D"]))
        elif keyword == "LOGFILE":
            settings["LOGFILE"] = words[1]
        elif keyword in settings:
            settings[keyword] = True
    return settings, rules[:20]


def day_number(month, day, year):
    if month > 2:
        m, y = month - 3, year - 1936
    else:
        m, y = month + 9, year - 1937
    return (day + (1461 * (y & 0xFFFF)) // 4 + (153 * m + 2) // 5 - 1) & 0xFFFF


def rule_rows(rules):
    rows = []
    for access, calls, days in rules:
        calls_text = "n/a" if calls == 0 else str(calls)
        rows.append(f"{access:6d}{calls_text:>17}{days:16d}")
    return rows


def run(control_text, user_bytes, today):
    """Gives (stdout, stderr, merged, new user file, log lines) of one run."""
    settings, rules = read_control(control_text)
    now = day_number(today.month, today.day, today.year)
    table = ["Purge Rules:", "Access (<=)      Calls (<=)      Days (>=)", *rule_rows(rules), ""]
    head = "\n\nZELTRAN (v1.20)\n" + NOTICE + "\n\n" + "".join(row + "\n" for row in table)
    out, err, merged, kept, marks = [head], [], [head], [], []
    for number in range(1, len(user_bytes) // RECORD + 1):
        block = bytearray(user_bytes[(number - 1) * RECORD:number * RECORD])
        name = bytes(block[:block.index(0)] if 0 in block else block).decode("latin-1")
        calls, status = struct.unpack_from("<H", block, 128)[0], struct.unpack_from("<H", block, 164)[0]
        packed, access = struct.unpack_from("<H", block, 192)[0], struct.unpack_from("<H", block, 404)[0]
        progress = f"Processing: {name:<36}\r"
        err.append(progress)
        merged.append(progress)
        examined = ((number > 1 or settings["CHKFIRST"]) and not status & 2
                    and (calls > 0 or not settings["KEEPNOCALLS"]))
        if examined:
            last = day_number((packed >> 5) & 15, packed & 31, 1980 + (packed >> 9))
            count = max(0, now - last)
            for rule_access, rule_calls, rule_days in rules:
                if rule_days <= count and rule_access >= access and (rule_calls == 0 or rule_calls >= calls):
                    status = 1
                    struct.pack_into("<H", block, 164, 1)
                    word = "Purging" if settings["PURGE"] else "Marking"
                    line = f"{word}: {name:<25}A={access:<6}C={calls:<6}D={count}"
                    out.append(line + "\n")
                    merged.append(line + "\n")
                    marks.append(line)
                    break
        if not (settings["PURGE"] and status & 1 and not status & 2):
            kept.append(bytes(block))
    tail = " " * 60 + "\r\n\n" + COMPLETION + "\n"
    out.append(tail)
    merged.append(tail)
    log = None
    if settings["LOGFILE"]:
        log = ["", "ZELTRAN (v1.20)", NOTICE, "(Program started:  *)"]
        log += ([""] + table) if settings["LOGCRITERIA"] else [""]
        log += marks + ["", "(Program finished:  *)", COMPLETION[:-1], ""]
    encode = lambda parts: "".join(parts).encode("latin-1")
    return encode(out), encode(err), encode(merged), b"".join(kept), log


def masked_log(text):
    """The log's lines with the run's date stamps made into '*'."""
    lines = text.decode("latin-1").split("\n")[:-1]
    for i, line in enumerate(lines):
        for stamp in ("(Program started:  ", "(Program finished:  "):
            if line.startswith(stamp):
                lines[i] = stamp + "*)"
    return lines
