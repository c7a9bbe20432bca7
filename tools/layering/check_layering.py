#!/usr/bin/env python3
"""Checks that firmware includes go down the layers and keep modules' internals.

Two rules, both over every firmware source:

Layers. Each directory of the firmware sits in one layer, lowest first:
foundation (scheduler, chip and board support, the seam), HCI, stack,
services, framework, profiles, applications, images. A source may include
headers of its own layer and of the layers under it, never of one above.
Each "#include" is resolved to the file it names: beside the includer, else
the firmware file whose path ends with the included path (where several
do, as with a header each chip has, the lowest of them). Includes that name
no firmware file (system, third-party, generated headers) are not checked.
Known upward includes still to be taken out are listed in ALLOWED_UPWARD.

Modules. The host stack, the HCI layer, the application framework and the
profiles are split into modules. Each module keeps internal headers beside
its sources and offers the others an interface: the headers in its public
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

# The layers, lowest first. A layer may include its own headers and those of
# the layers under it.
LAYERS = [
    "foundation",    # scheduler and services, RTOS, chip and board support, seam, codecs
    "HCI",           # the HCI layer and the stack's HCI handler
    "stack",         # DM, L2CAP, ATT, SMP, security, utilities
    "services",      # attribute tables
    "framework",     # the application framework
    "profiles",
    "applications",
    "images",        # examples, test images, shells, the parts images share
]

# Directory (relative, "*" for one level) -> layer. A file takes the layer of
# the longest entry its directory is in. Every directory of these trees with
# a source in it must be covered; the firmware trees outside them are all
# foundation.
LAYERED_ROOTS = ["zeridur", "morvu_ble", "boards"]
LAYER_DIRS = [
    ("zeridur/ws-core", "foundation"),
    ("morvu_ble/em9304", "foundation"),      # EM9304 support, under its HCI driver
    ("boards/*/bsp", "foundation"),
    ("boards/*/startup", "foundation"),
    ("zeridur/sw/hci", "HCI"),
    ("zeridur/sw/stack/hci", "HCI"),
    ("zeridur/sw/stack", "stack"),
    ("zeridur/sw/services", "services"),
    ("morvu_ble/services", "services"),
    ("zeridur/sw/apps/app", "framework"),
    ("zeridur/sw/profiles", "profiles"),
    ("morvu_ble/profiles", "profiles"),
    ("zeridur/sw/apps", "applications"),
    ("morvu_ble/apps", "applications"),
    ("morvu_ble/menu", "applications"),      # the MVDTP client's console menu
    ("boards/*/examples", "images"),
    ("boards/*/test_images", "images"),
    ("boards/*/shell", "images"),            # each image's main loop and stack bring-up
    ("boards/common/radio_utility", "images"),
]

# Files whose layer is not their directory's: the HCI handler's interface
# sits with the stack's public headers.
LAYER_FILES = {
    "zeridur/sw/stack/include/hci_api.h": "HCI",
}

# Known upward includes, (including file, header as written), each still to
# be taken out. An entry whose file exists but no longer makes that upward
# include fails the check, so the list can only shrink.
ALLOWED_UPWARD = [
    # The checked byte reader and writer (byte_stream.h) sits with the
    # stack's utilities, yet the HCI layer and the EM9304 support under it
    # parse and build with it: it belongs in the foundation.
    ("zeridur/sw/hci/morvu/hci_cmd.cpp", "byte_stream.h"),
    ("zeridur/sw/hci/morvu/hci_core.cpp", "byte_stream.h"),
    ("zeridur/sw/hci/morvu/hci_drv_onchip.cpp", "byte_stream.h"),
    ("zeridur/sw/hci/morvu/hci_evt.cpp", "byte_stream.h"),
    ("zeridur/sw/hci/morvu/hci_evt_parse.cpp", "byte_stream.h"),
    ("zeridur/sw/hci/morvu/hci_reset.cpp", "byte_stream.h"),
    ("zeridur/sw/hci/morvu/hci_tr.cpp", "byte_stream.h"),
    ("morvu_ble/em9304/em9304_init.cpp", "byte_stream.h"),
    # The voice streaming profile calls into the voice remote application
    # (its LEDs, streaming flag, clip and sender): it is to take a frame
    # sink and a clip source from the application instead.
    ("morvu_ble/profiles/vole/voles_main.cpp", "mv_app_KWD_AMA.h"),
    ("morvu_ble/profiles/vole/voles_main.cpp", "voice_data.h"),
    ("morvu_ble/profiles/vole/voles_main.cpp", "vole_api.h"),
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


def dir_matches(rel_dir, pattern):
    """Whether rel_dir is pattern's directory or one under it."""
    parts = rel_dir.split("/")
    want = pattern.split("/")
    return len(parts) >= len(want) and all(
        fnmatch.fnmatch(p, w) for p, w in zip(parts, want))


