#!/usr/bin/env bash
# Regenerates the seed corpus in fuzz/corpus/ with a built qv27: small XX block files
# in several layouts and delimiters, damaged ones, and ones wrapped in other text. The
# inputs fuzzing found faults with, kept beside these as seeds, stay as they are.
# Usage: fuzz/make_corpus.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
qv27="$(cd "${1:?build directory}" && pwd)/qv27"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dec="$here/corpus/decode" rt="$here/corpus/roundtrip" cl="$here/corpus/command_line"
mkdir -p "$dec" "$rt" "$cl"

# encode NAME BYTES SEED [ARGS...]: the XX block file of BYTES pseudo-random bytes.
encode() {
  local name=$1 bytes=$2 seed=$3
  shift 3
  (cd "$work" && rm -f ./* && head -c "$bytes" <(openssl enc -aes-128-ctr -nosalt \
      -pass "pass:$seed" -pbkdf2 </dev/zero 2>/dev/null) >"$name" &&
   touch -d 2001-02-27T12:00 "$name" && "$qv27" E "$name" "$@" >/dev/null && cat ./*.XX)
}

printf 'hello' >"$work/HELLO.TXT"
(cd "$work" && touch -d 1993-12-21T12:00 HELLO.TXT && "$qv27" E HELLO.TXT >/dev/null)
cp "$work/HELLO.XX" "$dec/hello.xx"
encode THREE.BIN 1000 1 60 10 >"$dec/three_60x10.xx"
encode TWO.DAT 500 2 64 12 AD3 >"$dec/two_64x12_ad3.xx"
encode WIDE 600 3 100 10 AD9 >"$dec/one_100x10_ad9.xx"
encode ODD.X 401 4 72 10 AD5 >"$dec/two_72x10_ad5.xx"

three="$dec/three_60x10.xx"
# Damaged: one data character, the size field, the date, block numbers and totals.
perl -pe 's/^([+\-0-9A-Za-z]{10})./${1}~/ if $. == 4' "$three" >"$dec/bad_char.xx"
perl -pe 's/(QV2701-\d)\d/${1}x/ if $. == 3' "$three" >"$dec/bad_size.xx"
perl -pe 's/(QV2701-\d{6}-)\d\d/${1}3x/' "$three" >"$dec/bad_date.xx"
perl -pe 's/--2-OF--3/--5-OF--3/' "$three" >"$dec/number_above_total.xx"
perl -pe 's/--2-OF--3/--2-OF--4/' "$three" >"$dec/totals_differ.xx"
perl -pe 's/--3-OF--3/--2-OF--3/' "$three" >"$dec/duplicate.xx"
# Several files, and copies: identical, damaged and resent, two that differ.
cat "$three" "$dec/two_64x12_ad3.xx" "$dec/hello.xx" >"$dec/three_files.xx"
cat "$three" "$dec/bad_char.xx" >"$dec/copies.xx"
cat "$dec/bad_char.xx" "$three" "$dec/duplicate.xx" >"$dec/copies_differ.xx"
perl -pe 's{THREE\.BIN}{../EVIL.X}' "$three" >"$dec/path_name.xx"
# A name that would clear the screen and turn the line around, before another file.
{ perl -pe 's{THREE\.BIN}{\e[2J\xe2\x80\xae.B}' "$three"; cat "$dec/hello.xx"; } \
  >"$dec/name_escape.xx"
perl -pe 's/(\*QV2701-\d{6}-\d{6}--)60/${1}62/ if $. == 3' "$three" >"$dec/layout_differs.xx"
head -c 1500 "$three" >"$dec/truncated.xx"
perl -0pe 's/(\*QV2701.*?END OF XX-BLOCK \*+\r\n\r\n\r\n)//s' "$three" >"$dec/missing_first.xx"

# Recovery blocks: complete, a data block missing, one damaged, more lost than they mend.
encode REC.BIN 1000 5 60 10 R2 >"$dec/recovery_r2.xx"
rec="$dec/recovery_r2.xx"
perl -0pe 's/\*QV2701[^\n]*--2-OF--3.*?END OF XX-BLOCK \*+\r\n\r\n\r\n//s' "$rec" \
  >"$dec/recovery_missing.xx"
perl -pe 's/^([+\-0-9A-Za-z]{10})./${1}~/ if $. == 4' "$rec" >"$dec/recovery_damaged.xx"
perl -pe 's/^([+\-0-9A-Za-z]{10})./${1}~/ if $. == 4 || $. == 17' "$dec/recovery_missing.xx" \
  >"$dec/recovery_too_few.xx"

# Record blocks: a long name with its record before and after the blocks, its first
# copy damaged, and a record whose name may not be taken.
encode 'Holiday photo.jpg' 1000 6 60 10 R1 >"$dec/record.xx"
perl -pe 's/^([+\-0-9A-Za-z]{10})./${1}~/ if $. == 4' "$dec/record.xx" >"$dec/record_damaged.xx"
encode .bashrc 300 7 >"$dec/record_hidden.xx"

# Parts of a larger file: two 5-byte parts whose record blocks (made here, as the
# manual lays them out) say they are the halves of a 10-byte file; part 2 alone; part 2
# at an offset that is not its place.
(cd "$work" && rm -f ./* && printf 'first' >SEED.001 && printf 'twice' >SEED.002 &&
  touch -d 2001-02-27T12:00 SEED.001 SEED.002 &&
  "$qv27" E SEED.001 >/dev/null && mv SEED.XX P1.XX && "$qv27" E SEED.002 >/dev/null &&
  mv SEED.XX P2.XX)
python3 - "$work" "$dec" <<'PY'
import struct, sys, zlib
work, dec = sys.argv[1], sys.argv[2]
alpha = b"+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
def crc16(data):  # the block checksum: remainder by x^16 + x^12 + x^5 + 1
    r = 0
    for byte in data:
        for k in range(7, -1, -1):
            r = (r << 1) | ((byte >> k) & 1)
            if r & 0x10000:
                r ^= 0x11021
    return r
def xx(data):
    out = bytearray()
    for i in range(0, len(data), 3):
        a, b, c = data[i:i + 3]
        out += bytes([alpha[a >> 2], alpha[(a & 3) << 4 | b >> 4], alpha[(b & 15) << 2 | c >> 6],
                      alpha[c & 63]])
    return bytes(out)
whole = b'firsttwice'
def record_block(xx_file, number, offset, name):
    body = (bytes([1, 1, len(name)]) + name + struct.pack('>qIH', 982238400, 0, 0o640) +
            struct.pack('>QQHHI', len(whole), offset, number, 2, zlib.crc32(whole)))
    payload = struct.pack('>H', len(body)) + body
    payload += b'\0' * (-len(payload) % 3)
    header = bytearray(xx_file.split(b'\r\n')[2])
    header[1:7] = b'QV27F1'
    header[30:35] = b'%05d' % crc16(payload)
    header[51:54] = b'--1'
    header[57:60] = b'--1'
    text = xx(payload)
    lines = [text[i:i + 68] for i in range(0, len(text), 68)]
    return (bytes(header) + b'\r\n' + b''.join(l + b'\r\n' for l in lines) +
            b'***** END OF XX-BLOCK *****\r\n\r\n\r\n')
parts = [open('%s/P%d.XX' % (work, n), 'rb').read() for n in (1, 2)]
def part(n, offset, name=b'seed file.bin'):
    return b'\r\n\r\n' + record_block(parts[n - 1], n, offset, name) + parts[n - 1][4:]
open(dec + '/parts.xx', 'wb').write(part(2, 5) + part(1, 0))
open(dec + '/parts_missing.xx', 'wb').write(part(2, 5))
open(dec + '/parts_off_plan.xx', 'wb').write(part(1, 0) + part(2, 4))
# A record name that is refused, and a parts' name field that falls back to .bashrc.
hidden = part(1, 0, b'../x') + part(2, 5, b'../x')
open(dec + '/parts_hidden.xx', 'wb').write(hidden.replace(b'----SEED.00', b'-.bashrc.00'))
PY

# Wrapped as users meet them.
{ printf 'From: a@b\r\nSubject: file\r\n\r\n'; cat "$three"; printf 'bye\r\n'; } >"$dec/mail.xx"
perl -pe 's/^/> /' "$three" >"$dec/quoted.xx"
tr -d '\r' <"$three" >"$dec/lf_only.xx"
perl -0pe 's/(\*QV2701.*?\r\n\r\n\r\n)(\*QV2701.*?\r\n\r\n\r\n)/$2$1/s' "$three" >"$dec/swapped.xx"
perl -pe 's/^([+\-0-9A-Za-z]{40})/$1\r\n/' "$dec/two_64x12_ad3.xx" >"$dec/recut.xx"
printf 'no blocks here, only *QV27 and :QV2701 text\r\n' >"$dec/no_header.xx"
printf '*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n' >"$dec/header_only.xx"
# A block file committed to git and mailed by format-patch: '+' before every line.
{ printf 'From 0 Mon Sep 17 00:00:00 2001\nSubject: [PATCH] file\n\n---\n+++ b/THREE.XX\n'
  printf '@@ -0,0 +1,37 @@\n'; perl -pe 's/^/+/' "$three"; printf -- '-- \n2.39.5\n'; } \
  >"$dec/git_patch.xx"
# Pasted into Markdown, rendered with smart punctuation and dumped by a text browser:
# the '*' before each header lost, "--" and "---" as UTF-8 dashes, LF line ends, a
# short last line flowed into the end marker's, whose first '*' went too.
perl -0pe 's/\r//g; s/^\*QV2701/QV2701/mg; s/---/\xe2\x80\x94/g; s/--/\xe2\x80\x93/g;
  s/\n\*(\*\*\*\* END)/ $1/g' "$three" >"$dec/smart_dashes.xx"

# Mail: the same blocks sent quoted-printable and base64 by Python's email package, in
# a multipart and in an mbox. The mail target's first byte sets the piece size.
ml="$here/corpus/mail"
mkdir -p "$ml"
python3 - "$three" "$dec" <<'PY'
import email.message, email.policy, mailbox, os, sys
xx = open(sys.argv[1], 'rb').read().decode('ascii')
blocks = xx.split('*QV2701')[1:]
def message(body, cte):
    m = email.message.EmailMessage(policy=email.policy.SMTP)
    m['Subject'] = 'file'
    m.set_content(body, cte=cte)
    return m
out = {'qp.xx': message(xx, 'quoted-printable'), 'base64.xx': message(xx, 'base64')}
mixed = message('see below\r\n', '7bit')
mixed.add_attachment('*QV2701' + blocks[0], cte='quoted-printable')
mixed.add_attachment(message('*QV2701' + blocks[1], 'base64'))
out['multipart.xx'] = mixed
for name, m in out.items():
    open(os.path.join(sys.argv[2], name), 'wb').write(m.as_bytes())
path = os.path.join(sys.argv[2], 'mbox.xx')
if os.path.exists(path):
    os.remove(path)  # the mailbox would add to it
box = mailbox.mbox(path, create=True)
for k, block in enumerate(reversed(blocks)):
    box.add(message('*QV2701' + block, ('7bit', 'quoted-printable')[k % 2]))
box.close()
PY
for form in qp base64 multipart mbox; do
  { printf '\x07'; cat "$dec/$form.xx"; } >"$ml/$form"
done
# Many inputs: the targets split an input at 1E 1E into the messages of a folder (or,
# when it starts with them, files named one word each): a file's blocks one message
# each, and mail beside block files.
perl -0pe 's/(\r\n\r\n\r\n)(?=\*QV2701)/$1\x1e\x1e/g' "$three" >"$dec/folder_blocks.xx"
{ cat "$dec/mail.xx"; printf '\x1e\x1e'; cat "$dec/two_64x12_ad3.xx"; printf '\x1e\x1e'
  cat "$dec/hello.xx"; } >"$dec/folder_files.xx"
{ printf '\x1e\x1e'; cat "$dec/qp.xx"; printf '\x1e\x1e'; cat "$dec/hello.xx"; } >"$dec/words.xx"
{ printf '\x07'; cat "$dec/qp.xx"; printf '\x1e\x1e'; cat "$dec/base64.xx"; printf '\x1e\x1e'
  cat "$dec/multipart.xx"; } >"$ml/folder"
{ printf '\x07\x1e\x1e'; cat "$dec/mbox.xx"; printf '\x1e\x1e'; cat "$dec/base64.xx"; } >"$ml/words"
printf '\x01Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\na=3D=\r\nb\r\n--b--\r\n' >"$ml/small"
# Mail as programs write it: a byte-order mark and blank lines first, a boundary without
# quotes, a part declared base64 that arrives decoded; base64 mail with CR line ends.
printf '\x03\xef\xbb\xbf\r\n\r\nContent-Type: multipart/mixed; boundary=----=_N/a\r\n\r\n------=_N/a\r\nContent-Transfer-Encoding: base64\r\n\r\n*QV2701 a=3D\r\n------=_N/a\r\nContent-Transfer-Encoding: base64\r\n\r\nQUJD\r\n------=_N/a--\r\n' >"$ml/written"
{ printf '\x05'; tail -c +2 "$ml/base64" | tr -d '\n'; } >"$ml/cr_base64"
# An mbox of several files with copies: the blocks plain, then again quoted-printable
# beside another file's.
{ printf '\x09'; tail -c +2 "$ml/mbox"; tail -c +2 "$ml/qp"; cat "$dec/two_64x12_ad3.xx"; } >"$ml/files"
# A long-named file's blocks, its record among them, quoted-printable.
python3 - "$dec/record.xx" "$ml/record" <<'PY'
import email.message, email.policy, sys
m = email.message.EmailMessage(policy=email.policy.SMTP)
m['Subject'] = 'photo'
m.set_content(open(sys.argv[1], 'rb').read().decode('ascii'), cte='quoted-printable')
open(sys.argv[2], 'wb').write(b'\x07' + m.as_bytes())
PY

# The channels that change the blocks' text (one seed each): quoting with initials, a
# patch's '+', headers cut by fold, HTML mail, formail's From line with a CR, a news
# batch, clear signing, page headers, quoted-printable without mail, UTF-16 text and a
# UTF-16 part, data lines cut short.
two="$dec/two_64x12_ad3.xx"
{ printf '\x02'; perl -pe 's/^/AE> /' "$three"; } >"$ml/initials"
{ printf '\x04'; perl -pe 's/^/+/' "$three"; } >"$ml/patch"
{ printf '\x15'; cat "$dec/smart_dashes.xx"; } >"$ml/smart_dashes"
{ printf '\x06'; fold -w 23 "$three"; } >"$ml/fold"
{ printf '\x0b'; printf 'Content-Type: text/html\r\n\r\n<html><body>'
  perl -pe 's/\*/&ast;/g; s/\r$//; s/^(.*)$/<div>$1<\/div>/' "$three"; } >"$ml/html"
{ printf '\x0d'; printf 'From alice@example.org\r  Thu Dec 24 08:00:00 2026\r\n'
  tail -c +2 "$ml/base64"; } >"$ml/formail"
{ printf '\x0e'; printf '#! rnews 40\nPath: a!b\nContent-Transfer-Encoding: base64\n\n'
  tail -c +2 "$ml/base64" | sed -n '/^\r\?$/,$p'; } >"$ml/rnews"
{ printf '\x0f-----BEGIN PGP SIGNED MESSAGE-----\r\nHash: SHA256\r\n\r\n'
  perl -pe 's/^-/- -/' "$three"; printf -- '-----BEGIN PGP SIGNATURE-----\r\n'; } >"$ml/signed"
{ printf '\x10'; pr -l 20 "$three"; } >"$ml/pr"
{ printf '\x11'; perl -pe 's/=/=3D/g; s/\r\n/=0D\r\n/' "$two"; } >"$ml/qp_no_mail"
{ printf '\x12'; iconv -f ASCII -t UTF-16 "$three"; } >"$ml/utf16"
{ printf '\x14Content-Type: text/plain; charset="utf-16"\r\nContent-Transfer-Encoding: base64\r\n\r\n'
  iconv -f ASCII -t UTF-16 "$three" | base64; } >"$ml/utf16_part"
# A message split in two (message/partial), its fragments in an mbox in reverse order,
# beside the first of two fragments of another.
base64 -w 76 "$three" >"$work/b64"
half=$(($(wc -l <"$work/b64") / 2))
fragment() {
  printf 'From a@b Thu Dec 24 08:00:00 2026\nContent-Type: message/partial; number=%s; total=%s;\n\tid="%s"\n\n' "$@"
}
{ printf '\x15'; fragment 2 2 f@b; tail -n +$((half + 1)) "$work/b64"; printf '\n'
  fragment 1 2 g@b; printf 'Content-Transfer-Encoding: base64\n\nQUJD\n\n'
  fragment 1 2 f@b; printf 'Content-Transfer-Encoding: base64\n\n'; head -n "$half" "$work/b64"; } >"$ml/partial"
# The same fragments in a news spool's layout (after an empty line, as mpack writes
# them: no transfer encoding, no "From " line), the second one cut, then sent again.
news_fragment() {
  printf 'Message-ID: <%s@b>\nContent-Type: message/partial; number=%s; total=2;\n\tid="f@b"\n\n' "$@"
}
{ printf '\x16'; news_fragment 1 1; printf 'Content-Transfer-Encoding: base64\n\n'
  head -n "$half" "$work/b64"; printf '\n'
  news_fragment 2 2; tail -n +$((half + 1)) "$work/b64" | head -n 3; printf '\n'
  news_fragment 3 2; tail -n +$((half + 1)) "$work/b64"; } >"$ml/partial_spool"
# A news spool without separator lines: a plain article, then a base64 and a
# quoted-printable one, each after an empty line; and a run that is no header block
# (no transfer encoding, so its charset is not taken).
{ printf '\x15Path: a!b\nNewsgroups: alt.test\nSubject: one\n\nplain =41\n\n'
  printf 'Path: a!c\nMessage-ID: <2@c>\nContent-Transfer-Encoding: base64\n'
  tail -c +2 "$ml/base64" | sed -n '/^\r\?$/,$p'
  printf '\r\nSubject: three\r\nContent-Type: text/plain; charset=utf-16\r\n\r\n'
  printf 'Return-Path: <a@b>\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n'
  perl -pe 's/=/=3D/g' "$three"; } >"$ml/spool"
{ printf '\x13'; perl -pe 's/^([+\-0-9A-Za-z]{50})[+\-0-9A-Za-z]+/$1/' "$three"; } >"$ml/short_lines"

# Round trip: [columns][rows][delimiter][handling][date hi][date lo][name length]
# [other's length][damage length], the name, the other entry's name, the damage bytes,
# then the bytes.
printf '\x08\x4b\x00\x00\x05\x10\x00\x00\x00hello' >"$rt/hello"
printf '\x00\x00\x03\x01\x22\x33\x00\x00\x00%s' "$(head -c 400 "$three")" >"$rt/lf_60x10"
printf '\x28\x00\x09\x02\x01\x02\x00\x00\x00%s' "$(head -c 900 "$three")" >"$rt/quoted_100x10"
printf '\x0c\x05\x05\x03\x40\x00\x00\x00\x00\x00\x01\x02\xff\xfe' >"$rt/mail_small"
printf '\x08\x4b\x00\x00\x05\x10\x06\x06\x00-A.TXT_A.TXThello' >"$rt/dash_taken"
printf '\x08\x4b\x00\x01\x05\x10\x01\x00\x00-hello' >"$rt/dash_alone"
printf '\x08\x4b\x00\x04\x05\x10\x11\x00\x00Holiday photo.jpghello' >"$rt/record"
printf '\x00\x00\x00\x00\x11\x22\x0a\x00\x00\xe6\x97\xa5\xe6\x9c\xac.txthello' >"$rt/record_utf8"
printf '\x08\x4b\x00\x00\x05\x10\x07\x00\x00.bashrchello' >"$rt/record_hidden"
# Damaged on the way, 1,000 bytes in three blocks of 60 x 10: R2, data block 2 deleted
# and recovery block 1 of another version in its place; R1 and a record, data block 1
# deleted and the recovery block of zeros; R2, the last data line one character short;
# R3 quoted, five damages of several kinds.
page="$(head -c 1000 "$three")"
printf '\x00\x00\x00\x08\x05\x10\x00\x00\x0a\x02\x00\x01\x00\x10\x00\x00\x00\x05\x02%s' \
  "$page" >"$rt/recovery_foreign"
printf '\x00\x00\x00\x04\x05\x10\x11\x00\x08Holiday photo.jpg\x02\x00\x01\x00\x13\x00\x00\x02%s' \
  "$page" >"$rt/recovery_zeros"
printf '\x00\x00\x00\x08\x05\x10\x00\x00\x05\x01\x0c\x02\x05\x0f%s' "$page" >"$rt/short_last_line"
printf '\x00\x00\x03\x0e\x05\x10\x00\x00\x1c''\x05\x09\x03\x02\x07\x01\x0a\x05\x00\x00\x07\x01\x03\x01'\
'\x02\x05\x01\x06\x02\x07\x03\x00\x00\x00\x13\x00\x00\x00%s' "$page" >"$rt/damage_quoted"

# Command lines: words separated by NUL.
printf 'E\0HELLO.TXT' >"$cl/encode"
printf 'D\0FILE.XX' >"$cl/decode"
printf 'e\0a.b.c\0072\090\0ad1' >"$cl/layout"
printf 'E\0dir/x:y\\LONGFILENAME.TEXT\0100\0200\0AD9' >"$cl/path"
printf 'E\0F\0 61\0--9\0AD0' >"$cl/bad_words"
printf 'X\0Y\0Z\0W\0V\0U' >"$cl/too_many"
# A decode reads every word after the text: a shell's *.eml, a folder, "-", words that
# name nothing and patterns.
{ printf 'D\0a.eml'; for n in $(seq 2 40); do printf '\0p%02d.eml' "$n"; done
  printf '\0%s' inbox - 72 '*.eml' 'm?/cur' R1; } >"$cl/decode_many"
