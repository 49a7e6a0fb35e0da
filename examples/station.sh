#!/bin/bash
# A simulated station of the 2012 transit of Venus, from photographs to the
# reduction: transitgen draws the fixed camera's double exposures (Sun
# radius 1300 px, noise, blur, JPEG, the clock 7.3 s fast, a star
# diagonal's mirror), venusfit measure fits them and venusfit reduce finds
# the clock, the mirror, the track and the contacts again, with its plot.
#
#   examples/station.sh BUILD_DIR OUT_DIR [RADIUS] [single]
#
# "single" draws single exposures turned by 30 degrees instead.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
radius=${3:-1300}
mode=${4:-double}
site=30,160,0
mkdir -p "$out"
: > "$out/log.csv"
# 15 photographs between 5 minutes after contact II and 10 minutes before III
# (22:28:56 and 04:28:13 UTC at this site).
for i in $(seq 0 14); do
  t=$(( 1338935336 + 300 + i * (1338957193 - 600 - 1338935336 - 300) / 14 ))
  ut=$(date -u -d "@$t" +%Y-%m-%dT%H:%M:%SZ)
  if [ "$mode" = single ]; then
    exposure=(--rotation 30)
  else
    exposure=(--interval 150)
  fi
  truth=$("$build/tools/transitgen" --planet venus --date 2012-06-06 --site $site --ut "$ut" \
    "${exposure[@]}" --clock-offset 7.3 --mirrored --radius "$radius" --seed $((11 + i)) --out "$out/p$i.jpg")
  echo "$truth" > "$out/p$i.json"
  # The options venusfit measure needs, from the truth's "measure" list.
  read -r -a options <<< "$(echo "$truth" | grep -o '"measure":\[[^]]*\]' | sed 's/"measure":\[//; s/\]//; s/"//g; s/,/ /g')"
  "$build/venusfit" measure "${options[@]}" "$out/p$i.jpg" >> "$out/log.csv"
done
"$build/venusfit" reduce --planet venus --date 2012-06-06 --site $site --plot "$out/station.png" "$out/log.csv" \
  | tee "$out/reduce.txt"
grep -o '"transit":{.*}}' "$out/p0.json"
