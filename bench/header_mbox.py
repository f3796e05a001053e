#!/usr/bin/env python3
"""The mboxes of many headers that bench/compare.sh measures and tools/hot_symbols.py
traces: count messages, each a body of its own (8 KB of words and one block file, sent
quoted-printable) inside depth nested multiparts whose boundaries of 70 bytes no other
message has. With records, every message after the first holds only a copy of the block
file's record block.

    python3 bench/header_mbox.py BLOCKFILE OUT DEPTH|records COUNT
"""
import quopri
import random
import sys


def mbox(path, xx, depth, records, count):
    """Writes the mbox of count messages around the block file xx (bytes) to path."""
    record = xx[xx.find(b'*QV27F1'):xx.find(b'*QV2701')]
    rng = random.Random(27)
    words = b'the of and to in is that for it as was with be by on not he this are'.split()
    lines = [b' '.join(rng.choice(words) for _ in range(rng.randrange(8, 30))) + b' caf\xc3\xa9'
             for _ in range(400)]
    letters = b'abcdefghijklmnopqrstuvwxyz'
    with open(path, 'wb') as out:
        for k in range(count):
            names = [(b'=_%d.%d_' % (k, d)).ljust(70, letters[(k + d) % 26:(k + d) % 26 + 1])
                     for d in range(depth)]
            block = record if records and k > 0 else xx
            body = (b'\n'.join(lines[(k + i) % 400] for i in range(100)) + b'\ncopy %d\n' % k +
                    block)
            out.write(b'From sender@example.org Thu Dec 24 08:00:00 2026\nSubject: %d\n' % k +
                      b''.join(b'Content-Type: multipart/mixed; boundary="%s"\n\n--%s\n' % (n, n)
                               for n in names) +
                      b'Content-Transfer-Encoding: quoted-printable\n\n' +
                      quopri.encodestring(body) +
                      b''.join(b'\n--%s--\n' % n for n in reversed(names)))


if __name__ == '__main__':
    records = sys.argv[3] == 'records'
    with open(sys.argv[1], 'rb') as f:
        mbox(sys.argv[2], f.read(), 1 if records else int(sys.argv[3]), records,
             int(sys.argv[4]))
