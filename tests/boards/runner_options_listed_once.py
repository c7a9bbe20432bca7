#!/usr/bin/env python3
"""The image runners' options against sim/runner/README.md's option table.

usage: runner_options_listed_once.py <README> <kinds>=<runner> [<kinds>=<runner> ...]

Each table row names one option and the runners that take it ("all", a
board, or a kind of runner such as "multiboot"); <kinds> names one or more
of them joined by "+" (orvane2_blue_evb+multiboot). Every option is listed
once; every runner's --help offers exactly the options the table gives to
all runners and to its kinds.
"""
import re
import subprocess
import sys

HEADER = "| Option | Runners |"


def table_rows(readme):
    lines = open(readme, encoding="utf-8").read().splitlines()
    try:
        at = next(i for i, line in enumerate(lines) if line.startswith(HEADER))
    except StopIteration:
        sys.exit(f"{readme}: no option table ({HEADER!r})")
    rows = []
    for line in lines[at + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line)[1:-1]]
        m = re.match(r"`(--[a-z0-9-]+)", cells[0])
        if not m:
            sys.exit(f"{readme}: a row without an option: {line}")
        rows.append((m.group(1), cells[1]))
    return rows


def help_options(runner):
    out = subprocess.run([runner, "--help"], capture_output=True, text=True, check=True).stdout
    return {m.group(1) for m in re.finditer(r"^\s+(--[a-z0-9-]+)", out, re.M)} - {"--help"}


def main():
    readme, runners = sys.argv[1], [a.split("=", 1) for a in sys.argv[2:]]
    if not runners:
        sys.exit(__doc__)
    rows = table_rows(readme)
    problems = []
    names = [name for name, _ in rows]
    for name in sorted(set(names)):
        if names.count(name) != 1:
            problems.append(f"{name} is listed {names.count(name)} times")
    for board, runner in runners:
        kinds = ["all"] + board.split("+")
        listed = {name for name, who in rows if who in kinds}
        offered = help_options(runner)
        for name in sorted(offered - listed):
            problems.append(f"{runner} ({board}) takes {name}, which the table does not give it")
        for name in sorted(listed - offered):
            problems.append(f"the table gives {name} to {board}, but {runner} does not take it")
    for p in problems:
        print(p)
    if problems:
        return 1
    print(f"{len(rows)} options, listed once, as {len(runners)} runners take them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