def layer_of(rel):
    """Layer (index into LAYERS) of a firmware file, None when it has none."""
    if rel in LAYER_FILES:
        return LAYERS.index(LAYER_FILES[rel])
    rel_dir = os.path.dirname(rel)
    if rel.split("/")[0] not in LAYERED_ROOTS:
        return LAYERS.index("foundation")
    best = None
    for pattern, layer in LAYER_DIRS:
        if dir_matches(rel_dir, pattern) and (best is None or len(pattern.split("/")) > best[0]):
            best = (len(pattern.split("/")), layer)
    return LAYERS.index(best[1]) if best else None


def resolve(root, rel, include, by_name):
    """The firmware files (relative) an include of rel may name."""
    beside = os.path.normpath(os.path.join(os.path.dirname(rel), include)).replace(os.sep, "/")
    if os.path.isfile(os.path.join(root, beside)):
        return [beside]
    return [c for c in by_name.get(os.path.basename(include), [])
            if c == include or c.endswith("/" + include)]


def check_layers(root, files):
    """Upward includes, stale allow-list entries and sources with no layer."""
    by_name = {}
    for rel in files:
        by_name.setdefault(os.path.basename(rel), []).append(rel)
    problems = []
    allowed_seen = set()
    for rel in files:
        own = layer_of(rel)
        if own is None:
            problems.append("%s: in no layer (give its directory one in LAYER_DIRS)" % rel)
            continue
        for number, include in includes_of(root, rel):
            targets = [(layer_of(t), t) for t in resolve(root, rel, include, by_name)]
            targets = [(layer, t) for layer, t in targets if layer is not None]
            if not targets:
                continue
            # Where the name is ambiguous, the lowest candidate is taken.
            layer, target = min(targets)
            if layer <= own:
                continue
            if (rel, include) in ALLOWED_UPWARD:
                allowed_seen.add((rel, include))
                continue
            problems.append(
                "%s:%d: includes %s (%s): %s is above %s"
                % (rel, number, include, target, LAYERS[layer], LAYERS[own]))
    for rel, include in ALLOWED_UPWARD:
        if (rel, include) not in allowed_seen and os.path.isfile(os.path.join(root, rel)):
            problems.append(
                "%s: no longer includes %s from above: take it out of ALLOWED_UPWARD"
                % (rel, include))
    return problems


def includes_of(root, rel):
    with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE_RE.match(line)
            if m:
                yield number, m.group(1)


def check_modules(root, files):
    by_dir = module_map(root)
    internal = internal_headers(root, by_dir)
    problems = []
    for rel in files:
        own = by_dir.get(os.path.dirname(rel))
        own_name = own["name"] if own else None
        for number, include in includes_of(root, rel):
            name = os.path.basename(include)
            owners = internal.get(name)
            if not owners or own_name in owners:
                continue
            # The includer's own directory holds a header of that name.
            if os.path.exists(os.path.join(root, os.path.dirname(rel), include)) and own is None:
                continue
            problems.append(
                "%s:%d: includes %s, internal to %s"
                % (rel, number, include, " and ".join(sorted(owners))))
    return problems


def check(root):
    files = [os.path.relpath(p, root).replace(os.sep, "/") for p in firmware_files(root)]
    return check_modules(root, files) + check_layers(root, files)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.normpath(os.path.join(here, "..", "..")))
    args = parser.parse_args(argv)
    problems = check(args.root)
    for p in problems:
        print(p)
    if problems:
        print("%d layering problem(s)" % len(problems))
        return 1
    print("layering: every include goes down the layers, none into another module's internals")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
