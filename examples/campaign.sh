#!/bin/bash
# A simulated campaign of the 2012 transit of Venus: two stations, one in
# each hemisphere, both seeing the whole transit (Anchorage and Sydney).
# transitgen draws each station's double exposures (noise, blur, JPEG, a
# clock error of a few seconds, Anchorage through a star diagonal) with the
# planet's parallax scaled by K, as a different astronomical unit would
# show it; venusfit measure fits them and venusfit parallax finds K again.
#
#   examples/campaign.sh BUILD_DIR OUT_DIR [K] [RADIUS] [PHOTOS] [SEED] [mercury]
#
# "mercury" draws the 2019 transit of Mercury instead, from Philadelphia
# (mirrored) and Sao Paulo; Mercury's few pixels need the full-size Sun.
# A station's photographs are drawn and measured once: run again into the
# same folder with the same arguments, the campaign reuses its logs (a stamp
# beside each log names what it was drawn with) and only reduces again.
set -euo pipefail
build=${1:?build folder}
out=${2:?output folder}
scale=${3:-1.0}
radius=${4:-1300}
photos=${5:-12}
seed=${6:-1}
planet=${7:-venus}
mkdir -p "$out"
# site, clock error (camera - UTC, s), mirror
if [ "$planet" = mercury ]; then
  date=2019-11-11
  stations=("40.0,-75.0,20 2.6 --mirrored" "-23.5,-46.6,20 -1.8 --upright")
  # From 13:10 to 17:30 UTC: well inside the limb at both sites.
  from=1573477800 to=1573493400
else
  planet=venus date=2012-06-06
  stations=("61.2,-149.9,40 3.4 --mirrored" "-33.9,151.2,40 -2.1 --upright")
  # From 22:40 to 04:15 UTC: after contact II and before III at both sites.
  from=1338936000 to=1338956100
fi
args=()
n=0
for station in "${stations[@]}"; do
  read -r site clock mirror <<< "$station"
  log="$out/station$n.csv"
  stamp="$planet $scale $radius $photos $seed $site $clock $mirror"
  if [ -f "$log" ] && [ "$(cat "$out/station$n.stamp" 2>/dev/null)" = "$stamp" ]; then
    args+=(--station "$site:$log")
    n=$((n + 1))
    continue
  fi
  rm -f "$out/station$n.stamp"
  : > "$log.part"
  for i in $(seq 0 $((photos - 1))); do
    t=$(( from + i * (to - from) / (photos - 1) ))
    ut=$(date -u -d "@$t" +%Y-%m-%dT%H:%M:%SZ)
    flip=()
    [ "$mirror" = --mirrored ] && flip=(--mirrored)
    truth=$("$build/tools/transitgen" --planet $planet --date $date --site "$site" --ut "$ut" --interval 150 \
      --clock-offset "$clock" "${flip[@]}" --radius "$radius" --parallax-scale "$scale" \
      --seed $((seed * 1000 + n * 100 + i)) --out "$out/s${n}p$i.jpg")
    read -r -a options <<< "$(echo "$truth" | grep -o '"measure":\[[^]]*\]' | sed 's/"measure":\[//; s/\]//; s/"//g; s/,/ /g')"
    "$build/venusfit" measure "${options[@]}" "$out/s${n}p$i.jpg" >> "$log.part"
  done
  mv "$log.part" "$log"
  echo "$stamp" > "$out/station$n.stamp"
  args+=(--station "$site:$log")
  n=$((n + 1))
done
"$build/venusfit" parallax --planet $planet --date $date "${args[@]}" | tee "$out/parallax.txt"
awk -v k="$scale" 'BEGIN { printf "Given: K %.5f, astronomical unit %.0f km\n", k, 149597870.7 / k }'
