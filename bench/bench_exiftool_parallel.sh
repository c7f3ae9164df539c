#!/usr/bin/env bash
# Does splitting a large folder over two ExifTool processes pay? Times, on a folder of N photos along a
# two-hour track, ExifTool's geotag write and its folder listing (what the bulk write and its re-import ask of
# it) as one process over the whole folder and as two at once over its halves; a fresh copy of the folder
# for every run. Prints the medians of wall and CPU time and the two-process/one-process ratios, and checks
# that both ways wrote the same positions.
# Usage: bench/bench_exiftool_parallel.sh [PHOTOS] [RUNS]   (defaults 1000, 3; needs exiftool, ImageMagick, GNU time, bc)
set -euo pipefail
photos=${1:-1000}
runs=${2:-3}
export TZ=Asia/Tokyo # the photos' local capture times are Japan time
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

convert -size 1600x1200 plasma:fractal -quality 85 base.jpg
python3 - "$photos" <<'PY'
import datetime, sys
t0 = datetime.datetime(2018, 7, 12, 0, 0, 0)
with open('track.gpx', 'w') as f:
    f.write('<?xml version="1.0"?>\n<gpx version="1.1" creator="bench" xmlns="http://www.topografix.com/GPX/1/1"><trk><trkseg>\n')
    for i in range(7200):
        t = t0 + datetime.timedelta(seconds=i)
        f.write('<trkpt lat="%.6f" lon="%.6f"><ele>%.1f</ele><time>%sZ</time></trkpt>\n'
                % (35 + i * 1e-5, 139 + i * 1e-5, 100 + i % 50, t.isoformat()))
    f.write('</trkseg></trk></gpx>\n')
PY
mkdir src
for i in $(seq 1 "$photos"); do cp base.jpg "src/IMG_$(printf %05d "$i").jpg"; done
# Capture times spread over the track: 09:00:00 local plus 7 s a photo.
exiftool -q -overwrite_original '-DateTimeOriginal=2018:07:12 09:00:00' src
exiftool -q -overwrite_original '-DateTimeOriginal+<0:0:${FileName;s/\D//g;$_=$_*7 % 7000}' src

geo=(-q -m -overwrite_original -geotime\<DateTimeOriginal -geotag track.gpx)
lst=(-q -m -csv -n -DateTimeOriginal -GPSLatitude -GPSLongitude -GPSAltitude)
timed() { # timed NAME COMMAND...: appends "wall cpu" to NAME
  local name=$1; shift
  /usr/bin/time -f "%e %U %S" -o t.out "$@"
  awk '{printf "%s %.2f\n", $1, $2 + $3}' t.out >> "$name"
}
for _ in $(seq 1 "$runs"); do
  rm -rf w && cp -r src w
  timed one-write exiftool "${geo[@]}" w
  timed one-list sh -c 'exiftool "$@" w > one.csv' sh "${lst[@]}"
  rm -rf w && cp -r src w
  ls w/*.jpg | head -n $((photos / 2)) > a.lst
  ls w/*.jpg | tail -n +$((photos / 2 + 1)) > b.lst
  timed two-write sh -c 'exiftool "$@" -@ a.lst & exiftool "$@" -@ b.lst & wait' sh "${geo[@]}"
  timed two-list sh -c 'exiftool "$@" -@ a.lst > a.csv & exiftool "$@" -@ b.lst > b.csv & wait' sh "${lst[@]}"
done

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
echo "ExifTool $(exiftool -ver), $photos photos, $runs runs, $(nproc) processors, load $(cut -d' ' -f1 /proc/loadavg)"
for step in write list; do
  ow=$(cut -d' ' -f1 one-$step | median); oc=$(cut -d' ' -f2 one-$step | median)
  tw=$(cut -d' ' -f1 two-$step | median); tc=$(cut -d' ' -f2 two-$step | median)
  printf '%-6s one process %6.2f s wall %6.2f s cpu | two at once %6.2f s wall %6.2f s cpu | ratio wall %.2f cpu %.2f\n' \
    "$step" "$ow" "$oc" "$tw" "$tc" "$(echo "$tw / $ow" | bc -l)" "$(echo "$tc / $oc" | bc -l)"
done
one=$(tail -n +2 one.csv | sort | md5sum); two=$( (tail -n +2 a.csv; tail -n +2 b.csv) | sort | md5sum)
geotagged=$(tail -n +2 one.csv | awk -F, '$3 != ""' | wc -l)
echo "same positions written both ways: $([ "$one" = "$two" ] && echo yes || echo NO) ($geotagged of $photos photos geotagged)"
