#!/usr/bin/env python3
"""Tests of check_object_modules.py on small modules compiled here: one as
machine code, one as the link-time optimiser's intermediate form only, one
that lacks a public function. The checks pass on the first and fail on the
others.

Usage: check_object_modules_test.py <C compiler> <readelf> <CPU flags>
"""

import os
import shutil
import sys
import tempfile
import unittest

CC, READELF, CPU_FLAGS = sys.argv[1:4]
del sys.argv[1:4]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_object_modules as com  # noqa: E402

SOURCE = """
extern void sdk_need(void);
extern int sdk_table[];
int sample_state;
int sample_get(void) { sdk_need(); return sample_state + sdk_table[0]; }
void sample_set(int v) { sample_state = v; }
"""

TABLE = {"sample": {"functions": ["sample_get", "sample_set"], "data": ["sample_state"],
                    "needs": ["sdk_need"], "needs_data": ["sdk_table"]}}


class ObjectModuleCheckTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="object_modules_")
        self.cflags = CPU_FLAGS.split()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def compile(self, name, *flags, source=SOURCE):
        src = os.path.join(self.dir, name + ".c")
        obj = os.path.join(self.dir, name + ".o")
        with open(src, "w", encoding="utf-8") as f:
            f.write(source)
        code, out = com.run([CC] + self.cflags + ["-Os", "-ffunction-sections"] + list(flags)
                            + ["-c", src, "-o", obj])
        self.assertEqual(code, 0, out)
        return obj

    def test_machine_code_passes_both_checks(self):
        obj = self.compile("sample")
        findings, summary = com.check_module("sample", TABLE["sample"], [obj], READELF)
        self.assertEqual(findings, [])
        findings, _ = com.link_modules(TABLE, {"sample": [obj]}, CC, self.cflags,
                                       os.path.join(self.dir, "link"))
        self.assertEqual(findings, [])

    def test_intermediate_form_only_fails_both_checks(self):
        obj = self.compile("sample", "-flto")
        findings, _ = com.check_module("sample", TABLE["sample"], [obj], READELF)
        text = "\n".join(findings)
        self.assertIn("intermediate form", text)
        self.assertIn("no machine code", text)
        self.assertIn("public function sample_get is not defined", text)
        findings, _ = com.link_modules(TABLE, {"sample": [obj]}, CC, self.cflags,
                                       os.path.join(self.dir, "link"))
        self.assertEqual(len(findings), 1)
        self.assertIn("undefined reference to `sample_get'", findings[0])

    def test_a_missing_public_function_fails_both_checks(self):
        obj = self.compile("sample", source=SOURCE.replace(
            "void sample_set(int v) { sample_state = v; }", ""))
        findings, _ = com.check_module("sample", TABLE["sample"], [obj], READELF)
        self.assertEqual(findings, ["sample: public function sample_set is not defined"])
        findings, _ = com.link_modules(TABLE, {"sample": [obj]}, CC, self.cflags,
                                       os.path.join(self.dir, "link"))
        self.assertIn("undefined reference to `sample_set'", findings[0])

    def test_the_link_expects_every_module_of_the_table(self):
        obj = self.compile("sample")
        table = dict(TABLE, other={"functions": ["other_f"], "data": [], "needs": [],
                                   "needs_data": []})
        findings, _ = com.link_modules(table, {"sample": [obj]}, CC, self.cflags,
                                       os.path.join(self.dir, "link"))
        self.assertEqual(findings, ["modules of the table the build does not deliver: other"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
