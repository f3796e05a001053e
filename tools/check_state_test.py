#!/usr/bin/env python3
"""Runs tools/check_state.py on small scratch trees: a member of the shared state that
one job alone uses (the encoder, the decoder with the text layer, the text layer), or
nothing uses, fails and is named; members the core, the shell or both jobs use pass,
with those of the structs the state derives from, whatever the tests use."""
import pathlib
import subprocess
import sys
import tempfile
import unittest

CHECK = pathlib.Path(__file__).with_name("check_state.py")

STATE = """struct OutputState {
  std::string OutputName;
};

struct ProgramState : OutputState {
  // Settings.
  bool EncodeMode = false;
  std::array<uint16_t, kMaxBlocks + 1> Table{};  // a type with an expression in it
  uint16_t Counter = 0;
};
"""


def run_check(files):
    """Runs the check on src/core/state.h above and the given files (path under src/ ->
    text): exit code, output."""
    with tempfile.TemporaryDirectory() as root:
        src = pathlib.Path(root) / "src"
        for name, text in {"core/state.h": STATE, **files}.items():
            path = src / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text)
        done = subprocess.run([sys.executable, str(CHECK), root], capture_output=True, text=True,
                              check=False)
        return done.returncode, done.stdout


# Every member used where it is shared: by the shell, the core, or both jobs.
SHARED_USES = {
    "shell/driver.cc": "if (State.EncodeMode) {}\n",
    "core/output.cc": "Open(State.OutputName);\n",
    "encoder/parts.cc": "State.Counter = 0;\n",
    "decoder/join.cc": "State.Counter = 0;\n",
}


class SharedState(unittest.TestCase):
    def test_members_every_job_shares_pass(self):
        code, out = run_check({
            **SHARED_USES,
            "encoder/encode.cc": "State.Table[1] = 0;\n",
            "decoder/decode.cc": "State.Table[2] = 0;\n",
            "text/reader.cc": "state->Counter = 0;\n",
            # A test may reach anything: its uses count for nothing.
            "encoder/encode_test.cc": "State.OutputName = 1;\n",
            "decoder/decode_test.cc": "State.OutputName = 1;\n",
        })
        self.assertEqual((code, out), (0, ""))

    def test_each_member_of_one_job_is_named(self):
        cases = [
            ("the encoder's", {"encoder/encode.cc": "State.Table[1] = 0;\n"}, "Table",
             "src/encoder/ alone: it belongs in the encoder's state, declared in src/encoder/"),
            ("the decoder's", {"decoder/decode.cc": "State.Table[1] = 0;\n"}, "Table",
             "src/decoder/ alone"),
            ("the decoder's through the text layer", {
                "decoder/decode.cc": "s->Table[1] = 0;\n",
                "text/reader.h": "inline int At() { return State.Table[0]; }\n",
            }, "Table", "src/decoder/, src/text/ alone: it belongs in the decoder's state"),
            ("the text layer's", {"text/reader.cc": "State.Table[0] = 1;\n"}, "Table",
             "src/text/ alone: it belongs in the text layer's state, declared in src/text/"),
            ("a use in a comment is none", {
                "encoder/encode.cc": "State.Table[1] = 0;\n",
                "core/finish.cc": "Close();  // not State.Table\n",
            }, "Table", "src/encoder/ alone"),
            ("a member of a struct it derives from", {
                "core/output.cc": "",
                "decoder/decode.cc": "State.OutputName.clear();\nState.Table[1] = 0;\n",
                "encoder/encode.cc": "State.Table[1] = 0;\n",
            }, "OutputName", "src/decoder/ alone"),
        ]
        for what, files, name, where in cases:
            with self.subTest(what):
                code, out = run_check({**SHARED_USES, **files})
                self.assertEqual(code, 1)
                self.assertEqual(out.count("\n"), 1, out)
                self.assertIn(f"ProgramState::{name} is used by {where}", out)

    def test_a_member_nothing_uses_is_named(self):
        code, out = run_check({**SHARED_USES, "encoder/parts.cc": "", "decoder/join.cc": "",
                               "decoder/decode.cc": "State.Table[0] = 0;\n",
                               "encoder/encode.cc": "State.Table[0] = 0;\n"})
        self.assertEqual((code, out), (1, "ProgramState::Counter is used nowhere: remove it\n"))


if __name__ == "__main__":
    unittest.main()
