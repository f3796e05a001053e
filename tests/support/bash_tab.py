#!/usr/bin/env python3
"""Types lines into an interactive bash on a pseudo-terminal, 80 columns wide, with
qv27's completion loaded, and prints the screen's lines as bash left them.

usage: bash_tab.py COMPLETION DIR LINE...   (a LINE holds its Tab keys as \\t)

Each LINE is typed into a bash of its own after the prompt "$ ", and not run; what
bash shows for it (its listings and the line as completed) is printed, from its first
"$ " line on."""
import fcntl
import os
import pty
import re
import select
import signal
import struct
import sys
import termios
import time


MARK = b"@@shown@@"


def read_until_quiet(fd, quiet=0.15, limit=3.0, until=None):
    """What fd writes until it writes `until`, or else until it has been quiet for
    `quiet` seconds, or `limit` seconds pass."""
    out = b""
    start = time.time()
    while time.time() - start < limit:
        if until is not None and until in out:
            break
        done = until is None
        ready, _, _ = select.select([fd], [], [], quiet if done else 0.05)
        if not ready:
            if done:
                break
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    return out


def screen_of(completion, directory, line):
    """What bash shows for one line typed after its prompt: its listings and the line
    as completed, as the lines of the screen."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(directory)
        env = {"PATH": "/usr/bin:/bin", "HOME": directory, "TERM": "dumb",
               "INPUTRC": "/dev/null", "LC_ALL": "C"}
        os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    # Ctrl-T prints a mark: keys are read in order, so once the mark is out, bash has
    # shown all it will for the keys before it. A question (y or n) takes the key
    # instead; the wait then ends after a while.
    os.write(fd, ("bind 'set bell-style none'; bind -x '\"\\C-t\": printf %s'; "
                  "source '%s'; PS1='$ '; echo ready\n" % (MARK.decode(), completion)).encode())
    read_until_quiet(fd, until=b"ready\r\n$ ")
    os.write(fd, line.encode() + b"\x14")
    screen = b"$ " + read_until_quiet(fd, quiet=1.5, until=MARK)
    screen = screen.split(MARK)[0]
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)
    os.close(fd)
    text = re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", screen.decode("utf-8", "replace"))
    rows, row = [], ""
    for ch in text:
        if ch == "\n":
            rows.append(row.rstrip())
            row = ""
        elif ch == "\x08":
            row = row[:-1]
        elif ch not in "\r\x07":
            row += ch
    rows.append(row.rstrip())
    # Bash ends the line before it runs the mark's command; that line is no part of it.
    while rows and rows[-1] in ("", "$"):
        rows.pop()
    return rows


def main():
    completion, directory, lines = sys.argv[1], sys.argv[2], sys.argv[3:]
    for line in lines:
        print("\n".join(screen_of(completion, directory, line)))


main()
