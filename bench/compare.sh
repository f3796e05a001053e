#!/usr/bin/env bash
# Side-by-side timings of qv27 against the tools a user would pick instead:
# base64 (coreutils), uuencode/uudecode (sharutils), uuenview/uudeview (uudeview),
# and cat / grep as the limit that merely reading the same bytes sets.
#
#   bash bench/compare.sh   (RUNS=n, TEXT_RUNS=n and WARMUP=n change the run counts;
#                            BASELINE=other/qv27 also times that build against this one)
#
# Installs what it lacks from Debian, builds build-perf (Release) if needed, makes its
# inputs in a scratch directory, runs one hyperfine comparison per job and prints the
# medians, the ratios qv27 / other and every tool's peak memory. A benchmark, not a
# test: it always exits 0 once the timings are taken.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-perf
runs=${RUNS:-60}        # encode and decode: a few milliseconds a run
text_runs=${TEXT_RUNS:-15}  # the 50 MB text: uudeview takes most of a second
warmup=${WARMUP:-5}

# --- tools ---------------------------------------------------------------------------
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v uuencode >/dev/null || need+=(sharutils)
command -v uuenview >/dev/null || need+=(uudeview)
[ -x /usr/bin/time ] || need+=(time)
command -v jq >/dev/null || need+=(jq)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
if [ ${#need[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "== installing ${need[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${need[@]}" >/dev/null
fi

# --- build ---------------------------------------------------------------------------
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target qv27 >/dev/null
qv27=$build/qv27

# --- inputs --------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/qv27-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{enc,dec,text,uud,uuv,uuvtext}
cd "$work"

head -c 999999 /dev/urandom >enc/DATA.BIN
(cd enc && "$qv27" E DATA.BIN 100 200 </dev/null >/dev/null)
mv enc/DATA.XX dec/DATA.XX
base64 enc/DATA.BIN >dec/DATA.b64
uuencode enc/DATA.BIN DATA.BIN >dec/DATA.uue
uuenview -x enc/DATA.BIN >dec/DATA.xxe

# 25 MB of mail-like text, the blocks, 25 MB more. Lower-case words only, so that no
# identifier and no line that the other decoders could take for data turns up by chance.
awk 'BEGIN {
  srand(27); split("the of and to in is that for it as was with be by on not he this are or his from at which but have an they you were her she there one all we their", w, " ");
  for (i = 0; i < 1000; ++i) {
    line = (i % 7 == 0) ? "> " : "";
    n = 6 + int(rand() * 10);
    for (j = 0; j < n; ++j) line = line w[1 + int(rand() * 40)] " ";
    print line "zzz"
  }
}' >para.txt
half=$((25 * 1000 * 1000))
while [ "$(stat -c %s para.txt)" -lt "$half" ]; do cat para.txt para.txt >p2 && mv p2 para.txt; done
head -c "$half" para.txt >before.txt
tail -c "$half" para.txt >after.txt
echo >>before.txt
cat before.txt dec/DATA.XX after.txt >text/MAIL.TXT
rm -f para.txt before.txt after.txt
if ! (cd text && "$qv27" D MAIL.TXT </dev/null >/dev/null && cmp -s DATA.BIN ../enc/DATA.BIN); then
  echo "warning: qv27 does not rebuild the file from the text; its timings mean nothing" >&2
fi
rm -f text/DATA.BIN

# mboxes of 10, 50 and 200 MB: quoted-printable messages of mail-like text, and in the
# middle the 68 blocks, one quoted-printable message each.
mkdir -p mail
for mb in 10 50 200; do
  python3 - dec/DATA.XX "$((mb * 1000 * 1000))" "mail/INBOX$mb" <<'PY'
import quopri, random, sys
xx = open(sys.argv[1], 'rb').read()
size, out = int(sys.argv[2]), open(sys.argv[3], 'wb')
starts = [i for i in range(len(xx)) if xx.startswith(b'*QV2701', i)]
blocks = [xx[a:b] for a, b in zip(starts, starts[1:] + [len(xx)])]
rng = random.Random(27)
words = b'the of and to in is that for it as was with be by on not he this are'.split()
def message(body):
    return (b'From sender@example.org Thu Dec 24 08:00:00 2026\n'
            b'From: sender@example.org\nSubject: news\nMIME-Version: 1.0\n'
            b'Content-Type: text/plain; charset=utf-8\n'
            b'Content-Transfer-Encoding: quoted-printable\n\n' +
            quopri.encodestring(body) + b'\n')
def filler():
    lines = [b' '.join(rng.choice(words) for _ in range(rng.randrange(8, 30))) + b' caf\xc3\xa9'
             for _ in range(60)]
    return message(b'\n'.join(lines) + b'\n')
fillers = [filler() for _ in range(50)]
written = 0
def put(data):
    global written
    out.write(data)
    written += len(data)
while written < size // 2:
    put(fillers[written % 50])
for b in blocks:
    put(message(b))
while written < size:
    put(fillers[written % 50])
PY
done
if ! (cd mail && "$qv27" D INBOX50 </dev/null >/dev/null && cmp -s DATA.BIN ../enc/DATA.BIN); then
  echo "warning: qv27 does not rebuild the file from the mbox; its timings mean nothing" >&2
fi
rm -f mail/DATA.BIN
# The other decoders must rebuild the file from their own encodings too.
base64 -d dec/DATA.b64 | cmp -s - enc/DATA.BIN || echo "warning: base64 -d output differs" >&2
(cd dec && uudecode -o ../uud/DATA.BIN DATA.uue && uudeview -i -o -q -p ../uuv DATA.xxe) \
  >/dev/null 2>&1 || true
for out in uud/DATA.BIN uuv/DATA.BIN; do
  cmp -s "$out" enc/DATA.BIN || echo "warning: $out is not the input" >&2
done

# --- timing --------------------------------------------------------------------------
# Every command runs without a shell (-N). qv27 writes its output beside its input and
# asks before overwriting, so each qv27 run is prepared by removing that output. Tools
# that write to standard output write into a pipe (--output=pipe): GNU grep would stop at
# the first match on /dev/null.
declare -A median
time_group() {  # name, runs, then triples of "label" "prepare" "command"
  local name=$1 count=$2
  shift 2
  local args=() labels=()
  while [ $# -gt 0 ]; do
    labels+=("$1")
    args+=(--prepare "$2" -n "$1" "$3")
    shift 3
  done
  echo
  echo "== $name"
  hyperfine -N --output=pipe --warmup "$warmup" --runs "$count" --style basic \
    --export-json "$work/$name.json" "${args[@]}"
  local i
  for i in "${!labels[@]}"; do
    median[$name/${labels[$i]}]=$(jq -r ".results[$i].median" "$work/$name.json")
  done
}

cd "$work/enc"
time_group encode "$runs" \
  "qv27 E" "rm -f DATA.XX" "$qv27 E DATA.BIN 100 200" \
  "base64" "true" "base64 DATA.BIN" \
  "uuencode" "true" "uuencode DATA.BIN DATA.BIN" \
  "uuenview -x" "true" "uuenview -x DATA.BIN" \
  "cat" "true" "cat DATA.BIN"
rm -f DATA.XX

cd "$work/dec"
time_group decode "$runs" \
  "qv27 D" "rm -f DATA.BIN" "$qv27 D DATA.XX" \
  "base64 -d" "true" "base64 -d DATA.b64" \
  "uudecode" "rm -f ../uud/DATA.BIN" "uudecode -o ../uud/DATA.BIN DATA.uue" \
  "uudeview -i" "rm -f ../uuv/DATA.BIN" "uudeview -i -o -q -p ../uuv DATA.xxe"
rm -f DATA.BIN

cd "$work/text"
time_group text "$text_runs" \
  "qv27 D" "rm -f DATA.BIN" "$qv27 D MAIL.TXT" \
  "uudeview -i" "find ../uuvtext -mindepth 1 -delete" "uudeview -i -o -q -p ../uuvtext MAIL.TXT" \
  "grep -c" "true" "grep -c QV2701 MAIL.TXT"
rm -f DATA.BIN

cd "$work/mail"
time_group mail "$text_runs" \
  "10 MB" "rm -f DATA.BIN" "$qv27 D INBOX10" \
  "50 MB" "rm -f DATA.BIN" "$qv27 D INBOX50" \
  "200 MB" "rm -f DATA.BIN" "$qv27 D INBOX200"
rm -f DATA.BIN

# BASELINE=path/to/another/qv27: that build and this one on the 50 MB text, run by
# turns (one run of each per round), so that a busy machine slows both alike.
if [ -n "${BASELINE:-}" ]; then
  cd "$work/text"
  rounds=${ROUNDS:-40}
  : >"$work/turns.txt"
  for ((i = 0; i < rounds; ++i)); do
    for who in baseline this; do
      bin=$qv27
      [ "$who" = baseline ] && bin=$BASELINE
      rm -f DATA.BIN
      t0=$(date +%s%N)
      "$bin" D MAIL.TXT </dev/null >/dev/null
      t1=$(date +%s%N)
      echo "$who $(((t1 - t0) / 1000))" >>"$work/turns.txt"
    done
  done
  rm -f DATA.BIN
  echo
  echo "== 50 MB text, $rounds rounds by turns: median ms"
  for who in baseline this; do
    printf '%-9s %8.3f\n' "$who" "$(awk -v w="$who" '$1 == w {print $2}' "$work/turns.txt" |
      sort -n | awk '{a[NR] = $1} END {m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; print m / 1000}')"
  done
fi

# --- peak memory ---------------------------------------------------------------------
declare -A peak
measure() {  # name, label, directory, prepare, command...
  local key=$1/$2 dir=$3 prep=$4
  shift 4
  (cd "$dir" && sh -c "$prep" && /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>&1) || true
  peak[$key]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
}
measure encode "qv27 E" "$work/enc" "rm -f DATA.XX" "$qv27" E DATA.BIN 100 200
measure encode base64 "$work/enc" true base64 DATA.BIN
measure encode uuencode "$work/enc" true uuencode DATA.BIN DATA.BIN
measure encode "uuenview -x" "$work/enc" true uuenview -x DATA.BIN
measure encode cat "$work/enc" true cat DATA.BIN
measure decode "qv27 D" "$work/dec" "rm -f DATA.BIN" "$qv27" D DATA.XX
measure decode "base64 -d" "$work/dec" true base64 -d DATA.b64
measure decode uudecode "$work/dec" "rm -f ../uud/DATA.BIN" uudecode -o ../uud/DATA.BIN DATA.uue
measure decode "uudeview -i" "$work/dec" "rm -f ../uuv/DATA.BIN" uudeview -i -o -q -p ../uuv DATA.xxe
measure text "qv27 D" "$work/text" "rm -f DATA.BIN" "$qv27" D MAIL.TXT
measure text "uudeview -i" "$work/text" "find ../uuvtext -mindepth 1 -delete" uudeview -i -o -q -p ../uuvtext MAIL.TXT
measure text "grep -c" "$work/text" true grep -c QV2701 MAIL.TXT
measure mail "200 MB" "$work/mail" "rm -f DATA.BIN" "$qv27" D INBOX200

# --- table ---------------------------------------------------------------------------
echo
echo "== summary: 999,999 random bytes, 100 columns, 200 rows; text: the blocks inside 50 MB"
echo "   $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)"
echo "   hyperfine -N: $runs runs (text: $text_runs) after $warmup warm-up runs each;" \
  "median wall time; peak RSS from /usr/bin/time -v"
echo
printf '| %-7s | %-12s | %11s | %14s | %13s | %10s |\n' \
  job tool "median ms" "qv27 / tool" "peak RSS KiB" "target"
printf '|%s|%s|%s|%s|%s|%s|\n' --------- -------------- ------------- \
  ---------------- --------------- ------------
row() {  # job, label, target text
  local job=$1 label=$2 target=$3 self
  self=$([ "$job" = encode ] && echo "qv27 E" || echo "qv27 D")
  local m=${median[$job/$label]} q=${median[$job/$self]}
  local ratio
  ratio=$(awk -v a="$q" -v b="$m" 'BEGIN {printf "%.3f", a / b}')
  [ "$label" = "$self" ] && ratio="-"
  printf '| %-7s | %-12s | %11.3f | %14s | %13s | %10s |\n' "$job" "$label" \
    "$(awk -v m="$m" 'BEGIN {print m * 1000}')" "$ratio" "${peak[$job/$label]:-?}" "$target"
}
row encode "qv27 E" ""
row encode base64 "<= 1.0"
row encode uuencode ""
row encode "uuenview -x" ""
row encode cat "<= 2.0"
row decode "qv27 D" ""
row decode "base64 -d" "<= 1.0"
row decode uudecode ""
row decode "uudeview -i" ""
row text "qv27 D" ""
row text "uudeview -i" "<= 0.2"
row text "grep -c" "<= 3.0"
echo
for job in encode decode; do
  self=$([ "$job" = encode ] && echo "qv27 E" || echo "qv27 D")
  base=$([ "$job" = encode ] && echo base64 || echo "base64 -d")
  echo "peak memory, $job: qv27 ${peak[$job/$self]} KiB, $base ${peak[$job/$base]} KiB" \
    "(target: at most $base + 1024 KiB)"
done
echo "peak memory, text: qv27 ${peak[text/qv27 D]} KiB; 200 MB mbox: ${peak[mail/200 MB]} KiB"
echo
echo "mbox of quoted-printable messages (qv27 D): median ms, and ms per MB (linear: alike)"
for mb in 10 50 200; do
  m=${median[mail/$mb MB]}
  printf '  %3s MB %10.3f ms %8.3f ms/MB\n' "$mb" "$(awk -v m="$m" 'BEGIN {print m * 1000}')" \
    "$(awk -v m="$m" -v s="$mb" 'BEGIN {print m * 1000 / s}')"
done
exit 0
