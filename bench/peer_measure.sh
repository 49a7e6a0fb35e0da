#!/usr/bin/env bash
# venusfit measure against djpeg, side by side in one run: 8 generated JPEG
# double exposures measured with --jobs 2, against djpeg decoding the same
# 8 files one after another at full size, for two cameras:
#   12 MP  4000 x 3000, Suns of radius 900 px, JPEG q90;
#   24 MP  6000 x 4000, Suns of radius 1350 px, JPEG q92, noisy (shot noise
#          of a 15000-electron well: about 1.3 MB a file).
# Prints for each the ratio of the times (target: at most 0.75) and the
# peak memory of the measurement against --jobs x (decoded 16-bit channel
# + 40 MB).
#   bench/peer_measure.sh [BUILD_DIR]   (default build-bench)
#   PEER_CASES="24" bench/peer_measure.sh   (only the 24-megapixel case)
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
jobs=2
rounds="${PEER_ROUNDS:-7}"

# measure_case NAME WIDTH HEIGHT RADIUS VENUS QUALITY FULL_WELL
measure_case() {
  local name="$1" width="$2" height="$3" radius="$4" venus="$5" quality="$6" well="$7"
  local dir="$work/$name"
  mkdir -p "$dir"
  local photos=() i
  for i in 1 2 3 4 5 6 7 8; do
    # Two Suns 2.21 radii apart, Venus on each; a different seed and a
    # slightly different place for every photograph.
    local x1=$((radius * 10 / 9 + 5 * i)) y1=$((height / 2 + 3 * i))
    local x2=$((x1 + radius * 199 / 90)) y2=$((y1 - radius * 2 / 15))
    local dx=$((radius / 3)) dy=$((radius * 4 / 9))
    "$transitgen" --out "$dir/p$i.jpg" --size "${width}x${height}" \
      --sun "$x1,$y1,$radius" --sun "$x2,$y2,$radius" \
      --venus "$((x1 - dx)),$((y1 + dy)),$venus" --venus "$((x2 - dx + 10)),$((y2 + dy - 5)),$venus" \
      --realistic --full-well "$well" --quality "$quality" --seed "$i" >/dev/null
    photos+=("$dir/p$i.jpg")
  done

  local measure=("$venusfit" measure --jobs "$jobs" --time 8:00:00 --declination 22.7 --interval 150 "${photos[@]}")
  # The figures count only if every photograph is measured.
  local lines
  lines="$("${measure[@]}" | wc -l)" || { echo "peer_measure: venusfit measure failed" >&2; exit 1; }
  if [ "$lines" -ne 17 ]; then
    echo "peer_measure: $name: expected a header and 16 lines, got $lines" >&2
    exit 1
  fi

  local quoted peer round
  quoted="$(printf '%q ' "${measure[@]}")"
  peer="for f in $(printf '%q ' "${photos[@]}"); do djpeg -outfile /dev/null \"\$f\"; done"
  # The machine's speed drifts over seconds (other work, a virtual
  # machine's neighbours), and hyperfine times one command's runs before
  # the other's: the two are therefore timed side by side in several short
  # rounds, and the ratio is the median over the rounds.
  for round in $(seq 1 "$rounds"); do
    hyperfine --warmup 1 --runs 3 --style none --export-csv "$dir/round$round.csv" \
      -n "venusfit measure --jobs $jobs (8 photographs)" "$quoted" \
      -n "djpeg one after another (8 photographs)" "$peer"
  done

  # Columns: command,mean,stddev,median,user,system,min,max. The CPU time
  # tells what each photograph costs whatever else the machine is doing;
  # the wall time is what two cores make of it.
  for round in $(seq 1 "$rounds"); do
    awk -F, -v round="$round" 'NR == 2 { ours = $2; oursCpu = $5 + $6 } NR == 3 { peer = $2; peerCpu = $5 + $6 }
      END { printf "%d %.6f %.6f %.6f %.6f\n", round, ours, peer, oursCpu, peerCpu }' "$dir/round$round.csv"
  done > "$dir/rounds.txt"
  echo "== $name: 8 photographs ${width} x ${height}, Suns of radius $radius px, JPEG q$quality," \
       "$(($(cat "${photos[@]}" | wc -c) / 8 / 1000)) kB a file"
  awk '{ printf "round %d: measure %.1f ms, djpeg %.1f ms, wall %.3f, CPU %.3f\n", $1, $2 * 1000, $3 * 1000, $2 / $3, $4 / $5 }' \
    "$dir/rounds.txt"
  awk '{ print $2 / $3, $4 / $5, $4, $5 }' "$dir/rounds.txt" | sort -g > "$dir/ratios.txt"
  awk -v n="$rounds" '{ wall[NR] = $1; ours += $3; peer += $4 }
    END {
      m = int((n + 1) / 2)
      printf "measure / djpeg, wall time: %.3f, median of %d rounds (range %.3f to %.3f; target <= 0.75)\n", wall[m], n, wall[1], wall[n]
      printf "measure / djpeg, CPU time: %.3f (%.1f ms against %.1f ms a photograph)\n",
             ours / peer, ours / n / 8 * 1000, peer / n / 8 * 1000
    }' "$dir/ratios.txt"
  echo "load average while measuring: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

  local peak_kb channel_bytes limit_kb
  peak_kb="$(/usr/bin/time -f %M "${measure[@]}" 2>&1 >/dev/null | tail -1)"
  channel_bytes=$((width * height * 2))
  limit_kb=$(((jobs * (channel_bytes + 40 * 1000 * 1000)) / 1024))
  awk -v peak="$peak_kb" -v limit="$limit_kb" 'BEGIN {
    printf "peak memory: %.1f MB of at most %.1f MB (--jobs x (channel + 40 MB)), ratio %.2f\n",
           peak * 1024 / 1e6, limit * 1024 / 1e6, peak / limit }'
}

for case in ${PEER_CASES:-12 24}; do
  case "$case" in
    12) measure_case 12-megapixel 4000 3000 900 28 90 20000 ;;
    24) measure_case 24-megapixel 6000 4000 1350 42 92 15000 ;;
    *) echo "peer_measure: no case \"$case\" (12 or 24)" >&2; exit 1 ;;
  esac
done
