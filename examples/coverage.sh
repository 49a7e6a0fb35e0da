#!/bin/bash
# Does K's sigma say how far K lies from the truth? Runs the simulated
# campaign of examples/campaign.sh with ten seeds (or COUNT) and counts the
# campaigns whose K lies within 1 and 2 sigma of the given scale; about 68 %
# and 95 % of them should. Each campaign's photographs are drawn once into
# OUT_DIR/seedN and reused by later runs, which only reduce again.
#
#   examples/coverage.sh BUILD_DIR OUT_DIR [COUNT] [RADIUS] [PHOTOS] [K]
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
count=${3:-10}
radius=${4:-400}
photos=${5:-12}
scale=${6:-1.0}
here=$(dirname "$0")
mkdir -p "$out"
for seed in $(seq 1 "$count"); do
  bash "$here/campaign.sh" "$build" "$out/seed$seed" "$scale" "$radius" "$photos" "$seed" > "$out/seed$seed.txt"
done
for seed in $(seq 1 "$count"); do
  grep -m1 '^Parallax scale K:' "$out/seed$seed.txt" | awk -v s="$seed" '{ print s, $4, $6 }'
done | awk -v k="$scale" '
  { d = ($2 - k) / $3; n++; one += (d * d <= 1); two += (d * d <= 4); sum += d; sum2 += d * d
    printf "seed %2d: K %.5f ± %.5f, %+.2f sigma from %s\n", $1, $2, $3, d, k }
  END { printf "within 1 sigma: %d of %d; within 2 sigma: %d of %d; mean %+.2f sigma, rms %.2f sigma\n",
               one, n, two, n, sum / n, sqrt(sum2 / n) }'
