#!/usr/bin/env python3
"""Checks that every test under a tree is part of the build.

A test directory that no add_subdirectory reaches, or a test source that no
target names, is silently left out of the build, and CTest runs none of its
tests. CMake writes what it reached at configure time (the manifest, see
cmake/test_tree.cmake): the directories it processed and the source files of
every target. This walks the tree and names each CMakeLists.txt that CMake
never processed and each source file (.c, .cc, .cpp) that no target builds.
Other files (headers, corpora, scenarios, data, scripts) are not sources.

Manifest lines, tab-separated:
  root    <tree>        the tree to walk
  skip    <directory>   a subtree another build owns
  nested  <directory>   a subtree a nested build (ExternalProject) builds
  dir     <directory>   a directory CMake processed
  source  <file>        a source file of a target

Usage: check_test_tree.py --manifest FILE [--root DIR]
--root walks DIR in place of the manifest's root, with the manifest's paths
taken relative to that root (a copy of the tree).
Prints one line per finding and exits 1 when there is one.
"""

import argparse
import os
import sys

SOURCE_EXTENSIONS = (".c", ".cc", ".cpp")


def read_manifest(path):
    entries = {"root": [], "skip": [], "nested": [], "dir": [], "source": []}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line:
                continue
            kind, sep, value = line.partition("\t")
            if not sep or kind not in entries:
                raise ValueError("%s:%d: not a manifest line: %r" % (path, number, line))
            entries[kind].append(os.path.normpath(value))
    if len(entries["root"]) != 1:
        raise ValueError("%s: needs one root line" % path)
    return entries


def relative_inside(path, root):
    """path relative to root, or None when it lies outside."""
    rel = os.path.relpath(path, root)
    if rel == os.pardir or rel.startswith(os.pardir + os.sep):
        return None
    return "" if rel == os.curdir else rel


def under(rel, prefixes):
    return any(rel == p or rel.startswith(p + os.sep) or p == "" for p in prefixes)


def check(manifest, root=None):
    """Findings (lines of text) for the tree at root (default: the manifest's)."""
    entries = read_manifest(manifest)
    built_root = entries["root"][0]
    root = os.path.normpath(os.path.abspath(root or built_root))

    def inside(kind):
        return {r for r in (relative_inside(p, built_root) for p in entries[kind]) if r is not None}

    skipped = inside("skip")
    nested = inside("nested")
    processed = inside("dir")
    built = inside("source")

    findings = []
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        rel_dir = relative_inside(dirpath, root)
        if under(rel_dir, skipped) or under(rel_dir, nested):
            dirnames[:] = []
            continue
        if "CMakeLists.txt" in filenames and rel_dir not in processed:
            findings.append("%s: reached by no add_subdirectory" %
                            os.path.join(rel_dir, "CMakeLists.txt"))
        for name in sorted(filenames):
            if not name.endswith(SOURCE_EXTENSIONS):
                continue
            rel = os.path.join(rel_dir, name)
            if rel not in built:
                findings.append("%s: built by no target" % rel)
    return findings


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--manifest", required=True)
    parser.add_argument("--root")
    args = parser.parse_args()
    findings = check(args.manifest, args.root)
    tree = args.root or read_manifest(args.manifest)["root"][0]
    for line in findings:
        print("%s/%s" % (tree.rstrip("/"), line))
    if findings:
        print("test tree check: %d finding(s): add the directory with add_subdirectory "
              "in its parent's CMakeLists.txt, or the source to a target" % len(findings))
        return 1
    print("test tree check: every CMakeLists.txt and test source under %s is built" % tree)
    return 0


if __name__ == "__main__":
    sys.exit(main())
