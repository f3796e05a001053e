#!/usr/bin/env bash
# Side-by-side timings of qv27 against the tools a user would pick instead:
# base64 (coreutils), uuencode/uudecode (sharutils), uuenview/uudeview (uudeview),
# and cat / grep as the limit that merely reading the same bytes sets; the rows
# "(deb)" are the program as the Debian package builds it.
#
#   bash bench/compare.sh   (RUNS=n, TEXT_RUNS=n, BIG_RUNS=n, ORDER_RUNS=n and WARMUP=n
#                            change the run counts; BIG_MB="50 200 1000" the sizes of the growth texts;
#                            BASELINE=other/qv27 also times that build against this one)
#   ONLY=files50 bash bench/compare.sh   (only the 50 files in one 200 MB mbox;
#                            FILES50_RUNS=n its rounds)
#   ONLY=parts50 bash bench/compare.sh   (only the 50 MB file in parts against split and
#                            each part alone; PARTS50_RUNS=n its rounds)
#   ONLY=bodies bash bench/compare.sh    (only the mail bodies: the 222 MB mixed mbox, the
#                            parts from mail, 9 damaged blocks; BODIES_RUNS=n their runs)
#   ONLY=maildir bash bench/compare.sh   (only the Maildir of 50,000 messages against
#                            reading them once; MAILDIR_RUNS=n its runs)
#
# Installs what it lacks from Debian, builds build-perf (Release) if needed, makes its
# inputs in a scratch directory, runs one hyperfine comparison per job and prints the
# medians, the ratios qv27 / other, every tool's peak memory, and every target with its
# ratio and whether it is met. A benchmark, not a test: it always exits 0 once the
# timings are taken.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-perf
runs=${RUNS:-60}            # encode and decode: a few milliseconds a run
text_runs=${TEXT_RUNS:-30}  # the 50 MB texts: uudeview takes most of a second
big_runs=${BIG_RUNS:-5}     # the growth texts, up to 1 GB
order_runs=${ORDER_RUNS:-10}  # the 200 MB mboxes of blocks in each order
warmup=${WARMUP:-5}
big_mb=${BIG_MB:-"50 200 1000"}
files50_runs=${FILES50_RUNS:-10}  # the 200 MB mbox of 50 files, by turns
parts50_runs=${PARTS50_RUNS:-10}  # the 50 MB file in parts, by turns
bodies_runs=${BODIES_RUNS:-20}  # the mail bodies' rows, and the runs whose CPU times are compared
maildir_runs=${MAILDIR_RUNS:-10}  # the Maildir of 50,000 messages, by turns
rss_limit=1536              # KiB: the peak resident memory every qv27 job stays within

# --- tools ---------------------------------------------------------------------------
need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v uuencode >/dev/null || need+=(sharutils)
command -v uuenview >/dev/null || need+=(uudeview)
[ -x /usr/bin/time ] || need+=(time)
command -v jq >/dev/null || need+=(jq)
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v ld.lld >/dev/null || need+=(lld)  # lays out the static program (cmake/hot_symbols.txt)
command -v g++ >/dev/null || need+=(g++)
command -v python3 >/dev/null || need+=(python3)
command -v dpkg-buildflags >/dev/null || need+=(dpkg-dev)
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
cmake --build "$build" --target qv27 qv27_read_files >/dev/null
qv27=$build/qv27
read_files=$build/qv27_read_files
# The text reader alone, with a point at every header (built with the benchmarks).
text_points=""
if cmake --build "$build" --target qv27_text_points >/dev/null 2>&1; then
  text_points=$build/qv27_text_points
fi
# The Debian package's program beside it: linked dynamically, with dpkg-buildflags'
# hardening flags and optimisation, stripped as dh_strip does.
deb_build=$root/build-perf-deb
if [ ! -f "$deb_build/build.ninja" ]; then
  (export DEB_BUILD_MAINT_OPTIONS=hardening=+all && eval "$(dpkg-buildflags --export=sh)" &&
    cmake -S "$root" -B "$deb_build" -G Ninja -DCMAKE_BUILD_TYPE=None -DQV27_STATIC=OFF \
      -DQV27_TESTS=OFF -DQV27_BENCH=OFF >/dev/null)
fi
cmake --build "$deb_build" --target qv27 >/dev/null
strip --remove-section=.comment --remove-section=.note -o "$deb_build/qv27-deb" "$deb_build/qv27"
qv27_deb=$deb_build/qv27-deb

