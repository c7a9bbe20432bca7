#!/usr/bin/env python3
"""Runs every case of BlueZ's unit/test-gatt.c against our stack and judges
them by the table of README.md.

Each case runs in a program of its own (test-gatt -p <name>): a failed check
of the file stops its program, and the cases must not share our stack. A case
passes when the tester reports it passed. Every case must pass, except those
the README's table lists (not applicable, or a known difference), which must
not pass: a listed case that passes, a listed case the file does not have, or
an unlisted case that fails each fail the suite, so the table stays true.

usage: run_cases.py --tester build/.../test-gatt --table README.md
                    [--jobs N] [--only SUBSTRING] [--verbose]
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys

ANSI = re.compile(r"\x1b\[[0-9;]*m")
# A table row: | `/TP/...` | kind | reason |
ROW = re.compile(r"^\|\s*`([^`]+)`\s*\|\s*([^|]+?)\s*\|\s*(.+?)\s*\|\s*$")
KINDS = ("not applicable", "known difference")


def table(path):
    rows = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = ROW.match(line)
            if not m:
                continue
            name, kind, reason = m.groups()
            if kind not in KINDS:
                sys.exit(f"{path}: {name}: kind '{kind}' is none of {KINDS}")
            if name in rows:
                sys.exit(f"{path}: {name} is listed twice")
            rows[name] = (kind, reason)
    return rows


def cases(tester):
    out = subprocess.run([tester, "-l"], capture_output=True, text=True, check=True).stdout
    names = [ANSI.sub("", line).strip() for line in out.splitlines()]
    return [n for n in names if n.startswith("/")]


def run(tester, name):
    # -p runs every case whose name starts with this one; the cases run in
    # the file's order, this one first. Its part of the output runs from its
    # "init" to its "done" (or to where the program stopped), stdout and
    # stderr in the order they were written (the program writes stdout line
    # by line).
    try:
        proc = subprocess.run([tester, "-d", "-p", name], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True, timeout=300)
    except subprocess.TimeoutExpired as e:
        return name, False, f"no end after {e.timeout} s"
    lines = ANSI.sub("", proc.stdout).splitlines()
    start = next((i for i, l in enumerate(lines) if l == f"{name} - init"), len(lines))
    end = next((i for i, l in enumerate(lines) if i > start and l == f"{name} - done"),
               len(lines) - 1)
    own = lines[start:end + 1]
    passed = f"{name} - test passed" in own
    # Our adapters' checks (an answer after the case's last PDU, say) and
    # the sanitizers may fail a case after the tester passed it.
    if any(l.startswith("gatt-conformance: error:") or "ERROR: AddressSanitizer" in l or
           "ERROR: LeakSanitizer" in l or "runtime error:" in l for l in own):
        passed = False
    return name, passed, "\n".join(own)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tester", required=True)
    ap.add_argument("--table", required=True)
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--only", default="")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    listed = table(args.table)
    names = cases(args.tester)
    if len(names) != len(set(names)):
        sys.exit("the file names a case twice")
    problems = [f"{n}: listed in the table, but the file has no such case"
                for n in listed if n not in names]
    chosen = [n for n in names if args.only in n]

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(args.jobs, 1)) as pool:
        results = list(pool.map(lambda n: run(args.tester, n), chosen))

    counts = {"passed": 0, "not applicable": 0, "known difference": 0}
    for name, passed, output in results:
        entry = listed.get(name)
        if entry is None:
            if passed:
                counts["passed"] += 1
            else:
                tail = "\n    ".join(output.strip().splitlines()[-25:])
                problems.append(f"{name}: fails and is not in the table\n    {tail}")
        else:
            counts[entry[0]] += 1
            if passed:
                problems.append(f"{name}: passes, but the table lists it ({entry[0]})")
        if args.verbose:
            verdict = "passed" if passed else "did not pass"
            note = f" [{entry[0]}]" if entry else ""
            print(f"{name}: {verdict}{note}")

    server = sum(1 for n in chosen if "/SR/" in n or n.startswith("/robustness/"))
    print(f"{len(chosen)} cases ({server} server, {len(chosen) - server} client): "
          f"{counts['passed']} passed, {counts['not applicable']} not applicable, "
          f"{counts['known difference']} known differences")
    for p in problems:
        print("PROBLEM:", p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
