#!/usr/bin/env python3
"""Tests of tools/layering/check_layering.py on copies of the source tree.

Usage: check_layering_test.py <repository root>
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(__file__), "..", "..", ".."))
SCRIPT = os.path.join(ROOT, "tools", "layering", "check_layering.py")
sys.path.insert(0, os.path.dirname(SCRIPT))
import check_layering  # noqa: E402

# The trees the planted files go into: enough of the firmware for the real
# module table to apply.
COPIED = ["zeridur/sw", "morvu_ble/apps", "boards/orvane2_blue_evb/test_images"]


class TreeCopy:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="layering_")
        for rel in COPIED:
            shutil.copytree(os.path.join(ROOT, rel), os.path.join(self.dir, rel))

    def plant(self, rel, include):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "a", encoding="utf-8") as f:
            f.write('\n#include "%s"\n' % include)
        return rel

    def close(self):
        shutil.rmtree(self.dir)


class LayeringTest(unittest.TestCase):
    def setUp(self):
        self.tree = TreeCopy()

    def tearDown(self):
        self.tree.close()

    def test_the_copy_as_it_stands_passes(self):
        self.assertEqual(check_layering.check(self.tree.dir), [])

    def test_an_include_of_another_modules_internal_header_is_found(self):
        # (file that includes, header, module the header is internal to)
        cases = [
            ("zeridur/sw/stack/l2c/l2c_main.cpp", "dm_main.h", "DM"),
            ("zeridur/sw/stack/dm/dm_priv.cpp", "smp_main.h", "SMP"),
            ("zeridur/sw/stack/smp/smp_crypto.cpp", "sec_main.h", "security"),
            ("zeridur/sw/stack/include/hci_api.h", "hci_core.h", "HCI"),
            ("zeridur/sw/apps/tag/tag_main.cpp", "hci_core.h", "HCI"),
            ("zeridur/sw/apps/app/app_slave.cpp", "hci_tr.h", "HCI"),
            ("zeridur/sw/profiles/common/prof_common.h", "app_disc.h", "framework"),
            ("zeridur/sw/profiles/gap/gap_main.cpp", "app_db.h", "framework"),
            ("zeridur/sw/services/svc_core.cpp", "atts_main.h", "ATT"),
            ("morvu_ble/apps/vole/vole_main.cpp", "app_main.h", "framework"),
            ("boards/orvane2_blue_evb/test_images/ble_probe/probe.cpp", "l2c_main.h", "L2CAP"),
        ]
        for rel, header, module in cases:
            with self.subTest(rel=rel, header=header):
                self.tree.close()
                self.tree = TreeCopy()
                self.tree.plant(rel, header)
                problems = check_layering.check(self.tree.dir)
                self.assertEqual(len(problems), 1, problems)
                self.assertTrue(problems[0].startswith(rel + ":"), problems[0])
                self.assertIn("includes %s, internal to %s" % (header, module), problems[0])

    def test_own_internals_public_headers_and_tests_are_allowed(self):
        cases = [
            ("zeridur/sw/stack/dm/dm_sec.cpp", "dm_main.h"),      # its own module
            ("zeridur/sw/hci/morvu/hci_drv_onchip.cpp", "hci_main.h"),  # HCI: two dirs
            ("zeridur/sw/stack/hci/hci_main.cpp", "hci_core.h"),
            ("zeridur/sw/profiles/gap/gap_main.cpp", "app_api.h"),  # the framework's interface
            ("zeridur/sw/profiles/hrpc/hrpc_main.cpp", "prof_common.h"),
            ("morvu_ble/apps/vole/vole_main.cpp", "hci_cmd.h"),    # HCI layer's public dir
            ("morvu_ble/apps/vole/vole_main.cpp", "dm_api.h"),
            ("tests/zeridur/sw/stack/dm/some_test.cpp", "dm_main.h"),  # tests see internals
        ]
        for rel, header in cases:
            self.tree.plant(rel, header)
        self.assertEqual(check_layering.check(self.tree.dir), [])

    def test_the_command_fails_on_a_violation_and_names_it(self):
        self.tree.plant("zeridur/sw/stack/l2c/l2c_sig.cpp", "dm_main.h")
        run = subprocess.run([sys.executable, SCRIPT, "--root", self.tree.dir],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("zeridur/sw/stack/l2c/l2c_sig.cpp:", run.stdout)
        self.assertIn("internal to DM", run.stdout)


if __name__ == "__main__":
    unittest.main()
