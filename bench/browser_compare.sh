#!/usr/bin/env bash
# The page against the program: a 50 MB mbox holding the blocks of a 999,999-byte file,
# decoded by the native program and in the page (headless Chromium, driven by
# tests/web/drive_page.js), on this machine. Prints the medians side by side, each of
# the page's two figures with its ratio to the program's beside the target (within 3
# times): the run in the worker (the same work, the text read from memory) and the
# whole job, from the file given to the page to its results shown, which adds the
# browser's reading of the file (the median of each step of the job is printed), and
# the memory the page's module grew to against the text's size.
#
#   bash bench/browser_compare.sh   (RUNS=n the runs of each; BUILD=dir the build, which
#                                    must have the page: cmake --build build --target web)
#
# Needs python3, node, Chromium and tests/web/node_modules (npm ci --prefix tests/web).
# A benchmark, not a test: it exits 0 once the timings are taken.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
runs=${RUNS:-5}
cmake --build "$build" --target qv27 web >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- the input: other mail around the one whose body is the block file -------------
mkdir -p "$work/native" "$work/enc"
python3 - "$work/enc/BIG.BIN" <<'PY'
import random, sys
random.seed(36)
open(sys.argv[1], 'wb').write(random.randbytes(999999))
PY
(cd "$work/enc" && "$build/qv27" E BIG.BIN >/dev/null)
python3 - "$work/enc/BIG.XX" "$work/native/BOX.MBOX" <<'PY'
import random, sys
random.seed(50)
xx = open(sys.argv[1], 'rb').read()
words = b'the of and to in is that for it as was with be by on not he this are'.split()
def mail(n, body):
    return (b'From sender@example.org Thu Dec 24 08:00:00 2026\nFrom: sender@example.org\n'
            b'Subject: message %d\n\n' % n) + body + b'\n'
def filler():
    return b''.join(b' '.join(random.choice(words) for _ in range(12)) + b'\n'
                    for _ in range(random.randint(20, 400)))
out, n, size = [], 0, 0
while size < 25 * 1000 * 1000:
    m = mail(n, filler()); out.append(m); size += len(m); n += 1
out.append(mail(n, xx)); size += len(out[-1]); n += 1
while size < 50 * 1000 * 1000:
    m = mail(n, filler()); out.append(m); size += len(m); n += 1
open(sys.argv[2], 'wb').write(b''.join(out))
PY
size=$(stat -c %s "$work/native/BOX.MBOX")

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# --- the program ----------------------------------------------------------------------
native_ms=()
for _ in $(seq "$runs"); do
  rm -f "$work/native/BIG.BIN"
  start=$(date +%s%N)
  (cd "$work/native" && "$build/qv27" D BOX.MBOX >/dev/null)
  native_ms+=("$(( ($(date +%s%N) - start) / 1000000 ))")
done
cmp "$work/native/BIG.BIN" "$work/enc/BIG.BIN"
native=$(printf '%s\n' "${native_ms[@]}" | median)

# --- the page -------------------------------------------------------------------------
jobs=$(for i in $(seq "$runs"); do printf '%s{"decode": ["%s"]}' "$([ "$i" -gt 1 ] && echo ,)" \
  "$work/native/BOX.MBOX"; done)
printf '{"page": "%s", "serve": false, "out": "%s", "jobs": [%s]}' "$build/web" "$work/page" \
  "$jobs" >"$work/plan.json"
node "$root/tests/web/drive_page.js" "$work/plan.json"
cmp "$work/page/1/files/BIG.BIN" "$work/enc/BIG.BIN"
page_ms=$(for i in $(seq "$runs"); do cat "$work/page/$i/ms.txt"; echo; done | median)
page_wall=$(for i in $(seq "$runs"); do cat "$work/page/$i/wall.txt"; echo; done | median)
page_total=$(for i in $(seq "$runs"); do cat "$work/page/$i/total.txt"; echo; done | median)
memory=$(cat "$work/page/1/memory.txt")

mib() { awk -v b="$1" 'BEGIN {printf "%.1f MiB", b / 1048576}'; }
# A figure in ms beside the program's, with its ratio and the target.
against() {
  awk -v p="$2" -v n="$native" -v what="$1" 'BEGIN {r = p / n;
    printf "  %-40s %8.1f ms  %5.2f x native (target: at most 3: %s)\n", what, p, r,
           r <= 3 ? "met" : "NOT MET"}'
}
echo "decode of a $(mib "$size") mbox holding a 999,999-byte file (median of $runs runs):"
printf '  %-40s %8s ms\n' "qv27 D (native)" "$native"
against "page, the run in its worker" "$page_ms"
against "page, from the job given to its results" "$page_total"
printf '  %-40s %8s ms\n' "page, from the file given to its download" "$page_wall"
# The steps of the job in the worker, each the median of the runs.
steps=$(for i in $(seq "$runs"); do cat "$work/page/$i/phases.json"; echo; done | python3 -c '
import json, sys
runs = [json.loads(line) for line in sys.stdin if line.strip()]
print(", ".join("%s %.1f ms" % (k, sorted(r[k] for r in runs)[len(runs) // 2]) for k in runs[0]))')
echo "    the job's steps in the worker: $steps"
echo "    the kernel table's level: $(cat "$work/page/1/level.txt")"
fixed=$(( memory - size ))
echo "  the page's module memory: $(mib "$memory") for a text of $(mib "$size")" \
  "(text + $(mib "$fixed"); target: text + at most 64 MiB:" \
  "$( [ "$fixed" -le $((64 * 1048576)) ] && echo met || echo 'NOT MET'))"
