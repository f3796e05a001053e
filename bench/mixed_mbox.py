#!/usr/bin/env python3
"""The inputs of the mail-body timings in bench/compare.sh, made in one directory.

  python3 bench/mixed_mbox.py QV27 DIR [MAIL_MB]

- MIXED.MBOX: about MAIL_MB (145) MB of ordinary mail, its bodies in 8bit,
  quoted-printable and base64 (some inside multiparts), and 50 random files of
  999,999 bytes, each encoded by qv27 at its own layout and its block file mailed as
  one message in one of those encodings, spread through it (about 222 MB in all);
  src/F00.BIN ... src/F49.BIN are the files it should give back.
- PARTS.TXT: a 50 MB random file encoded in parts (51 block files) and the block files
  concatenated; PARTS.MBOX: the same 51 block files, one message each, sent in turn in
  8bit, quoted-printable and base64; src/BIG.BIN is the file.
- PLAIN.XX: a 999,999-byte random file encoded at 100 columns and 200 rows;
  DAMAGED9.XX: the same file encoded with R9 and 9 of its 68 data blocks damaged (one
  character of one line changed in each), and REC.XX as it was written; src/DATA.BIN is
  the file.
"""
import base64
import binascii
import os
import random
import re
import subprocess
import sys

qv27, out = sys.argv[1], sys.argv[2]
mail_bytes = int(float(sys.argv[3]) * 1e6) if len(sys.argv) > 3 else 145_000_000
rng = random.Random(34)
os.makedirs(os.path.join(out, 'src'), exist_ok=True)
os.chdir(out)


def encode(name, data, *words):
    """The block file(s) qv27 writes for data under name, as bytes, by name."""
    open(name, 'wb').write(data)
    subprocess.run([qv27, 'E', name, *words], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, check=True)
    os.remove(name)
    stem = name.rsplit('.', 1)[0]
    made = sorted(f for f in os.listdir('.') if f.startswith(stem) and f.endswith('.XX'))
    texts = []
    for f in made:
        texts.append(open(f, 'rb').read())
        os.remove(f)
    return texts


def body_of(text, cte):
    if cte == 'base64':
        return base64.encodebytes(text)
    if cte == 'quoted-printable':
        return binascii.b2a_qp(text)
    return text


def message(text, cte, subject, sender='sender@example.org'):
    return (b'From ' + sender.encode() + b' Thu Dec 24 08:00:00 2026\n'
            b'From: ' + sender.encode() + b'\nSubject: ' + subject + b'\nMIME-Version: 1.0\n'
            b'Content-Type: text/plain; charset=utf-8\n'
            b'Content-Transfer-Encoding: ' + cte.encode() + b'\n\n' + body_of(text, cte) + b'\n')


WORDS = ('the of and to in is that for it as was with be by on not he this are or his '
         'from at which but have an they you were her she there one all we their '
         'Freitag Müller café naïve über Straße déjà vu señor Zürich').split()


def prose(lines):
    out = []
    for i in range(lines):
        line = ' '.join(rng.choice(WORDS) for _ in range(rng.randrange(6, 18)))
        out.append(('> ' if i % 9 == 4 else '') + line)
    return '\n'.join(out).encode() + b'\n'


def multipart(k):
    """A text part in quoted-printable and an attachment in base64."""
    boundary = b'=_part_%d_boundary' % k
    attachment = bytes(rng.getrandbits(8) for _ in range(rng.randrange(2000, 30000)))
    return (b'From list@example.net Fri Dec 25 09:30:00 2026\n'
            b'From: list@example.net\nSubject: report %d\nMIME-Version: 1.0\n'
            b'Content-Type: multipart/mixed; boundary="' % k + boundary + b'"\n\n'
            b'--' + boundary + b'\nContent-Type: text/plain; charset=utf-8\n'
            b'Content-Transfer-Encoding: quoted-printable\n\n' + binascii.b2a_qp(prose(40)) +
            b'\n--' + boundary + b'\nContent-Type: application/octet-stream\n'
            b'Content-Transfer-Encoding: base64\n\n' + base64.encodebytes(attachment) +
            b'\n--' + boundary + b'--\n\n')


# Ordinary mail: 400 messages, used in turn.
ordinary = []
for k in range(400):
    if k % 8 == 7:
        ordinary.append(multipart(k))
    else:
        cte = ['8bit', 'quoted-printable', 'base64'][k % 3]
        ordinary.append(message(prose(rng.randrange(20, 200)), cte, b'news %d' % k))

# 50 files of 999,999 bytes, each at its own layout, one message each.
files = []
for n in range(50):
    data = os.urandom(999_999)
    open('src/F%02d.BIN' % n, 'wb').write(data)
    columns = rng.randrange(68, 101, 4)
    least = -(-999_999 // (99 * (columns * 3 // 4))) + 1  # 99 blocks carry the file
    rows = rng.randrange(least, 201)
    (xx,) = encode('F%02d.BIN' % n, data, str(columns), str(rows))
    cte = ['8bit', 'quoted-printable', 'base64'][n % 3]
    files.append(message(xx, cte, b'F%02d.BIN' % n))

gap = mail_bytes // (len(files) + 1)
with open('MIXED.MBOX', 'wb') as box:
    j = 0
    for i in range(len(files) + 1):
        written = 0
        while written < gap:
            m = ordinary[j % len(ordinary)]
            box.write(m)
            written += len(m)
            j += 1
        if i < len(files):
            box.write(files[i])

# A 50 MB file in parts: concatenated, and one part a message.
big = os.urandom(50_000_000)
open('src/BIG.BIN', 'wb').write(big)
parts = encode('BIG.BIN', big)
open('PARTS.TXT', 'wb').write(b''.join(parts))
with open('PARTS.MBOX', 'wb') as box:
    for k, text in enumerate(parts):
        box.write(message(text, ['8bit', 'quoted-printable', 'base64'][k % 3],
                          b'BIG.BIN part %d' % (k + 1)))

# A file with recovery blocks, 9 of its data blocks damaged.
data = os.urandom(999_999)
open('src/DATA.BIN', 'wb').write(data)
(plain,) = encode('DATA.BIN', data, '100', '200')
open('PLAIN.XX', 'wb').write(plain)
(rec,) = encode('DATA.BIN', data, '100', '200', 'R9')
starts = [m.start() for m in re.finditer(rb'(?m)^.QV27(01|R1)-', rec)]
damaged = bytearray(rec)
for n in (3, 10, 17, 24, 31, 38, 45, 52, 68):  # every 7th from the 3rd, the short last one
    block = rec[starts[n - 1]:starts[n]]
    ends = [m.end() for m in re.finditer(rb'\n', block)]
    data_lines = ends[:next(k for k, e in enumerate(ends) if block[e:e + 1] == b'*')]
    at = starts[n - 1] + data_lines[len(data_lines) // 2] + 5
    damaged[at] = ord('A') if damaged[at] != ord('A') else ord('B')
open('DAMAGED9.XX', 'wb').write(bytes(damaged))
open('REC.XX', 'wb').write(rec)
print(os.path.getsize('MIXED.MBOX'))
