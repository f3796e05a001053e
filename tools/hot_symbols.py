#!/usr/bin/env python3
"""Writes the order the static program's linker lays its code and data out in.

A run of the program maps its binary's pages in blocks of 64 KiB around each page it
touches, so code that a run touches, spread over the whole binary, makes the whole
binary resident. This runs the program under valgrind's lackey on the jobs a user runs
most (an encode and a decode of a 999,999-byte file, a file in parts joined again, and
mboxes of quoted-printable messages holding block files, in one multipart, in eight
nested ones, and with record headers) and writes every symbol of the binary whose
bytes one of them touched, those that all of them touch first: the linker puts them
first (lld's --symbol-ordering-file), and what no such run touches lies behind them,
never mapped. The C library's functions chosen by processor (memchr and the like) are
those valgrind's processor chose: another processor's choice lies among the others, a
few pages more.

  tools/hot_symbols.py BUILD/qv27 [OUT]   (OUT: cmake/hot_symbols.txt)

Any build of the program will do (the symbols are the same). A symbol that a later
change renames or adds is only laid out among the others: the program stays correct,
and this is run again to keep its memory small.
"""
import bisect
import os
import random
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                'bench'))
from header_mbox import mbox  # noqa: E402  (the mboxes compare.sh measures)


def trace(binary, directory, args, seen):
    """Adds the addresses the run of binary with args in directory touches to seen, each
    with the place of its first touch."""
    # lackey writes a line per access, "I  0401000,3" or " L 0500000,8", to the pipe.
    reader, writer = os.pipe()
    process = subprocess.Popen(
        ['valgrind', '--tool=lackey', '--trace-mem=yes', '--log-fd=%d' % writer, binary] + args,
        cwd=directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL, pass_fds=(writer,))
    os.close(writer)
    with os.fdopen(reader, 'rb', buffering=1 << 20) as lines:
        for line in lines:
            fields = line.split()
            if len(fields) != 2 or fields[0] not in (b'I', b'L', b'S', b'M'):
                continue
            address = fields[1].split(b',')[0]
            if address not in seen:
                seen[address] = len(seen)
    process.wait()


def main():
    binary = os.path.abspath(sys.argv[1])
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, 'cmake', 'hot_symbols.txt')
    jobs = []  # per run, the addresses it touched
    rng = random.Random(999999)
    with tempfile.TemporaryDirectory() as work:
        def run(directory, *args):
            os.makedirs(os.path.join(work, directory), exist_ok=True)
            jobs.append({})
            trace(binary, os.path.join(work, directory), list(args), jobs[-1])

        def put(name, data):
            with open(os.path.join(work, name), 'wb') as f:
                f.write(data)

        os.makedirs(os.path.join(work, 'file'))
        put('file/DATA.BIN', rng.randbytes(999999))
        run('file', 'E', 'DATA.BIN', '100', '200')
        os.rename(os.path.join(work, 'file/DATA.BIN'), os.path.join(work, 'DATA.BIN'))
        run('file', 'D', 'DATA.XX')
        os.makedirs(os.path.join(work, 'parts'))
        put('parts/BIG.BIN', rng.randbytes(2500000))
        run('parts', 'E', 'BIG.BIN')
        os.makedirs(os.path.join(work, 'joined'))
        put('joined/ALL.TXT', b''.join(
            open(os.path.join(work, 'parts', n), 'rb').read()
            for n in sorted(os.listdir(os.path.join(work, 'parts'))) if n.endswith('.XX')))
        run('joined', 'D', 'ALL.TXT')
        os.makedirs(os.path.join(work, 'many'))
        put('many/HELLO.TXT', b'hello')
        put('many/hello world.txt', b'hello')
        run('many', 'E', 'HELLO.TXT')
        run('many', 'E', 'hello world.txt')
        for name, xx, depth, records in (('BOX', 'HELLO.XX', 1, False),
                                         ('DEEP', 'HELLO.XX', 8, False),
                                         ('RECORDS', 'HELLOW~1.XX', 1, True)):
            with open(os.path.join(work, 'many', xx), 'rb') as f:
                mbox(os.path.join(work, 'many', name), f.read(), depth, records, 150)
            for made in ('HELLO.TXT', 'hello world.txt'):
                if os.path.exists(os.path.join(work, 'many', made)):
                    os.remove(os.path.join(work, 'many', made))
            run('many', 'D', name)

    symbols = []
    listing = subprocess.run(['nm', '-n', '-S', binary], capture_output=True, text=True,
                             check=True).stdout
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 4 and fields[2] in 'tTrRdDbBwWvV':
            symbols.append((int(fields[0], 16), int(fields[1], 16), fields[3]))
    starts = [s[0] for s in symbols]
    # Each symbol with the runs that touch it and the first touch: those all runs touch
    # come first, then those of all but one, and so on, the symbols of the same runs
    # together, so that each run's own lie close.
    first, runs = {}, {}
    for job, seen in enumerate(jobs):
        for address, when in seen.items():
            a = int(address, 16)
            i = bisect.bisect_right(starts, a) - 1
            if i >= 0 and a < symbols[i][0] + max(symbols[i][1], 1):
                name = symbols[i][2]
                runs[name] = runs.get(name, 0) | 1 << job
                first[name] = min(first.get(name, (job, when)), (job, when))
    order = sorted(first, key=lambda n: (-bin(runs[n]).count('1'), runs[n], first[n]))
    with open(out, 'w') as f:
        f.write(''.join(name + '\n' for name in order))
    print('%d symbols written to %s' % (len(order), out))


if __name__ == '__main__':
    main()
