#!/usr/bin/env python3
"""Tests of the test tree check (cmake/test_tree.cmake,
tools/test_tree/check_test_tree.py).

A small project is configured with the real tests/CMakeLists.txt and
cmake/test_tree.cmake, with test directories planted in it: a directory that
a parent's CMakeLists.txt hides from the discovery, a forgotten source, a
directory of sources without a CMakeLists.txt. The check must fail on each
and pass on the tree without them. Then the check runs on a copy of the
real tests/ tree, with this build's manifest, and must find a planted
directory there too.

Usage: check_test_tree_test.py <repository root> <cmake> <this build's manifest>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT, CMAKE, MANIFEST = (os.path.abspath(a) for a in sys.argv[1:4])
del sys.argv[1:4]
CHECKER = os.path.join(ROOT, "tools", "test_tree", "check_test_tree.py")

TOP_LEVEL = """cmake_minimum_required(VERSION 3.25)
project(test_tree_fixture LANGUAGES C)
include({root}/cmake/test_tree.cmake)
enable_testing()
add_subdirectory(tests)
"""


def write(path, text=""):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


class Fixture:
    """A project whose tests/ is discovered by the real tests/CMakeLists.txt."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="test_tree_")
        self.src = os.path.join(self.dir, "src")
        self.build = os.path.join(self.dir, "build")
        self.tests = os.path.join(self.src, "tests")
        write(os.path.join(self.src, "CMakeLists.txt"), TOP_LEVEL.format(root=ROOT))
        os.makedirs(self.tests)
        shutil.copy(os.path.join(ROOT, "tests", "CMakeLists.txt"), self.tests)
        # A directory the discovery adds, with support files beside its test.
        self.add("unit/CMakeLists.txt", "add_executable(unit_test unit_test.c)\n")
        self.add("unit/unit_test.c")
        self.add("unit/unit_support.h")
        self.add("unit/corpus/seed.bin")
        self.add("unit/phone.scenario")
        # A directory whose CMakeLists.txt adds its subdirectory itself.
        self.add("apps/CMakeLists.txt",
                 "add_executable(apps_test apps_test.c)\nadd_subdirectory(voice)\n")
        self.add("apps/apps_test.c")
        self.add("apps/voice/CMakeLists.txt", "add_executable(voice_test voice_test.c)\n")
        self.add("apps/voice/voice_test.c")
        # Another build's tests (the arm preset's) are not this build's.
        self.add("qemu/CMakeLists.txt", "message(FATAL_ERROR \"not the host's\")\n")
        self.add("qemu/qemu_test.c")

    def add(self, rel, text=""):
        write(os.path.join(self.tests, rel), text)

    def remove_line(self, rel, line):
        path = os.path.join(self.tests, rel)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        assert line in text
        write(path, text.replace(line, ""))

    def check(self):
        """Configures the fixture and runs the check: (exit code, output)."""
        configure = subprocess.run(
            [CMAKE, "-S", self.src, "-B", self.build],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if configure.returncode != 0:
            raise AssertionError("configure failed:\n" + configure.stdout)
        run = subprocess.run(
            [sys.executable, CHECKER, "--manifest",
             os.path.join(self.build, "test_tree_check.manifest")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(run.stdout, end="")
        return run.returncode, run.stdout

    def close(self):
        shutil.rmtree(self.dir)


class FixtureTest(unittest.TestCase):
    def setUp(self):
        self.fixture = Fixture()

    def tearDown(self):
        self.fixture.close()

    def findings(self, output):
        return sorted(line for line in output.splitlines() if line.startswith("/"))

    def test_the_fixture_as_it_stands_passes(self):
        code, output = self.fixture.check()
        self.assertEqual(code, 0, output)
        self.assertEqual(self.findings(output), [])

    def test_a_directory_its_parent_hides_from_the_discovery_fails(self):
        # apps/CMakeLists.txt stops the discovery below apps/; without its own
        # add_subdirectory, apps/voice is never configured.
        self.fixture.remove_line("apps/CMakeLists.txt", "add_subdirectory(voice)\n")
        code, output = self.fixture.check()
        self.assertEqual(code, 1, output)
        tests = self.fixture.tests
        self.assertEqual(self.findings(output), [
            tests + "/apps/voice/CMakeLists.txt: reached by no add_subdirectory",
            tests + "/apps/voice/voice_test.c: built by no target",
        ])

    def test_a_source_no_target_builds_fails(self):
        self.fixture.add("unit/forgotten_test.cc")
        code, output = self.fixture.check()
        self.assertEqual(code, 1, output)
        self.assertEqual(self.findings(output), [
            self.fixture.tests + "/unit/forgotten_test.cc: built by no target"])

    def test_a_directory_of_sources_without_a_cmakelists_fails(self):
        self.fixture.add("unit/extra/extra_test.c")
        self.fixture.add("unit/extra/extra_support.h")
        code, output = self.fixture.check()
        self.assertEqual(code, 1, output)
        self.assertEqual(self.findings(output), [
            self.fixture.tests + "/unit/extra/extra_test.c: built by no target"])

    def test_a_source_of_a_target_in_another_directory_counts_as_built(self):
        self.fixture.add("unit/shared/shared_part.c")
        self.fixture.add("unit/CMakeLists.txt",
                         "add_executable(unit_test unit_test.c shared/shared_part.c)\n")
        code, output = self.fixture.check()
        self.assertEqual(code, 0, output)


class RealTreeTest(unittest.TestCase):
    """The check on a copy of this repository's tests/ with this build's manifest."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="test_tree_real_")
        self.copy = os.path.join(self.dir, "tests")
        shutil.copytree(os.path.join(ROOT, "tests"), self.copy)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def check(self):
        run = subprocess.run(
            [sys.executable, CHECKER, "--manifest", MANIFEST, "--root", self.copy],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        print(run.stdout, end="")
        return run.returncode, run.stdout

    def test_the_copy_as_it_stands_passes(self):
        code, output = self.check()
        self.assertEqual(code, 0, output)

    def test_a_planted_test_directory_fails(self):
        planted = os.path.join(self.copy, "morvu_ble", "apps", "planted")
        write(os.path.join(planted, "CMakeLists.txt"),
              "sdk_host_test(planted_test SOURCES planted_test.cpp)\n")
        write(os.path.join(planted, "planted_test.cpp"))
        code, output = self.check()
        self.assertEqual(code, 1, output)
        self.assertIn(planted + "/CMakeLists.txt: reached by no add_subdirectory", output)
        self.assertIn(planted + "/planted_test.cpp: built by no target", output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
