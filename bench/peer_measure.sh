#!/usr/bin/env bash
# venusfit measure against djpeg, side by side in one run: 8 generated
# 12-megapixel JPEG double exposures measured with --jobs 2, against djpeg
# decoding the same 8 files one after another at full size. Prints the
# ratio of the mean times (target: at most 0.75) and the peak memory of the
# measurement against --jobs x (decoded 16-bit channel + 40 MB).
#   bench/peer_measure.sh [BUILD_DIR]   (default build-bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
venusfit="$build/venusfit"
transitgen="$build/tools/transitgen"
for tool in "$venusfit" "$transitgen"; do
  [ -x "$tool" ] || { echo "peer_measure: $tool is not built" >&2; exit 1; }
done
for tool in hyperfine djpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "peer_measure: $tool is missing (scripts/setup installs it)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
width=4000 height=3000 jobs=2
photos=()
for i in 1 2 3 4 5 6 7 8; do
  # Suns of radius 900 px, 2000 px apart, Venus on each; a different seed
  # and a slightly different place for every photograph.
  x1=$((1000 + i * 5)) y1=$((1500 + i * 3))
  x2=$((x1 + 1990)) y2=$((y1 - 120))
  "$transitgen" --out "$work/p$i.jpg" --size "${width}x${height}" \
    --sun "$x1,$y1,900" --sun "$x2,$y2,900" \
    --venus "$((x1 - 300)),$((y1 + 400)),28" --venus "$((x2 - 290)),$((y2 + 395)),28" \
    --realistic --quality 90 --seed "$i" >/dev/null
  photos+=("$work/p$i.jpg")
done

measure=("$venusfit" measure --jobs "$jobs" --time 8:00:00 --declination 22.7 --interval 150 "${photos[@]}")
# The figures count only if every photograph is measured.
lines="$("${measure[@]}" | wc -l)" || { echo "peer_measure: venusfit measure failed" >&2; exit 1; }
if [ "$lines" -ne 17 ]; then
  echo "peer_measure: expected a header and 16 lines, got $lines" >&2
  exit 1
fi

quoted="$(printf '%q ' "${measure[@]}")"
peer="for f in $(printf '%q ' "${photos[@]}"); do djpeg -outfile /dev/null \"\$f\"; done"
# The machine's speed drifts over seconds (other work, a virtual machine's
# neighbours), and hyperfine times one command's runs before the other's:
# the two are therefore timed side by side in several short rounds, and the
# ratio is the median over the rounds.
rounds="${PEER_ROUNDS:-7}"
for round in $(seq 1 "$rounds"); do
  hyperfine --warmup 1 --runs 3 --style none --export-csv "$work/round$round.csv" \
    -n "venusfit measure --jobs $jobs (8 photographs)" "$quoted" \
    -n "djpeg one after another (8 photographs)" "$peer"
done

# Columns: command,mean,stddev,median,user,system,min,max. The CPU time
# tells what each photograph costs whatever else the machine is doing; the
# wall time is what two cores make of it.
for round in $(seq 1 "$rounds"); do
  awk -F, -v round="$round" 'NR == 2 { ours = $2; oursCpu = $5 + $6 } NR == 3 { peer = $2; peerCpu = $5 + $6 }
    END { printf "%d %.6f %.6f %.6f %.6f\n", round, ours, peer, oursCpu, peerCpu }' "$work/round$round.csv"
done > "$work/rounds.txt"
awk '{ printf "round %d: measure %.1f ms, djpeg %.1f ms, wall %.3f, CPU %.3f\n", $1, $2 * 1000, $3 * 1000, $2 / $3, $4 / $5 }' \
  "$work/rounds.txt"
awk '{ print $2 / $3, $4 / $5, $4, $5 }' "$work/rounds.txt" | sort -g > "$work/ratios.txt"
awk -v n="$rounds" '{ wall[NR] = $1; ours += $3; peer += $4 }
  END {
    m = int((n + 1) / 2)
    printf "measure / djpeg, wall time: %.3f, median of %d rounds (range %.3f to %.3f; target <= 0.75)\n", wall[m], n, wall[1], wall[n]
    printf "measure / djpeg, CPU time: %.3f (%.1f ms against %.1f ms a photograph)\n",
           ours / peer, ours / n / 8 * 1000, peer / n / 8 * 1000
  }' "$work/ratios.txt"
echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

peak_kb="$(/usr/bin/time -f %M "${measure[@]}" 2>&1 >/dev/null | tail -1)"
channel_bytes=$((width * height * 2))
limit_kb=$(((jobs * (channel_bytes + 40 * 1000 * 1000)) / 1024))
awk -v peak="$peak_kb" -v limit="$limit_kb" 'BEGIN {
  printf "peak memory: %.1f MB of at most %.1f MB (--jobs x (channel + 40 MB)), ratio %.2f\n",
         peak * 1024 / 1e6, limit * 1024 / 1e6, peak / limit }'