# --- 50 files in one mbox ------------------------------------------------------------
# 50 random files of 1 KB to 999,999 bytes, each encoded at its own layout and delimiter,
# their blocks one message each (plain, quoted-printable or base64), shuffled together and
# spread through 200 MB of mail. Against it: the same mbox without the block messages
# (reading the mail once), and each file's own messages as they stand in the mbox, in an
# mbox of their own, decoded alone one by one (each file's blocks alone); the whole mbox
# should cost at most 1.3 times the two together. The messages of the two parts are,
# together, exactly those of the whole mbox. Also shown: the 50 XX files decoded alone.
declare -A f50  # the medians (seconds) and the peak memory of the 50-file rows
f50_verdict() { awk -v v="$1" -v l="$2" 'BEGIN {print (v + 0 <= l + 0) ? "met" : "not met"}'; }
files50_inputs() {
  mkdir -p "$work/files50"
  (cd "$work/files50" && python3 - "$qv27" 200000000 <<'PY'
import base64, os, quopri, random, re, subprocess, sys
qv27, size = sys.argv[1], int(sys.argv[2])
rng = random.Random(50)
delimiters = [None] + ['AD%d' % k for k in range(1, 10)]
os.makedirs('src', exist_ok=True)
blocks, names = [], []
for n in range(50):
    length = 999999 if n == 0 else int(1000 * 999.999 ** rng.random())
    while True:  # a layout whose 99 blocks carry the file
        columns = rng.randrange(60, 101, 4)
        least = max(10, -(-length // (99 * (columns * 3 // 4))) + 1)
        if least <= 200:
            break
    rows = rng.randrange(least, 201)
    name = 'F%02d.BIN' % n
    names.append(name)
    data = os.urandom(length)
    open(name, 'wb').write(data)
    open('src/' + name, 'wb').write(data)
    delimiter = delimiters[n % 10]
    command = [qv27, 'E', name, str(columns), str(rows)] + ([delimiter] if delimiter else [])
    subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    os.remove(name)
    xx = open('F%02d.XX' % n, 'rb').read()
    os.makedirs('xx/%02d' % n, exist_ok=True)
    os.rename('F%02d.XX' % n, 'xx/%02d/F%02d.XX' % (n, n))
    starts = [m.start() for m in re.finditer(rb'(?m)^.QV2701-', xx)]
    for k, (a, b) in enumerate(zip(starts, starts[1:] + [len(xx)])):
        blocks.append((n, k, xx[a:b]))
rng.shuffle(blocks)
words = b'the of and to in is that for it as was with be by on not he this are'.split()
def message(body, cte, subject=b'news'):
    if cte == 'base64':
        body = base64.encodebytes(body)
    elif cte == 'quoted-printable':
        body = quopri.encodestring(body)
    return (b'From sender@example.org Thu Dec 24 08:00:00 2026\n'
            b'From: sender@example.org\nSubject: ' + subject + b'\nMIME-Version: 1.0\n'
            b'Content-Type: text/plain; charset=utf-8\n'
            b'Content-Transfer-Encoding: ' + cte.encode() + b'\n\n' + body + b'\n')
ctes = ['7bit', 'quoted-printable', 'base64']
def filler(i):
    lines = [b' '.join(rng.choice(words) for _ in range(rng.randrange(8, 30))) + b' caf\xc3\xa9'
             for _ in range(60)]
    return message(b'\n'.join(lines) + b'\n', ['8bit', 'quoted-printable', 'base64'][i % 3])
fillers = [filler(i) for i in range(50)]
messages = [(n, message(b, rng.choice(ctes), b'part %d of F%02d' % (k + 1, n)))
            for n, k, b in blocks]
gap = (size - sum(len(m) for _, m in messages)) // (len(messages) + 1)
box, rest = open('BOX', 'wb'), open('FILLER', 'wb')
each = {}
for n in range(50):
    os.makedirs('each/%02d' % n, exist_ok=True)
    each[n] = open('each/%02d/BOX' % n, 'wb')
written = j = 0
for i in range(len(messages) + 1):
    while written < gap * (i + 1) + sum(len(m) for _, m in messages[:i]):
        f = fillers[j % 50]
        box.write(f)
        rest.write(f)
        written += len(f)
        j += 1
    if i < len(messages):
        n, m = messages[i]
        box.write(m)
        each[n].write(m)
        written += len(m)
open('NAMES', 'w').write(' '.join(names) + '\n')
print(len(messages), written)
PY
  ) >"$work/files50/made.txt"
  read -r files50_blocks files50_bytes <"$work/files50/made.txt"
  local n ok=1
  (cd "$work/files50" && "$qv27" D BOX </dev/null >/dev/null) || ok=0
  for n in $(cat "$work/files50/NAMES"); do
    cmp -s "$work/files50/$n" "$work/files50/src/$n" || ok=0
    rm -f "$work/files50/$n"
  done
  for n in $(seq -w 0 49); do
    (cd "$work/files50/each/$n" && "$qv27" D BOX </dev/null >/dev/null &&
      cmp -s "F$n.BIN" ../../src/"F$n.BIN") || ok=0
    rm -f "$work/files50/each/$n/F$n.BIN"
  done
  [ "$ok" = 1 ] ||
    echo "warning: qv27 does not rebuild the 50 files from their mboxes; their timings mean nothing" >&2
}

# Rounds by turns, as the orders: the whole mbox, the mbox without blocks, every file's
# own mbox one after the other, and every XX file alone, one of each per round after a
# warm-up round; the wall time of each qv27 process from bash's clock, the 50 summed.
files50_time() {
  local d=$work/files50 i n t0 t1 all rest one xx names
  names=$(cat "$d/NAMES")
  echo
  echo "== files50, $files50_runs rounds by turns"
  : >"$d/times.txt"
  for ((i = 0; i <= files50_runs; ++i)); do
    (cd "$d" && rm -f $names)
    t0=$EPOCHREALTIME
    (cd "$d" && "$qv27" D BOX </dev/null >/dev/null) || true
    t1=$EPOCHREALTIME
    all=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
    t0=$EPOCHREALTIME
    (cd "$d" && "$qv27" D FILLER </dev/null >/dev/null 2>&1) || true  # it holds no header
    t1=$EPOCHREALTIME
    rest=$(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')
    one=0 xx=0
    for n in $(seq -w 0 49); do
      cd "$d/each/$n"
      rm -f "F$n.BIN"
      t0=$EPOCHREALTIME
      "$qv27" D BOX </dev/null >/dev/null || true
      t1=$EPOCHREALTIME
      one=$(awk -v s="$one" -v a="$t0" -v b="$t1" 'BEGIN {print s + b - a}')
      cd "$d/xx/$n"
      rm -f "F$n.BIN"
      t0=$EPOCHREALTIME
      "$qv27" D "F$n.XX" </dev/null >/dev/null || true
      t1=$EPOCHREALTIME
      xx=$(awk -v s="$xx" -v a="$t0" -v b="$t1" 'BEGIN {print s + b - a}')
    done
    [ "$i" -eq 0 ] || echo "$all $rest $one $xx" >>"$d/times.txt"
  done
  cd "$d"
  rm -f $names each/*/F*.BIN xx/*/F*.BIN
  local col
  for col in 1 2 3 4; do
    f50[$col]=$(awk -v c="$col" '{print $c}' "$d/times.txt" | sort -g | awk '{a[NR] = $1}
      END {m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; print m}')
  done
  # the ratio of each round, all / (rest + own mboxes), and its median
  f50[ratio]=$(awk '{print $1 / ($2 + $3)}' "$d/times.txt" | sort -g | awk '{a[NR] = $1}
    END {m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.3f", m}')
  rm -f "$d/F"*.BIN
  (cd "$d" && /usr/bin/time -v -o "$work/time50.txt" "$qv27" D BOX </dev/null >/dev/null 2>&1) || true
  f50[peak]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time50.txt")
  (cd "$d" && rm -f $names)
  cd "$work"
}

files50_report() {
  local all=${f50[1]} rest=${f50[2]} one=${f50[3]}
  local xx=${f50[4]} ratio kib=${f50[peak]:-0}
  ratio=$(awk -v a="$all" -v b="$rest" -v c="$one" 'BEGIN {printf "%.3f", a / (b + c)}')
  echo
  echo "50 files in one mbox: $(awk -v b="$files50_bytes" 'BEGIN {printf "%.1f", b / 1e6}') MB," \
    "$files50_blocks blocks (one message each: plain, quoted-printable or base64), shuffled;"
  echo "  $files50_runs rounds by turns, median ms:"
  printf '  %-44s %10.3f ms\n' "the whole mbox (qv27 D, 50 files)" "$(awk -v m="$all" 'BEGIN {print m * 1000}')" \
    "the mbox without the block messages (qv27 D)" "$(awk -v m="$rest" 'BEGIN {print m * 1000}')" \
    "each file's messages alone, 50 runs summed" "$(awk -v m="$one" 'BEGIN {print m * 1000}')" \
    "each file's XX file alone, 50 runs summed" "$(awk -v m="$xx" 'BEGIN {print m * 1000}')"
  echo "  whole / (without blocks + each alone): $ratio of the medians, ${f50[ratio]}" \
    "the median of the rounds (target: at most 1.3: $(f50_verdict "$ratio" 1.3))"
  echo "  (whole / (without blocks + each XX file alone):" \
    "$(awk -v a="$all" -v b="$rest" -v c="$xx" 'BEGIN {printf "%.3f", a / (b + c)}'))"
  echo "  peak RSS of the 50-file decode: $kib KiB (target: at most 2048 KiB: $(f50_verdict "$kib" 2048))"
}

# --- a 50 MB file in parts -----------------------------------------------------------
# 50,000,000 random bytes encoded in parts (51 block files of 999,999-byte parts at 68
# columns and 200 rows) and decoded from the 51 block files in one text, against the
# way without parts: split into 999,999-byte files, each encoded (68 200) and decoded
# alone, and the decoded parts joined with cat; split + uuenview -x / uudeview -i
# beside. Rounds by turns; the wall time of each job from bash's clock.
declare -A p50  # medians (seconds) by job, and peak memory
p50_jobs=("qv27 E in parts" "split + qv27 E each" "qv27 E each" "split + uuenview -x each"
  "qv27 D in parts" "qv27 D each + cat" "qv27 D each" "uudeview -i")
parts50_inputs() {
  local d=$work/parts50
  mkdir -p "$d"/{src,whole,dec,split,splitdec,uu,uudec}
  head -c 50000000 /dev/urandom >"$d/src/BIG.BIN"
  cp "$d/src/BIG.BIN" "$d/whole/BIG.BIN"
  (cd "$d/whole" && "$qv27" E BIG.BIN </dev/null >/dev/null && cat BIG??*.XX >../dec/ALL.TXT)
  (cd "$d/split" && split -b 999999 -d -a 2 ../src/BIG.BIN P &&
    for f in P??; do "$qv27" E "$f" 68 200 </dev/null >/dev/null; done && cp P??.XX ../splitdec/)
  (cd "$d/uu" && split -b 999999 -d -a 2 ../src/BIG.BIN P &&
    for f in P??; do uuenview -x "$f" >"$f.xxe"; done && cp P??.xxe ../uudec/)
  local ok=1
  (cd "$d/dec" && "$qv27" D ALL.TXT </dev/null >/dev/null && cmp -s BIG.BIN ../src/BIG.BIN) || ok=0
  [ "$ok" = 1 ] || echo "warning: qv27 does not join the 50 MB file from its parts" >&2
  rm -f "$d/dec/BIG.BIN"
}
parts50_round() {
  local d=$work/parts50 t0 t1 f line=""
  lap() { t1=$EPOCHREALTIME; line+=" $(awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}')"; }
  cd "$d/whole" && rm -f BIG??*.XX
  t0=$EPOCHREALTIME; "$qv27" E BIG.BIN </dev/null >/dev/null || true; lap
  cd "$d/split" && rm -f P??*
  t0=$EPOCHREALTIME
  split -b 999999 -d -a 2 ../src/BIG.BIN P
  for f in P??; do "$qv27" E "$f" 68 200 </dev/null >/dev/null || true; done
  lap
  rm -f P??.XX
  t0=$EPOCHREALTIME
  for f in P??; do "$qv27" E "$f" 68 200 </dev/null >/dev/null || true; done
  lap
  cd "$d/uu" && rm -f P??*
  t0=$EPOCHREALTIME
  split -b 999999 -d -a 2 ../src/BIG.BIN P
  for f in P??; do uuenview -x "$f" >"$f.xxe"; done
  lap
  cd "$d/dec" && rm -f BIG.BIN
  t0=$EPOCHREALTIME; "$qv27" D ALL.TXT </dev/null >/dev/null || true; lap
  cd "$d/splitdec" && rm -f P?? BIG.BIN
  t0=$EPOCHREALTIME
  for f in P??.XX; do "$qv27" D "$f" </dev/null >/dev/null || true; done
  cat P?? >BIG.BIN
  lap
  rm -f P?? BIG.BIN
  t0=$EPOCHREALTIME
  for f in P??.XX; do "$qv27" D "$f" </dev/null >/dev/null || true; done
  lap
  cd "$d/uudec" && rm -f P??
  t0=$EPOCHREALTIME; uudeview -i -q P??.xxe </dev/null >/dev/null 2>&1 || true; lap
  echo "${line# }"
}
parts50_time() {
  local d=$work/parts50 i col
  echo
  echo "== parts50, $parts50_runs rounds by turns"
  : >"$d/times.txt"
  for ((i = 0; i <= parts50_runs; ++i)); do
    if [ "$i" -eq 0 ]; then parts50_round >/dev/null; else parts50_round >>"$d/times.txt"; fi
  done
  for col in $(seq 1 ${#p50_jobs[@]}); do
    p50[$col]=$(awk -v c="$col" '{print $c}' "$d/times.txt" | sort -g | awk '{a[NR] = $1}
      END {m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; print m}')
  done
  (cd "$d/whole" && rm -f BIG??*.XX &&
    /usr/bin/time -v -o "$work/time-p50e.txt" "$qv27" E BIG.BIN </dev/null >/dev/null 2>&1) || true
  (cd "$d/dec" && rm -f BIG.BIN &&
    /usr/bin/time -v -o "$work/time-p50d.txt" "$qv27" D ALL.TXT </dev/null >/dev/null 2>&1) || true
  p50[peak-e]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-p50e.txt")
  p50[peak-d]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-p50d.txt")
  cd "$work"
}
parts50_report() {
  local k
  echo
  echo "a 50 MB file in parts (51 parts of 999,999 bytes at 68 200): $parts50_runs rounds by turns, median ms"
  for k in $(seq 1 ${#p50_jobs[@]}); do
    printf '  %-28s %10.3f ms\n' "${p50_jobs[$((k - 1))]}" "$(awk -v m="${p50[$k]}" 'BEGIN {print m * 1000}')"
  done
  local er dr
  er=$(awk -v a="${p50[1]}" -v b="${p50[2]}" 'BEGIN {printf "%.3f", a / b}')
  dr=$(awk -v a="${p50[5]}" -v b="${p50[6]}" 'BEGIN {printf "%.3f", a / b}')
  echo "  encode in parts / split + E each: $er (target: at most 1.3: $(f50_verdict "$er" 1.3));" \
    "/ E each alone: $(awk -v a="${p50[1]}" -v b="${p50[3]}" 'BEGIN {printf "%.3f", a / b}')"
  echo "  decode in parts / D each + cat: $dr (target: at most 1.3: $(f50_verdict "$dr" 1.3));" \
    "/ D each alone: $(awk -v a="${p50[5]}" -v b="${p50[7]}" 'BEGIN {printf "%.3f", a / b}')"
  echo "  peak RSS: encode ${p50[peak-e]} KiB, decode ${p50[peak-d]} KiB" \
    "(target for the decode: at most 2048 KiB: $(f50_verdict "${p50[peak-d]}" 2048))"
}

# --- mail bodies ---------------------------------------------------------------------
# bench/mixed_mbox.py makes a 222 MB mbox (145 MB of ordinary mail in 8bit,
# quoted-printable and base64, and 50 files of 999,999 bytes, each block file mailed in
# one of them), a 50 MB file's 51 block files concatenated and mailed one a message, and
# a block file with R9 whose 9 data blocks are damaged by one character each. Rows: the
# mbox against cat of it, into a pipe and into /dev/null (target: at most 3 times; qv27
# also writes the 50 files, 50 MB, and reads the blocks' text twice), the slowest of $bodies_runs runs of
# it against the fastest by CPU time (user + system; target: at most 1.3), the parts
# from mail against the same parts concatenated (at most 1.3), the 9 damaged blocks
# rebuilt against the plain decode of the same file without recovery blocks and against
# the decode of the file with R9 with nothing damaged (at most 1.3 each), and the peak
# memory of the mbox's decode (under 2 MiB).
declare -A mb34  # medians (seconds), the CPU times' spread, and peak memory
bodies_inputs() {
  local d=$work/bodies n ok=1
  mkdir -p "$d"/{box,parts,mail,plain,damaged}
  python3 "$root/bench/mixed_mbox.py" "$qv27" "$d" >/dev/null
  (cd "$d/box" && "$qv27" D ../MIXED.MBOX </dev/null >/dev/null) || ok=0
  for n in $(seq -w 0 49); do
    cmp -s "$d/box/F$n.BIN" "$d/src/F$n.BIN" || ok=0
  done
  (cd "$d/parts" && "$qv27" D ../PARTS.TXT </dev/null >/dev/null && cmp -s BIG.BIN ../src/BIG.BIN) || ok=0
  (cd "$d/mail" && "$qv27" D ../PARTS.MBOX </dev/null >/dev/null && cmp -s BIG.BIN ../src/BIG.BIN) || ok=0
  (cd "$d/damaged" && "$qv27" D ../DAMAGED9.XX </dev/null >/dev/null && cmp -s DATA.BIN ../src/DATA.BIN) || ok=0
  rm -f "$d"/box/F*.BIN "$d"/{parts,mail}/BIG.BIN "$d"/damaged/DATA.BIN
  [ "$ok" = 1 ] || echo "warning: qv27 does not rebuild the mail bodies' files; their timings mean nothing" >&2
}
bodies_group() {  # name, output, then triples of "label" "directory" "command"
  local name=$1 output=$2 args=() labels=() i
  shift 2
  while [ $# -gt 0 ]; do
    labels+=("$1")
    # hyperfine -N runs the preparation without a shell too: the glob needs one.
    args+=(--prepare "sh -c 'rm -f $2/F??.BIN $2/BIG.BIN $2/DATA.BIN'" -n "$1" "$3")
    shift 3
  done
  echo
  echo "== $name"
  hyperfine -N --output="$output" --warmup 3 --runs "$bodies_runs" --style basic \
    --export-json "$work/$name.json" "${args[@]}"
  for i in "${!labels[@]}"; do
    mb34[$name/${labels[$i]}]=$(jq -r ".results[$i].median" "$work/$name.json")
  done
}
bodies_time() {
  local d=$work/bodies
  cd "$d/box"
  bodies_group bodies-mbox pipe "qv27 D" "$d/box" "$qv27 D ../MIXED.MBOX" \
    "cat" "$d/box" "cat ../MIXED.MBOX"
  bodies_group bodies-mbox-null null "qv27 D" "$d/box" "$qv27 D ../MIXED.MBOX" \
    "cat" "$d/box" "cat ../MIXED.MBOX"
  cd "$d/mail"
  bodies_group bodies-parts pipe "from mail" "$d/mail" "$qv27 D ../PARTS.MBOX" \
    "concatenated" "$d/mail" "$qv27 D ../PARTS.TXT"
  cd "$d/damaged"
  bodies_group bodies-damaged pipe "9 damaged" "$d/damaged" "$qv27 D ../DAMAGED9.XX" \
    "plain" "$d/damaged" "$qv27 D ../PLAIN.XX" "R9, all there" "$d/damaged" "$qv27 D ../REC.XX"
  # The CPU time of each of the runs, one after the other, from the kernel's count.
  cd "$d/box"
  python3 - "$qv27" "$bodies_runs" >"$work/bodies-cpu.txt" <<'PY'
import glob, os, resource, subprocess, sys
qv27, runs = sys.argv[1], int(sys.argv[2])
for i in range(runs + 1):
    for f in glob.glob('F??.BIN'):
        os.remove(f)
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run([qv27, 'D', '../MIXED.MBOX'], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if i > 0:  # the first warms up
        print('%.4f' % (after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime))
PY
  rm -f F??.BIN
  mb34[cpu-min]=$(sort -g "$work/bodies-cpu.txt" | head -1)
  mb34[cpu-max]=$(sort -g "$work/bodies-cpu.txt" | tail -1)
  mb34[cpu-all]=$(sort -g "$work/bodies-cpu.txt" | tr '\n' ' ')
  (/usr/bin/time -v -o "$work/time-bodies.txt" "$qv27" D ../MIXED.MBOX </dev/null >/dev/null 2>&1) || true
  mb34[peak]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-bodies.txt")
  rm -f F??.BIN
  if [ -n "${peak_at_exit:-}" ]; then
    mb34[exact]=$("$peak_at_exit" "$qv27" D ../MIXED.MBOX 2>/dev/null || true)
    rm -f F??.BIN
  fi
  cd "$work"
}
bodies_report() {
  local r
  echo
  echo "mail bodies: $bodies_runs runs each, median ms"
  row34() {  # label, numerator key, denominator key, target
    r=$(awk -v a="${mb34[$2]}" -v b="${mb34[$3]}" 'BEGIN {printf "%.2f", a / b}')
    printf '  %-46s %9.1f / %9.1f ms = %s (target: at most %s: %s)\n' "$1" \
      "$(awk -v m="${mb34[$2]}" 'BEGIN {print m * 1000}')" \
      "$(awk -v m="${mb34[$3]}" 'BEGIN {print m * 1000}')" "$r" "$4" "$(f50_verdict "$r" "$4")"
  }
  row34 "222 MB mixed mbox: qv27 D / cat, into a pipe" "bodies-mbox/qv27 D" "bodies-mbox/cat" 3
  row34 "222 MB mixed mbox: qv27 D / cat, into /dev/null" "bodies-mbox-null/qv27 D" \
    "bodies-mbox-null/cat" 3
  row34 "50 MB file's 51 parts: from mail / concatenated" "bodies-parts/from mail" \
    "bodies-parts/concatenated" 1.3
  row34 "9 damaged blocks rebuilt / plain decode" "bodies-damaged/9 damaged" "bodies-damaged/plain" 1.3
  row34 "9 damaged blocks rebuilt / R9, all there" "bodies-damaged/9 damaged" \
    "bodies-damaged/R9, all there" 1.3
  r=$(awk -v a="${mb34[cpu-max]}" -v b="${mb34[cpu-min]}" 'BEGIN {printf "%.2f", a / b}')
  echo "  the mbox's CPU time, slowest / fastest of $bodies_runs runs: ${mb34[cpu-max]} / ${mb34[cpu-min]} s" \
    "= $r (target: at most 1.3: $(f50_verdict "$r" 1.3)); all: ${mb34[cpu-all]}"
  echo "  peak RSS of the mbox's decode: ${mb34[peak]} KiB${mb34[exact]:+, ${mb34[exact]} KiB at its exit}" \
    "(target: under 2048 KiB: $(f50_verdict "${mb34[exact]:-${mb34[peak]}}" 2047))"
}

# --- a Maildir of 50,000 messages ------------------------------------------------------
# 50,000 messages of ordinary mail (1 to 6 KB of words, one in five quoted-printable,
# one in ten base64) in cur/ and new/, and among them the blocks of a 300,000-byte file,
# one block a message (plain, quoted-printable or base64, some quoted in a reply).
# qv27 D on the Maildir against the floor that 50,000 opens set: qv27_read_files lists
# cur/ and new/ and opens, reads in 256 KiB pieces and closes every message once
# (target: at most 1.3 times it). Also the peak memory against the static program's
# 2 MiB plus the table of inputs (24 bytes a file, its name's bytes and one more).
declare -A md50
maildir_inputs() {
  local d=$work/maildir
  mkdir -p "$d/out"
  head -c 300000 /dev/urandom >"$d/DATA.BIN"
  (cd "$d" && "$qv27" E DATA.BIN </dev/null >/dev/null)
  md50[table]=$(python3 - "$d" 50000 <<'PY'
import base64, os, quopri, random, sys
d, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(34)
xx = open(os.path.join(d, 'DATA.XX'), 'rb').read()
starts = [i for i in range(len(xx)) if xx.startswith(b'*QV2701', i)]
blocks = [xx[a:b] for a, b in zip(starts, starts[1:] + [len(xx)])]
words = b'the of and to in is that for it as was with be by on not he this are or his from at which but have an they you were her she there one all we their'.split()
def text(size):
    out, n = [], 0
    while n < size:
        line = b' '.join(rng.choice(words) for _ in range(rng.randint(6, 14))) + b'\n'
        out.append(line)
        n += len(line)
    return b''.join(out)
places = set(rng.sample(range(count), len(blocks)))
block_at = dict(zip(sorted(places), blocks))
for sub in ('cur', 'new', 'tmp'):
    os.makedirs(os.path.join(d, 'Maildir', sub), exist_ok=True)
table = 0
for k in range(count):
    head = b'From: sender%d@example.org\nTo: list@example.org\nSubject: message %d\n' % (k % 97, k)
    if k in block_at:
        body, how = block_at[k], k % 4
    else:
        body, how = text(rng.randint(1000, 6000)), (1 if k % 5 == 0 else 2 if k % 10 == 1 else 0)
    if how == 1:
        msg = head + b'Content-Transfer-Encoding: quoted-printable\n\n' + quopri.encodestring(body)
    elif how == 2:
        msg = head + b'Content-Transfer-Encoding: base64\n\n' + base64.encodebytes(body)
    elif how == 3:
        msg = head + b'\nOn Monday, sender wrote:\n' + b''.join(b'> ' + l for l in body.splitlines(True))
    else:
        msg = head + b'\n' + body
    name = '%d.M%dP%d.mail.example.org,S=%d:2,S' % (1735400000 + k, rng.randint(100000, 999999), 4000 + k % 5000, len(msg))
    sub = 'cur' if k < count * 9 // 10 else 'new'
    with open(os.path.join(d, 'Maildir', sub, name), 'wb') as f:
        f.write(msg)
    table += 24 + len(name) + 1
print(table)
PY
)
  mv "$d/DATA.BIN" "$d/ORIG.BIN"
  if ! (cd "$d/out" && "$qv27" D ../Maildir </dev/null >/dev/null && cmp -s DATA.BIN ../ORIG.BIN); then
    echo "warning: qv27 does not rebuild the Maildir's file; its timings mean nothing" >&2
  fi
  rm -f "$d/out/DATA.BIN"
}
maildir_time() {
  local d=$work/maildir
  cd "$d/out"
  echo
  echo "== maildir"
  # The files' pages in memory for both.
  "$read_files" ../Maildir >/dev/null
  hyperfine -N --output=pipe --warmup 2 --runs "$maildir_runs" --style basic \
    --export-json "$work/maildir.json" \
    --prepare "rm -f $d/out/DATA.BIN" -n "qv27 D" "$qv27 D ../Maildir" \
    --prepare "true" -n "read once" "$read_files ../Maildir"
  md50[qv27]=$(jq -r '.results[0].median' "$work/maildir.json")
  md50[read]=$(jq -r '.results[1].median' "$work/maildir.json")
  rm -f DATA.BIN
  (/usr/bin/time -v -o "$work/time-maildir.txt" "$qv27" D ../Maildir </dev/null >/dev/null 2>&1) || true
  md50[peak]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time-maildir.txt")
  rm -f DATA.BIN
  if [ -n "${peak_at_exit:-}" ]; then
    md50[exact]=$("$peak_at_exit" "$qv27" D ../Maildir 2>/dev/null || true)
    rm -f DATA.BIN
  fi
  cd "$work"
}
maildir_report() {
  local r limit
  r=$(awk -v a="${md50[qv27]}" -v b="${md50[read]}" 'BEGIN {printf "%.2f", a / b}')
  limit=$(( 2048 + (${md50[table]} + 1023) / 1024 ))
  echo
  echo "Maildir of 50,000 messages: $maildir_runs runs each, median ms"
  printf '  %-46s %9.1f / %9.1f ms = %s (target: at most 1.3: %s)\n' \
    "qv27 D / reading every message once" \
    "$(awk -v m="${md50[qv27]}" 'BEGIN {print m * 1000}')" \
    "$(awk -v m="${md50[read]}" 'BEGIN {print m * 1000}')" "$r" "$(f50_verdict "$r" 1.3)"
  echo "  peak RSS: ${md50[peak]} KiB${md50[exact]:+, ${md50[exact]} KiB at its exit}" \
    "(target: 2048 KiB and the table's $(( (${md50[table]} + 1023) / 1024 )) KiB," \
    "at most $limit KiB: $(f50_verdict "${md50[exact]:-${md50[peak]}}" "$limit"))"
}

if [ "${ONLY:-}" = maildir ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv27-compare.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cmake --build "$build" --target qv27_peak_at_exit >/dev/null 2>&1 &&
    peak_at_exit=$build/qv27_peak_at_exit
  maildir_inputs
  maildir_time
  maildir_report
  exit 0
fi

if [ "${ONLY:-}" = bodies ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv27-compare.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cmake --build "$build" --target qv27_peak_at_exit >/dev/null 2>&1 &&
    peak_at_exit=$build/qv27_peak_at_exit
  bodies_inputs
  bodies_time
  bodies_report
  exit 0
fi

if [ "${ONLY:-}" = parts50 ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv27-compare.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  parts50_inputs
  parts50_time
  parts50_report
  exit 0
fi

if [ "${ONLY:-}" = files50 ]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/qv27-compare.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  files50_inputs
  files50_time
  files50_report
  exit 0
fi

# --- inputs --------------------------------------------------------------------------
work=$(mktemp -d "${TMPDIR:-/tmp}/qv27-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{enc,dec,text,uud,uuv,uuvtext,mid,end,out,rec}
cd "$work"

head -c 999999 /dev/urandom >enc/DATA.BIN
(cd enc && "$qv27" E DATA.BIN 100 200 </dev/null >/dev/null)
mv enc/DATA.XX dec/DATA.XX
base64 enc/DATA.BIN >dec/DATA.b64
# Recovery blocks: the same file with R9, and that block file with 9 of its 68 data
# blocks taken out (every 7th from the 3rd, the short last one among them).
cp enc/DATA.BIN rec/DATA.BIN
(cd rec && "$qv27" E DATA.BIN 100 200 R9 </dev/null >/dev/null && mv DATA.XX REC.XX)
python3 - "$work/rec/REC.XX" "$work/rec/LOST9.XX" <<'PY'
import re, sys
t = open(sys.argv[1], 'rb').read()
starts = [m.start() for m in re.finditer(rb'\*QV27(01|R1)', t)]
blocks = [t[a:b] for a, b in zip(starts, starts[1:] + [len(t)])]
lost = {3, 10, 17, 24, 31, 38, 45, 52, 68}
out = t[:starts[0]] + b''.join(b for n, b in enumerate(blocks, 1) if n not in lost)
open(sys.argv[2], 'wb').write(out)
PY
if ! (cd rec && mv DATA.BIN ORIG.BIN && "$qv27" D LOST9.XX </dev/null >/dev/null &&
  cmp -s DATA.BIN ORIG.BIN); then
  echo "warning: the 9 lost blocks are not rebuilt" >&2
fi
rm -f rec/DATA.BIN
mv rec/ORIG.BIN rec/DATA.BIN
cp dec/DATA.XX rec/PLAIN.XX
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

# Random words of random letters, some capitalised, some with punctuation, CR LF line
# ends: 2 MB of them made once and repeated. Letters only, so no identifier by chance.
python3 - >words.txt <<'EOF'
import random, sys
random.seed(15)
letters = "abcdefghijklmnopqrstuvwxyz"
out, size = [], 0
while size < 2_000_000:
    words = []
    for _ in range(random.randint(4, 14)):
        w = "".join(random.choice(letters) for _ in range(random.randint(1, 11)))
        if random.random() < 0.15:
            w = w.capitalize()
        if random.random() < 0.1:
            w += random.choice(",.;:!?")
        words.append(w)
    line = " ".join(words) + "\r\n"
    out.append(line)
    size += len(line)
sys.stdout.write("".join(out))
EOF
# Words, cut at a line end, of at least $1 bytes.
words_of() {
  local want=$1
  cp words.txt w1
  while [ "$(stat -c %s w1)" -lt "$want" ]; do cat w1 w1 >w2 && mv w2 w1; done
  head -c "$want" w1 | sed '$d'
  rm -f w1
}
words_of "$half" >half.txt
cat half.txt dec/DATA.XX half.txt >mid/MID.TXT
words_of $((2 * half)) >whole.txt
cat whole.txt dec/DATA.XX >end/END.TXT
rm -f half.txt whole.txt

# The growth texts: n MB of words with the blocks in the middle.
for mb in $big_mb; do
  mkdir -p "big$mb"
  words_of $((mb * 500 * 1000)) >half.txt
  cat half.txt dec/DATA.XX half.txt >"big$mb/BIG.TXT"
  rm -f half.txt
done
rm -f words.txt

for text in text/MAIL.TXT mid/MID.TXT end/END.TXT; do
  dir=${text%/*}
  if ! (cd "$dir" && "$qv27" D "${text#*/}" </dev/null >/dev/null &&
    cmp -s DATA.BIN ../enc/DATA.BIN); then
    echo "warning: qv27 does not rebuild the file from $text; its timings mean nothing" >&2
  fi
  rm -f "$dir/DATA.BIN"
done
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

# 200 MB mboxes with the 99 blocks of the file (100 columns, 136 rows) spread through
# them, one message each, in order, reversed and shuffled, sent quoted-printable or
# base64 like the messages between them.
mkdir -p orders
(cd orders && cp ../enc/DATA.BIN . && "$qv27" E DATA.BIN 100 136 </dev/null >/dev/null && rm DATA.BIN)
for cte in qp base64; do
  for order in in reversed shuffled; do
    python3 - orders/DATA.XX 200000000 "orders/$cte-$order.box" "$cte" "$order" <<'PY'
import base64, quopri, random, sys
xx, size = open(sys.argv[1], 'rb').read(), int(sys.argv[2])
out, cte, order = open(sys.argv[3], 'wb'), sys.argv[4], sys.argv[5]
starts = [i for i in range(len(xx)) if xx.startswith(b'*QV2701', i)]
blocks = [xx[a:b] for a, b in zip(starts, starts[1:] + [len(xx)])]
if order == 'reversed':
    blocks.reverse()
elif order == 'shuffled':
    random.Random(99).shuffle(blocks)
rng = random.Random(27)
words = b'the of and to in is that for it as was with be by on not he this are'.split()
def message(body):
    encoded = base64.encodebytes(body) if cte == 'base64' else quopri.encodestring(body)
    return (b'From sender@example.org Thu Dec 24 08:00:00 2026\n'
            b'From: sender@example.org\nSubject: news\nMIME-Version: 1.0\n'
            b'Content-Type: text/plain; charset=utf-8\n'
            b'Content-Transfer-Encoding: ' + (b'base64' if cte == 'base64' else
                                               b'quoted-printable') + b'\n\n' + encoded + b'\n')
def filler():
    lines = [b' '.join(rng.choice(words) for _ in range(rng.randrange(8, 30))) + b' caf\xc3\xa9'
             for _ in range(60)]
    return message(b'\n'.join(lines) + b'\n')
fillers = [filler() for _ in range(50)]
messages = [message(b) for b in blocks]
gap = (size - sum(map(len, messages))) // (len(messages) + 1)
written = k = 0
for i in range(len(messages) + 1):
    goal = gap * (i + 1) + sum(map(len, messages[:i]))
    while written < goal:
        out.write(fillers[k % 50])
        written += len(fillers[k % 50])
        k += 1
    if i < len(messages):
        out.write(messages[i])
        written += len(messages[i])
PY
    if ! (cd orders && "$qv27" D "$cte-$order.box" </dev/null >/dev/null &&
      cmp -s DATA.BIN ../enc/DATA.BIN); then
      echo "warning: qv27 does not rebuild the file from orders/$cte-$order.box;" \
        "its timings mean nothing" >&2
    fi
    rm -f orders/DATA.BIN
  done
done
# 9,999 headers: mboxes of 9,999 messages, each a body of its own, the one block of a
# 5-byte file after 8 KB of text sent quoted-printable, inside one multipart (BOX) or
# eight nested ones (DEEP) whose boundaries of 70 bytes no other message has (the
# decode refuses the copies; its memory is what is measured). The text reader alone,
# with a point saved at each of the 9,999 headers and read back shuffled, is measured
# on both too (qv27_text_points).
mkdir -p many
# RECORDS is BOX for a long-named 5-byte file: its first message holds its block file
# (two copies of its record block and its data block), the 9,996 others a copy of its
# record block each: 9,998 record headers.
(cd many && printf 'hello' >HELLO.TXT && "$qv27" E HELLO.TXT </dev/null >/dev/null &&
  printf 'hello' >'hello world.txt' && "$qv27" E 'hello world.txt' </dev/null >/dev/null 2>&1 &&
  for depth in 1 8 records; do
    python3 "$root/bench/header_mbox.py" \
      "$([ $depth = records ] && echo HELLOW~1.XX || echo HELLO.XX)" \
      "$([ $depth = 1 ] && echo BOX || { [ $depth = 8 ] && echo DEEP || echo RECORDS; })" \
      "$depth" "$([ $depth = records ] && echo 9997 || echo 9999)"
  done
)

# 8,000 message/partial fragments: the block file in 10 messages of whole blocks (a
# base64 body each), each split into 800 fragments, as a news spool lays them out
# (after an empty line, no "From " lines: NEWS) and with a "From " line each (MBOX).
# Each fragment's body ends at the next header run, so NEWS costs what MBOX costs.
mkdir -p frag
python3 - dec/DATA.XX 10 800 frag <<'PY'
import base64, re, sys
xx, ids, each, out = open(sys.argv[1], 'rb').read(), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
starts = [m.start() for m in re.finditer(rb'(?m)^.QV2701-', xx)]
cuts = [starts[k * len(starts) // ids] for k in range(ids)] + [len(xx)]
fragments = []
for m in range(ids):
    message = (b'Content-Type: application/octet-stream; name="DATA.XX"\n'
               b'Content-Transfer-Encoding: base64\n\n' + base64.encodebytes(xx[cuts[m]:cuts[m + 1]]))
    lines = message.splitlines(keepends=True)
    for k in range(each):
        body = b''.join(lines[k * len(lines) // each:(k + 1) * len(lines) // each])
        fragments.append(b'Message-ID: <%d.%d@example.org>\nSubject: DATA.XX (%d/%d)\n'
                         b'Content-Type: message/partial; number=%d; total=%d;\n'
                         b'\tid="%d@example.org"\nContent-Transfer-Encoding: 7bit\n\n'
                         % (m, k + 1, k + 1, each, k + 1, each, m) + body)
open(out + '/NEWS', 'wb').write(b'\n'.join(fragments))
open(out + '/MBOX', 'wb').write(b''.join(b'From alice@example.org Thu Dec 24 08:00:00 2026\n' + f
                                         + b'\n' for f in fragments))
PY
for box in NEWS MBOX; do
  if ! (cd frag && "$qv27" D $box </dev/null >/dev/null && cmp -s DATA.BIN ../enc/DATA.BIN); then
    echo "warning: qv27 does not rebuild the file from frag/$box; its timings mean nothing" >&2
  fi
  rm -f frag/DATA.BIN
done

# The other decoders must rebuild the file from their own encodings too.
base64 -d dec/DATA.b64 | cmp -s - enc/DATA.BIN || echo "warning: base64 -d output differs" >&2
(cd dec && uudecode -o ../uud/DATA.BIN DATA.uue && uudeview -i -o -q -p ../uuv DATA.xxe) \
  >/dev/null 2>&1 || true
for out in uud/DATA.BIN uuv/DATA.BIN; do
  cmp -s "$out" enc/DATA.BIN || echo "warning: $out is not the input" >&2
done

# --- timing --------------------------------------------------------------------------
# Every command runs without a shell (-N). hyperfine runs a group's commands one after
# the other, so each group times qv27 first and the tool its target names right after
# it, before the slow tools, so that a change of load between them counts least. qv27 writes its output beside its input and
# asks before overwriting, so each qv27 run is prepared by removing that output. Tools
# that write to standard output write into a pipe (--output=pipe) unless the group
# says otherwise: GNU grep would stop at the first match on /dev/null.
declare -A median
time_group() {  # name, runs, output, then triples of "label" "prepare" "command"
  local name=$1 count=$2 output=$3
  shift 3
  local args=() labels=()
  while [ $# -gt 0 ]; do
    labels+=("$1")
    args+=(--prepare "$2" -n "$1" "$3")
    shift 3
  done
  echo
  echo "== $name"
  hyperfine -N --output="$output" --warmup "$warmup" --runs "$count" --style basic \
    --export-json "$work/$name.json" "${args[@]}"
  local i
  for i in "${!labels[@]}"; do
    median[$name/${labels[$i]}]=$(jq -r ".results[$i].median" "$work/$name.json")
  done
}

cd "$work/enc"
time_group encode "$runs" pipe \
  "qv27 E" "rm -f DATA.XX" "$qv27 E DATA.BIN 100 200" \
  "cat" "true" "cat DATA.BIN" \
  "base64" "true" "base64 DATA.BIN" \
  "qv27 E (deb)" "rm -f DATA.XX" "$qv27_deb E DATA.BIN 100 200" \
  "uuencode" "true" "uuencode DATA.BIN DATA.BIN" \
  "uuenview -x" "true" "uuenview -x DATA.BIN"
# cat's copy into the other two places; qv27 always writes a file beside its input,
# and its progress goes where cat's copy goes.
time_group encode-null "$runs" null \
  "qv27 E" "rm -f DATA.XX" "$qv27 E DATA.BIN 100 200" \
  "cat" "true" "cat DATA.BIN"
time_group encode-file "$runs" "$work/out/COPY.BIN" \
  "qv27 E" "rm -f DATA.XX" "$qv27 E DATA.BIN 100 200" \
  "cat" "rm -f $work/out/COPY.BIN" "cat DATA.BIN"
rm -f DATA.XX "$work/out/COPY.BIN"

cd "$work/dec"
time_group decode "$runs" pipe \
  "qv27 D" "rm -f DATA.BIN" "$qv27 D DATA.XX" \
  "base64 -d" "true" "base64 -d DATA.b64" \
  "qv27 D (deb)" "rm -f DATA.BIN" "$qv27_deb D DATA.XX" \
  "uudecode" "rm -f ../uud/DATA.BIN" "uudecode -o ../uud/DATA.BIN DATA.uue" \
  "uudeview -i" "rm -f ../uuv/DATA.BIN" "uudeview -i -o -q -p ../uuv DATA.xxe"
rm -f DATA.BIN

# Recovery blocks: encoding with R9 against without, and rebuilding 9 lost blocks
# against a plain decode of the same file (DATA.BIN is the input of the encodes, and
# the output of the decodes, which run in the order they are named).
cd "$work/rec"
time_group recovery-encode "$runs" pipe \
  "qv27 E R9" "rm -f DATA.XX" "$qv27 E DATA.BIN 100 200 R9" \
  "qv27 E" "rm -f DATA.XX" "$qv27 E DATA.BIN 100 200"
rm -f DATA.XX
mkdir -p out
cd out
time_group recovery-decode "$runs" pipe \
  "rebuild 9" "rm -f DATA.BIN" "$qv27 D ../LOST9.XX" \
  "qv27 D" "rm -f DATA.BIN" "$qv27 D ../PLAIN.XX"
rm -f DATA.BIN

cd "$work/text"
time_group text "$text_runs" pipe \
  "qv27 D" "rm -f DATA.BIN" "$qv27 D MAIL.TXT" \
  "grep -c" "true" "grep -c QV2701 MAIL.TXT" \
  "qv27 D (deb)" "rm -f DATA.BIN" "$qv27_deb D MAIL.TXT" \
  "uudeview -i" "find ../uuvtext -mindepth 1 -delete" "uudeview -i -o -q -p ../uuvtext MAIL.TXT"
rm -f DATA.BIN

for where in mid end; do
  cd "$work/$where"
  name=${where^^}.TXT
  time_group "words-$where" "$text_runs" pipe \
    "qv27 D" "rm -f DATA.BIN" "$qv27 D $name" \
    "grep -c" "true" "grep -c QV2701 $name"
  rm -f DATA.BIN
done

cd "$work/mail"
time_group mail "$text_runs" pipe \
  "50 MB" "rm -f DATA.BIN" "$qv27 D INBOX50" \
  "grep -c" "true" "grep -c QV2701 INBOX50" \
  "10 MB" "rm -f DATA.BIN" "$qv27 D INBOX10" \
  "200 MB" "rm -f DATA.BIN" "$qv27 D INBOX200"
rm -f DATA.BIN

cd "$work/frag"
time_group fragments "$text_runs" pipe \
  "qv27 D" "rm -f DATA.BIN" "$qv27 D NEWS" \
  "From lines" "rm -f DATA.BIN" "$qv27 D MBOX"
rm -f DATA.BIN

# The 99 blocks through 200 MB of mail, in each order: the three orders run by turns
# (one run of each per round, after a warm-up round), so that a change of load or of
# what the caches hold slows them alike; one group per transfer encoding.
for cte in qp base64; do
  cd "$work/orders"
  echo
  echo "== orders-$cte, $order_runs rounds by turns"
  for order in in reversed shuffled; do : >"$work/orders-$cte-$order.txt"; done
  for ((i = 0; i <= order_runs; ++i)); do
    for order in in reversed shuffled; do
      rm -f DATA.BIN
      t0=$(date +%s%N)
      "$qv27" D "$cte-$order.box" </dev/null >/dev/null
      t1=$(date +%s%N)
      [ "$i" -eq 0 ] || echo $(((t1 - t0) / 1000)) >>"$work/orders-$cte-$order.txt"
    done
  done
  rm -f DATA.BIN
  for order in in reversed shuffled; do
    median[orders-$cte/$order]=$(sort -n "$work/orders-$cte-$order.txt" | awk '{a[NR] = $1}
      END {m = NR % 2 ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2; print m / 1e6}')
    awk -v o="$order" -v m="${median[orders-$cte/$order]}" 'BEGIN {printf "  %-9s %10.3f ms\n", o, m * 1000}'
  done
done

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

# qv27 reads a file of the current directory only: one group for each size.
for mb in $big_mb; do
  cd "$work/big$mb"
  time_group "growth-$mb" "$big_runs" pipe "qv27 D" "rm -f DATA.BIN" "$qv27 D BIG.TXT"
  rm -f DATA.BIN
done

# --- peak memory ---------------------------------------------------------------------
declare -A peak
measure() {  # name, label, directory, prepare, command...
  local key=$1/$2 dir=$3 prep=$4
  shift 4
  (cd "$dir" && sh -c "$prep" && /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>&1) || true
  peak[$key]=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
}
# The same, read exactly at the run's exit (qv27_peak_at_exit, where it is built): the
# figure /usr/bin/time gives lags by up to some 64 KiB.
peak_at_exit=""
if cmake --build "$build" --target qv27_peak_at_exit >/dev/null 2>&1; then
  peak_at_exit=$build/qv27_peak_at_exit
fi
declare -A exact
measure_exact() {  # as measure
  measure "$@"
  local key=$1/$2 dir=$3 prep=$4
  shift 4
  [ -n "$peak_at_exit" ] || return 0
  exact[$key]=$( (cd "$dir" && sh -c "$prep" && "$peak_at_exit" "$@") || true)
}
measure_exact encode "qv27 E" "$work/enc" "rm -f DATA.XX" "$qv27" E DATA.BIN 100 200
measure encode "qv27 E (deb)" "$work/enc" "rm -f DATA.XX" "$qv27_deb" E DATA.BIN 100 200
measure encode base64 "$work/enc" true base64 DATA.BIN
measure encode uuencode "$work/enc" true uuencode DATA.BIN DATA.BIN
measure encode "uuenview -x" "$work/enc" true uuenview -x DATA.BIN
measure encode cat "$work/enc" true cat DATA.BIN
for job in encode-null encode-file; do  # the memory does not depend on the place
  peak[$job/qv27 E]=${peak[encode/qv27 E]}
  peak[$job/cat]=${peak[encode/cat]}
done
measure_exact decode "qv27 D" "$work/dec" "rm -f DATA.BIN" "$qv27" D DATA.XX
measure decode "qv27 D (deb)" "$work/dec" "rm -f DATA.BIN" "$qv27_deb" D DATA.XX
measure decode "base64 -d" "$work/dec" true base64 -d DATA.b64
measure decode uudecode "$work/dec" "rm -f ../uud/DATA.BIN" uudecode -o ../uud/DATA.BIN DATA.uue
measure decode "uudeview -i" "$work/dec" "rm -f ../uuv/DATA.BIN" uudeview -i -o -q -p ../uuv DATA.xxe
measure recovery-encode "qv27 E R9" "$work/rec" "rm -f DATA.XX" "$qv27" E DATA.BIN 100 200 R9
measure recovery-encode "qv27 E" "$work/rec" "rm -f DATA.XX" "$qv27" E DATA.BIN 100 200
measure recovery-decode "rebuild 9" "$work/rec/out" "rm -f DATA.BIN" "$qv27" D ../LOST9.XX
measure recovery-decode "qv27 D" "$work/rec/out" "rm -f DATA.BIN" "$qv27" D ../PLAIN.XX
measure text "qv27 D" "$work/text" "rm -f DATA.BIN" "$qv27" D MAIL.TXT
measure text "qv27 D (deb)" "$work/text" "rm -f DATA.BIN" "$qv27_deb" D MAIL.TXT
measure text "uudeview -i" "$work/text" "find ../uuvtext -mindepth 1 -delete" uudeview -i -o -q -p ../uuvtext MAIL.TXT
measure text "grep -c" "$work/text" true grep -c QV2701 MAIL.TXT
for where in mid end; do
  measure "words-$where" "qv27 D" "$work/$where" "rm -f DATA.BIN" "$qv27" D "${where^^}.TXT"
  measure "words-$where" "grep -c" "$work/$where" true grep -c QV2701 "${where^^}.TXT"
done
measure mail "50 MB" "$work/mail" "rm -f DATA.BIN" "$qv27" D INBOX50
measure mail "200 MB" "$work/mail" "rm -f DATA.BIN" "$qv27" D INBOX200
measure mail "grep -c" "$work/mail" true grep -c QV2701 INBOX50
measure fragments "qv27 D" "$work/frag" "rm -f DATA.BIN" "$qv27" D NEWS
measure fragments "From lines" "$work/frag" "rm -f DATA.BIN" "$qv27" D MBOX
for mb in $big_mb; do
  measure "growth-$mb" "qv27 D" "$work/big$mb" "rm -f DATA.BIN" "$qv27" D BIG.TXT
done
for cte in qp base64; do
  for order in in reversed shuffled; do
    measure "orders-$cte" "$order" "$work/orders" "rm -f DATA.BIN" "$qv27" D "$cte-$order.box"
  done
done
measure_exact many "qv27 D" "$work/many" "rm -f HELLO.TXT" "$qv27" D BOX
measure_exact many "qv27 D deep" "$work/many" "rm -f HELLO.TXT" "$qv27" D DEEP
measure_exact many "qv27 D records" "$work/many" "rm -f 'hello world.txt'" "$qv27" D RECORDS
if [ -n "$text_points" ]; then
  measure many points "$work/many" true "$text_points" BOX
  measure many "points deep" "$work/many" true "$text_points" DEEP
fi
rm -f "$work"/*/DATA.BIN

# --- table ---------------------------------------------------------------------------
ms() { awk -v s="$1" 'BEGIN {printf "%.3f", s * 1000}'; }
self_of() {
  case $1 in
  recovery-encode) echo "qv27 E R9" ;;
  recovery-decode) echo "rebuild 9" ;;
  encode*) echo "qv27 E" ;;
  mail) echo "50 MB" ;;
  *) echo "qv27 D" ;;
  esac
}
ratio_of() {  # job, label: qv27's median over the tool's
  local self
  self=$(self_of "$1")
  awk -v a="${median[$1/$self]}" -v b="${median[$1/$2]}" 'BEGIN {printf "%.3f", a / b}'
}
verdict() {  # value, limit: "met" when value <= limit
  awk -v v="$1" -v l="$2" 'BEGIN {print (v + 0 <= l + 0) ? "met" : "not met"}'
}

echo
echo "== summary: 999,999 random bytes, 100 columns, 200 rows (68 blocks); texts: the"
echo "   blocks inside 50 MB of lower-case words (LF), inside or behind 50 MB of random"
echo "   words (CR LF), and in the middle of mboxes of quoted-printable messages"
echo "   $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)," \
  "Linux $(uname -r), $(df -T "$work" | awk 'NR == 2 {print $2}') scratch"
echo "   hyperfine -N: $runs runs (texts: $text_runs, growth: $big_runs) after $warmup" \
  "warm-up runs each; median wall time; peak RSS from /usr/bin/time -v"
echo

# Rows: job, tool label, shown job name, target (qv27 / tool at most this) or "".
rows=(
  "encode|qv27 E|encode|"
  "encode|qv27 E (deb)|encode|"
  "encode|base64|encode|1.0"
  "encode|uuencode|encode|"
  "encode|uuenview -x|encode|"
  "encode|cat|encode (pipe)|1.5"
  "encode-null|qv27 E|encode (/dev/null)|"
  "encode-null|cat|encode (/dev/null)|1.5"
  "encode-file|qv27 E|encode (file)|"
  "encode-file|cat|encode (file)|1.5"
  "decode|qv27 D|decode|"
  "decode|qv27 D (deb)|decode|"
  "decode|base64 -d|decode|0.5"
  "decode|uudecode|decode|"
  "decode|uudeview -i|decode|"
  "text|qv27 D|50 MB text|"
  "text|qv27 D (deb)|50 MB text|"
  "text|uudeview -i|50 MB text|0.2"
  "text|grep -c|50 MB text|1.5"
  "words-mid|qv27 D|words, middle|"
  "words-mid|grep -c|words, middle|1.5"
  "words-end|qv27 D|words, end|"
  "words-end|grep -c|words, end|1.5"
  "mail|50 MB|mbox, 50 MB, QP|"
  "mail|grep -c|mbox, 50 MB, QP|3.0"
  "fragments|qv27 D|8,000 fragments|"
  "fragments|From lines|8,000 fragments|2.0"
  "recovery-encode|qv27 E R9|encode R9|"
  "recovery-encode|qv27 E|encode R9|1.5"
  "recovery-decode|rebuild 9|rebuild 9 lost|"
  "recovery-decode|qv27 D|rebuild 9 lost|2.0"
)
printf '| %-18s | %-12s | %10s | %11s | %12s | %6s | %-7s |\n' \
  job tool "median ms" "qv27 / tool" "peak RSS KiB" target ""
printf '|%s|%s|%s|%s|%s|%s|%s|\n' -------------------- -------------- ------------ \
  ------------- -------------- -------- ---------
for r in "${rows[@]}"; do
  IFS='|' read -r job label shown limit <<<"$r"
  ratio="-" met=""
  [ "$label" = "$(self_of "$job")" ] || ratio=$(ratio_of "$job" "$label")
  [ -z "$limit" ] || met=$(verdict "$ratio" "$limit")
  printf '| %-18s | %-12s | %10s | %11s | %12s | %6s | %-7s |\n' "$shown" "$label" \
    "$(ms "${median[$job/$label]}")" "$ratio" "${peak[$job/$label]:-?}" \
    "${limit:+<= $limit}" "$met"
done

echo "(encode: qv27 writes its file beside the input; the place named is where its"
echo "progress and cat's copy go; 8,000 fragments: in a news spool's layout, against"
echo "the same fragments with \"From \" lines)"

echo
echo "peak memory of every qv27 job (target: at most $rss_limit KiB):"
keys=("encode/qv27 E" "decode/qv27 D" "recovery-encode/qv27 E R9" "recovery-decode/rebuild 9"
  "text/qv27 D" "words-mid/qv27 D" "words-end/qv27 D"
  "mail/50 MB" "mail/200 MB" "fragments/qv27 D" "fragments/From lines")
for cte in qp base64; do keys+=("orders-$cte/in" "orders-$cte/reversed" "orders-$cte/shuffled"); done
for mb in $big_mb; do keys+=("growth-$mb/qv27 D"); done
for key in "${keys[@]}"; do
  kib=${peak[$key]:-0}
  printf '  %-18s %6s KiB  %s\n' "${key/\/qv27 [ED]/}" "$kib" "$(verdict "$kib" "$rss_limit")"
done
for job in encode decode; do
  self=$(self_of $job)
  base=$([ "$job" = encode ] && echo base64 || echo "base64 -d")
  echo "  $job: qv27 ${peak[$job/$self]} KiB, $base ${peak[$job/$base]} KiB" \
    "(target: at most $base + 1024 KiB:" \
    "$(verdict "${peak[$job/$self]}" $((${peak[$job/$base]} + 1024))))"
done

echo
echo "growth: the blocks inside n MB of random words (time linear, memory flat):"
printf '| %7s | %10s | %9s | %12s |\n' text "median ms" "ms per MB" "peak RSS KiB"
printf '|%s|%s|%s|%s|\n' --------- ------------ ----------- --------------
first_rate="" first_peak="" last_rate="" last_peak=""
for mb in $big_mb; do
  m=${median[growth-$mb/qv27 D]}
  rate=$(awk -v m="$m" -v mb="$mb" 'BEGIN {printf "%.4f", m * 1000 / mb}')
  kib=${peak[growth-$mb/qv27 D]}
  printf '| %7s | %10s | %9s | %12s |\n' "$mb MB" "$(ms "$m")" "$rate" "$kib"
  [ -n "$first_rate" ] || { first_rate=$rate; first_peak=$kib; }
  last_rate=$rate last_peak=$kib
done
linear=$(awk -v a="$last_rate" -v b="$first_rate" 'BEGIN {printf "%.3f", a / b}')
echo "  time per MB, largest over smallest text: $linear (target: at most 1.25:" \
  "$(verdict "$linear" 1.25))"
echo "  peak RSS, largest minus smallest text: $((last_peak - first_peak)) KiB" \
  "(target: at most 64 KiB: $(verdict $((last_peak - first_peak)) 64))"
echo
echo "the 99 blocks through 200 MB of mail in each order (qv27 D): median ms"
printf '| %-10s | %10s | %10s | %10s | %17s |\n' mail "in order" reversed shuffled "slowest / fastest"
printf '|%s|%s|%s|%s|%s|\n' ------------ ------------ ------------ ------------ -------------------
declare -A spread
for cte in qp base64; do
  job=orders-$cte
  spread[$cte]=$(awk -v a="${median[$job/in]}" -v b="${median[$job/reversed]}" \
    -v c="${median[$job/shuffled]}" 'BEGIN {hi = a; lo = a; if (b > hi) hi = b; if (c > hi) hi = c;
      if (b < lo) lo = b; if (c < lo) lo = c; printf "%.3f", hi / lo}')
  printf '| %-10s | %10s | %10s | %10s | %17s |\n' "$([ $cte = qp ] && echo QP || echo base64)" \
    "$(ms "${median[$job/in]}")" "$(ms "${median[$job/reversed]}")" \
    "$(ms "${median[$job/shuffled]}")" "${spread[$cte]}"
done
for cte in qp base64; do
  echo "  $cte: the three orders within 1.3x of each other (slowest / fastest ${spread[$cte]}:" \
    "$(verdict "${spread[$cte]}" 1.3))"
done
for row in "qv27 D|qv27 D, one multipart each" "qv27 D deep|qv27 D, eight nested each" \
  "qv27 D records|qv27 D, one multipart each, 9,998 of them record headers" \
  "points|a point at each header, one multipart each" \
  "points deep|a point at each header, eight nested each"; do
  IFS='|' read -r label shown <<<"$row"
  [ -n "${peak[many/$label]:-}" ] || continue
  echo "  9,999 headers in 9,999 bodies of their own, $shown: peak RSS ${peak[many/$label]} KiB" \
    "(target: at most 2048 KiB: $(verdict "${peak[many/$label]}" 2048))"
  if [ -n "${exact[many/$label]:-}" ]; then
    echo "    read at its exit: ${exact[many/$label]} KiB ($(verdict "${exact[many/$label]}" 2048))"
  fi
done
if [ -n "${exact[encode/qv27 E]:-}" ] && [ -n "${exact[decode/qv27 D]:-}" ]; then
  echo "  the 999,999-byte file read at the run's exit: encode ${exact[encode/qv27 E]} KiB," \
    "decode ${exact[decode/qv27 D]} KiB ($(verdict "${exact[decode/qv27 D]}" "$rss_limit"))"
fi
echo
echo "mbox of quoted-printable messages (qv27 D): median ms, and ms per MB (linear: alike)"
for mb in 10 50 200; do
  m=${median[mail/$mb MB]}
  printf '  %3s MB %10.3f ms %8.3f ms/MB\n' "$mb" "$(awk -v m="$m" 'BEGIN {print m * 1000}')" \
    "$(awk -v m="$m" -v s="$mb" 'BEGIN {print m * 1000 / s}')"
done

files50_inputs
files50_time
files50_report
parts50_inputs
parts50_time
parts50_report
bodies_inputs
bodies_time
bodies_report
maildir_inputs
maildir_time
maildir_report
exit 0
