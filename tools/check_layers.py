#!/usr/bin/env python3
"""Fails when a file of the program includes a header of a layer it may not use.

The layers, lowest first (each may include its own headers and those of the layers
below it, nothing else, and the encoder not the text layer):

  base/      searches, number and text conversions, the blank test, hex and case
             helpers, the quoted-printable sweep and the header names it shares with
             the mail decoder: nothing of the program
  platform/  the one interface to the operating system and its implementations
  format/    the XX codec, the checksum, the header layout on buffers it is handed,
             the safe-name rule and how names are shown
  core/      the program's state, numbered errors and clean-up, console and prompt,
             input and output opening, short names, the kernel table
  text/      the text as the channels deliver it: the source text (wide, CR-only),
             mail and MIME headers, the body codecs, HTML as its text, news batches,
             split messages, saved text points
  encoder/   the encode preparation and pass   } side by side: neither includes
  decoder/   the scan, the checks, the passes  } the other; the encoder not text/
  shell/     the command line and the driver
  main.cc    the entry point

Tests are not checked: they may reach anything they test. There is no exception.
"""
import pathlib
import re
import sys

RANK = {"base": 0, "platform": 1, "format": 2, "core": 3, "text": 4, "encoder": 5,
        "decoder": 5, "shell": 6}
MAIN_RANK = 7
# Layers below a layer that it still may not use.
NOT_USED = {"encoder": {"text"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([A-Za-z0-9_./]+)"', re.M)


def include_loops(root: pathlib.Path) -> list:
    """The loops of includes among the files of each folder of src/: two files that
    include each other, directly or around a loop, have no order in their folder. A
    .cc file and its own .h are one file here; tests are not checked."""
    faults = []
    for folder in sorted(path for path in root.iterdir() if path.is_dir()):
        includes = {}
        for path in sorted(folder.iterdir()):
            if path.suffix not in (".h", ".cc") or path.stem.endswith("_test"):
                continue
            targets = includes.setdefault(path.stem, set())
            for target_folder, header in INCLUDE.findall(path.read_text()):
                target = pathlib.PurePosixPath(header).stem
                if target_folder == folder.name and target != path.stem:
                    targets.add(target)
        # A walk from each file in name order; an include back to a file still on the
        # walk's path closes a loop, named from that file on.
        done = set()
        path_now = []

        def walk(name):
            path_now.append(name)
            for target in sorted(includes.get(name, ())):
                if target in path_now:
                    loop = path_now[path_now.index(target):] + [target]
                    faults.append(f"src/{folder.name}: " +
                                  " -> ".join(loop) +
                                  " include each other: move what they share into a file "
                                  "that they all include")
                elif target not in done:
                    walk(target)
            path_now.pop()
            done.add(name)

        for name in sorted(includes):
            if name not in done:
                walk(name)
    return faults


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "src"
    faults = []
    paths = sorted(root.glob("*/*")) + [root / "main.cc"]
    for path in paths:
        if path.suffix not in (".h", ".cc") or path.stem.endswith("_test"):
            continue
        if path.parent == root:
            layer, rank = "main", MAIN_RANK
        else:
            layer = path.parent.name
            if layer not in RANK:
                faults.append(f"{path.relative_to(root.parent)} is in no layer")
                continue
            rank = RANK[layer]
        for folder, header in INCLUDE.findall(path.read_text()):
            target = f"{folder}/{header}"
            if folder not in RANK:
                faults.append(f"{path.relative_to(root.parent)} includes {target}, "
                              "which is in no layer")
                continue
            if folder == layer or (RANK[folder] < rank and
                                   folder not in NOT_USED.get(layer, ())):
                continue
            faults.append(f"{path.relative_to(root.parent)} ({layer}) includes {target} "
                          f"({folder}), which it may not use")
    faults += include_loops(root)
    for fault in faults:
        print(fault)
    if faults:
        print("Move what is needed down a layer (tools/check_layers.py lists the layers).")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
