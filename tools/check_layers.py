#!/usr/bin/env python3
"""Fails when a file of the program includes a header of a layer above its own.

The layers, lowest first: platform/ < format/ < encoder/ and decoder/ (side by side,
neither includes the other) < shell/. Inside shell/, the state, the text, name and console
helpers and the error reporting (BASE) serve every layer and stand just above format/:
they include nothing of encoder/, decoder/ or the rest of shell/. main.cc stands above
them all. Tests are not checked: they may reach anything they test.
"""
import pathlib
import re
import sys

RANK = {"platform": 0, "format": 1, "encoder": 2, "decoder": 2, "shell": 3}
BASE = {"shell/state", "shell/text", "shell/short_name", "shell/finish"}
BASE_RANK = 1.5


def layer_of(name: str):
    """The layer of a file or header named like "shell/text.h": its name and rank."""
    folder, file = name.split("/", 1)
    stem = folder + "/" + file.split(".")[0]
    if stem in BASE:
        return "shell-base", BASE_RANK
    return folder, RANK[folder]

# Includes that run up the layers, each with the reason it has to.
ALLOWED = {
    ("*", "shell/state.h"):
        "the one global state holds the buffers, texts and counters every layer works on",
    ("*", "shell/finish.h"):
        "ReportError and StopOnIoFailure: a failure is reported on the spot, where it is met",
    ("*", "shell/text.h"):
        "the text, search and console helpers that every layer uses",
    ("encoder", "shell/output.h"):
        "both directions open the output alike; it stands in shell/ so that neither "
        "direction includes the other",
    ("decoder", "shell/output.h"):
        "both directions open the output alike; it stands in shell/ so that neither "
        "direction includes the other",
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([A-Za-z0-9_./]+)"', re.M)


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "src"
    faults = []
    for path in sorted(root.glob("*/*")):
        if path.suffix not in (".h", ".cc") or path.stem.endswith("_test"):
            continue
        layer, rank = layer_of(f"{path.parent.name}/{path.name}")
        for folder, header in INCLUDE.findall(path.read_text()):
            if folder not in RANK:
                continue
            target = f"{folder}/{header}"
            target_layer, target_rank = layer_of(target)
            # The same layer may include itself; encoder/ and decoder/ share a rank
            # but not their headers.
            if target_layer == layer or target_rank < rank:
                continue
            if (path.parent.name, target) in ALLOWED or ("*", target) in ALLOWED:
                continue
            faults.append(f"{path.relative_to(root.parent)} ({layer}) includes {target} "
                          f"({target_layer}), which is not below it")
    for fault in faults:
        print(fault)
    if faults:
        print("Move what is needed down a layer, or add the include to ALLOWED with its "
              "reason (tools/check_layers.py).")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
