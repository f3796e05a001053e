#!/usr/bin/env python3
"""Fails when a member of the shared state (ProgramState, src/core/state.h) belongs to
one job alone.

The shared state holds what every job shares. A member that the encoder alone uses,
or the decoder alone (with the text layer below it, which only the decoder reads), or
the text layer alone, belongs in that job's own state, declared in its folder and
handed in by reference. A member the core or the shell uses (the settings, the files
and their flags, the buffers, the console) is shared; so is one both jobs use. A
member nothing uses is named too. Tests are not read: they may reach anything.
"""
import pathlib
import re
import sys

# The folders whose uses make a member shared whatever else uses it.
SHARED = {"core", "shell"}
# The owners: a member used under one of these sets of folders alone is that owner's,
# and belongs in its folder (the first that matches).
OWNERS = [({"text"}, "text layer", "text"), ({"encoder"}, "encoder", "encoder"),
          ({"decoder", "text"}, "decoder", "decoder")]

# A struct of the header, with the structs it derives from.
STRUCT = re.compile(r"^struct (\w+)(?: : ([\w, ]+))? \{\n(.*?)^\};", re.M | re.S)
# A data member: a type, its name, and a start value or none, on one line.
MEMBER = re.compile(r"^\s+[A-Za-z_][\w:<>, +]*[\s&*]([A-Z]\w*)\s*(?:=[^;]*|\{[^;]*\})?;", re.M)
COMMENT = re.compile(r"//[^\n]*")


def members(state_header: str) -> list:
    """The data members of ProgramState and of the structs it derives from (its parts
    that a file's reset gives fresh values), in their order."""
    structs = {name: (bases, body) for name, bases, body in STRUCT.findall(state_header)}

    def of(name):
        if name not in structs:
            return []
        bases, body = structs[name]
        found = []
        for base in filter(None, (b.strip() for b in bases.split(","))):
            found += of(base)
        return found + MEMBER.findall(COMMENT.sub("", body))

    return of("ProgramState")


def users(root: pathlib.Path, names: list) -> dict:
    """For each member, the folders of src/ whose sources (not tests, not the state's own
    files) name it as a member: `.Name` or `->Name`."""
    found = {name: set() for name in names}
    uses = re.compile(r"(?:\.|->)(" + "|".join(map(re.escape, names)) + r")\b") if names else None
    for path in sorted(root.glob("*/*")):
        if path.suffix not in (".h", ".cc") or path.stem.endswith("_test"):
            continue
        if path.parent.name == "core" and path.stem == "state":
            continue
        text = COMMENT.sub("", path.read_text())
        for name in uses.findall(text) if uses else ():
            found[name].add(path.parent.name)
    return found


def faults_of(root: pathlib.Path) -> list:
    state = root / "core" / "state.h"
    names = members(state.read_text())
    if not names:
        return [f"{state}: no members of ProgramState found"]
    faults = []
    for name, folders in users(root, names).items():
        if not folders:
            faults.append(f"ProgramState::{name} is used nowhere: remove it")
            continue
        if folders & SHARED:
            continue
        for own, owner, folder in OWNERS:
            if folders <= own:
                where = ", ".join(f"src/{used}/" for used in sorted(folders))
                faults.append(f"ProgramState::{name} is used by {where} alone: it belongs in the "
                              f"{owner}'s state, declared in src/{folder}/")
                break
    return faults


def main() -> int:
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "src"
    faults = faults_of(root)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
