#!/usr/bin/env python3
"""Runs tools/check_layers.py on small scratch trees: loops of includes inside one
folder fail and are named; includes that run one way, and a file with its own
header, pass."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).with_name("check_layers.py")


def run_check(files):
    """Runs the check on a tree of files (path under src/ -> text): exit code, output."""
    with tempfile.TemporaryDirectory() as root:
        (pathlib.Path(root) / "src").mkdir()
        (pathlib.Path(root) / "src" / "main.cc").write_text('#include "shell/driver.h"\n')
        for name, text in files.items():
            path = pathlib.Path(root) / "src" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True,
                              check=False)
        return done.returncode, done.stdout


def includes(*headers):
    return "".join(f'#include "{header}"\n' for header in headers)


class IncludeLoops(unittest.TestCase):
    def test_one_way_includes_pass(self):
        code, out = run_check({
            "decoder/decode.h": "",
            "decoder/decode.cc": includes("decoder/decode.h", "decoder/rebuild.h",
                                          "decoder/block_decode.h"),
            "decoder/rebuild.h": "",
            "decoder/rebuild.cc": includes("decoder/rebuild.h", "decoder/block_decode.h"),
            "decoder/block_decode.h": includes("core/state.h"),
            "decoder/block_decode.cc": includes("decoder/block_decode.h"),
            # A test may include what it tests from either side.
            "decoder/block_decode_test.cc": includes("decoder/decode.h"),
            "core/state.h": "",
        })
        self.assertEqual((code, out), (0, ""))

    def test_each_loop_is_named_with_its_folder(self):
        cases = [
            ("two files", {
                "encoder/prepare.cc": includes("encoder/prepare.h", "encoder/parts.h"),
                "encoder/prepare.h": "",
                "encoder/parts.cc": includes("encoder/parts.h", "encoder/prepare.h"),
                "encoder/parts.h": "",
            }, "src/encoder: parts -> prepare -> parts include each other"),
            ("a header and a source file, around three", {
                "decoder/a.h": includes("decoder/b.h"),
                "decoder/b.cc": includes("decoder/c.h"),
                "decoder/c.cc": includes("decoder/a.h"),
            }, "src/decoder: a -> b -> c -> a include each other"),
            ("in a folder that is no layer's too", {
                "other/x.cc": includes("other/y.h"),
                "other/y.h": includes("other/x.h"),
            }, "src/other: x -> y -> x include each other"),
        ]
        for what, files, line in cases:
            with self.subTest(what):
                code, out = run_check(files)
                self.assertEqual(code, 1)
                self.assertIn(line, out)


if __name__ == "__main__":
    unittest.main()
