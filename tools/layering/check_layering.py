#!/usr/bin/env python3
"""Checks that firmware code includes no other module's internal header.

The host stack, the HCI layer, the application framework and the profiles
are split into modules. Each module keeps internal headers beside its
sources and offers the others an interface: the headers in its public
directories, or the public headers it names. A firmware source may include
its own module's internal headers and any module's public headers, never
another module's internal ones. Tests (tests/) may: they test internals.

Usage: check_layering.py [--root DIR]
Prints one line per offending include and exits 1 when there is one.
"""

import argparse
import fnmatch
import os
import re
import sys

# Each module: the directories its files live in (a file belongs to the
# module of its own directory), the directories whose headers are public,
# and the names (patterns) of headers public although beside the sources.
MODULES = [
    {
        "name": "stack interface",
        "dirs": ["zeridur/sw/stack/include"],
        "public_dirs": ["zeridur/sw/stack/include"],
    },
    {
        "name": "stack utilities",
        "dirs": ["zeridur/sw/stack/util"],
        "public_dirs": ["zeridur/sw/stack/util"],
    },
    {
        # The stack's HCI handler (hciCb) and the HCI layer under it are one
        # module in two directories.
        "name": "HCI",
        "dirs": ["zeridur/sw/stack/hci", "zeridur/sw/hci/morvu", "zeridur/sw/hci/morvu/include"],
        "public_dirs": ["zeridur/sw/hci/morvu/include"],
    },
    {"name": "security", "dirs": ["zeridur/sw/stack/sec"]},
    {"name": "DM", "dirs": ["zeridur/sw/stack/dm"]},
    {"name": "L2CAP", "dirs": ["zeridur/sw/stack/l2c"]},
    {"name": "SMP", "dirs": ["zeridur/sw/stack/smp"]},
    {"name": "ATT", "dirs": ["zeridur/sw/stack/att"]},
    {
        # The applications on the framework, each in its own directory (the
        # framework's own directory is claimed by the entry below).
        "name": "applications",
        "dirs": ["zeridur/sw/apps/*"],
        "public": ["*_api.h"],
    },
    {
        # The framework's interface is app_api.h with the headers of its
        # roles, dispatch, common rows, UI and sensors; the bond database
        # (app_db.h) and discovery (app_disc.h) are parts of it that
        # app_api.h includes; the *_main.h headers are its own.
        "name": "framework",
        "dirs": ["zeridur/sw/apps/app", "zeridur/sw/apps/app/generic"],
        "public": [
            "app_api.h",
            "app_dispatch.h",
            "app_common.h",
            "app_master.h",
            "app_slave.h",
            "app_ui.h",
            "app_hw.h",
        ],
    },
    {
        "name": "services",
        "dirs": ["zeridur/sw/services"],
        "public_dirs": ["zeridur/sw/services"],
    },
    {
        # One module: prof_common.h is what the profiles share.
        "name": "profiles",
        "dirs": ["zeridur/sw/profiles/*"],
        "public": ["*_api.h"],
    },
]

# Firmware trees whose sources are checked. Host-only code (tests/, sim/,
# tools/) is not firmware.
FIRMWARE_ROOTS = [
    "zeridur",
    "morvu_ble",
    "boards",
    "devices",
    "utils",
    "mcu",
    "platform",
    "rtos_port",
    "audio_codec",
    "bootloader",
    "flash_loader",
]

SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".hpp")
HEADER_SUFFIXES = (".h", ".hpp")
INCLUDE_RE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def expand_dirs(root, patterns):
    """Relative directory patterns (with * for one level) to existing dirs."""
    found = []
    for pattern in patterns:
        if "*" in pattern:
            parent, _, leaf = pattern.rpartition("/")
            base = os.path.join(root, parent)
            if os.path.isdir(base):
                for entry in sorted(os.listdir(base)):
                    if fnmatch.fnmatch(entry, leaf) and os.path.isdir(os.path.join(base, entry)):
                        found.append(parent + "/" + entry)
        elif os.path.isdir(os.path.join(root, pattern)):
            found.append(pattern)
    return found


def module_map(root):
    """Directory (relative) -> module record, with public dirs expanded."""
    by_dir = {}
    for module in MODULES:
        record = {
            "name": module["name"],
            "public_dirs": set(expand_dirs(root, module.get("public_dirs", []))),
            "public": module.get("public", []),
        }
        for d in expand_dirs(root, module["dirs"]):
            by_dir[d] = record
    return by_dir


def is_public(module, rel_dir, name):
    if rel_dir in module["public_dirs"]:
        return True
    return any(fnmatch.fnmatch(name, p) for p in module["public"])


def internal_headers(root, by_dir):
    """Header file name -> set of modules it is internal to (by name)."""
    internal = {}
    public_names = set()
    for rel_dir, module in by_dir.items():
        for name in os.listdir(os.path.join(root, rel_dir)):
            if not name.endswith(HEADER_SUFFIXES):
                continue
            if is_public(module, rel_dir, name):
                public_names.add(name)
            else:
                internal.setdefault(name, set()).add(module["name"])
    # A name that is also some module's public header is not reported: the
    # include may mean that one.
    return {k: v for k, v in internal.items() if k not in public_names}


def firmware_files(root):
    for top in FIRMWARE_ROOTS:
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
            for name in sorted(filenames):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(dirpath, name)


def check(root):
    by_dir = module_map(root)
    internal = internal_headers(root, by_dir)
    problems = []
    for path in firmware_files(root):
        rel = os.path.relpath(path, root).replace(os.sep, "/")
        own = by_dir.get(os.path.dirname(rel))
        own_name = own["name"] if own else None
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE_RE.match(line)
                if not m:
                    continue
                name = os.path.basename(m.group(1))
                owners = internal.get(name)
                if not owners or own_name in owners:
                    continue
                # The includer's own directory holds a header of that name.
                if os.path.exists(os.path.join(os.path.dirname(path), m.group(1))) and own is None:
                    continue
                problems.append(
                    "%s:%d: includes %s, internal to %s"
                    % (rel, number, m.group(1), " and ".join(sorted(owners)))
                )
    return problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    args = parser.parse_args(argv)
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print("%d include(s) of another module's internal header" % len(problems))
        return 1
    print("layering: no module includes another module's internal header")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
