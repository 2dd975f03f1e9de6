#!/usr/bin/env bash
# End to end as a client would work: install the library into a temporary
# prefix, build the example on its own against the installed package,
# generate the sample capture, convert it and read the TIFF and JPEG files
# back with outside tools.
set -euo pipefail
build_dir="$1"; src_dir="$2"; make_sample="$3"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "example: $*"; exit 1; }

cmake --install "$build_dir" --prefix "$tmp/prefix" >/dev/null
cmake -S "$src_dir/examples/convert_raw" -B "$tmp/example" -G Ninja \
      -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/example" >/dev/null
"$make_sample" "$tmp/sample.raw" "$tmp/profiles" >"$tmp/places.txt"
export LD_LIBRARY_PATH="$tmp/prefix/lib"
"$tmp/example/convert_raw" "$tmp/sample.raw" "$tmp/profiles" "$tmp/out"

# The TIFF: size, layout, the library's Software text, a thumbnail
# directory after the image and the EXIF directory.
info=$(tiffinfo "$tmp/out.tif" 2>&1)
grep -q "Image Width: 2048 Image Length: 1536" <<<"$info" || fail "TIFF size: $info"
grep -q "Bits/Sample: 8" <<<"$info" || fail "TIFF depth"
grep -q "Photometric Interpretation: RGB color" <<<"$info" || fail "TIFF photometric"
grep -q "Software: Norvale Ostrel" <<<"$info" || fail "TIFF software"
[ "$(grep -c "TIFF Directory at offset" <<<"$info")" -ge 2 ] || fail "TIFF has no thumbnail directory"
grep -q "EXIFIFDOffset" <<<"$info" || fail "TIFF has no EXIF directory"

# Both files pass exiftool's validation without errors and carry the
# capture's position, hemispheres included.
for f in "$tmp/out.tif" "$tmp/out.jpg"; do
  if exiftool -validate -error -a "$f" | grep -qi "^Error"; then fail "exiftool error in $f"; fi
  lat=$(exiftool -n -s3 -GPSLatitude "$f"); lon=$(exiftool -n -s3 -GPSLongitude "$f")
  awk -v a="$lat" -v b="$lon" 'BEGIN { d1 = a + 0.508333; d2 = b + 0.170833;
      exit !(d1 < 1e-5 && d1 > -1e-5 && d2 < 1e-5 && d2 > -1e-5) }' || fail "GPS of $f: $lat $lon"
done

# The JPEG decodes and stays close to the TIFF's pixels.
djpeg -pnm "$tmp/out.jpg" >"$tmp/jpg.ppm"
tifftopnm "$tmp/out.tif" >"$tmp/tif.ppm" 2>/dev/null
psnr=$(pnmpsnr -machine "$tmp/tif.ppm" "$tmp/jpg.ppm" 2>&1)
awk '{ for (i = 1; i <= NF; i++) if ($i != "inf" && $i + 0 < 35) exit 1 }' <<<"$psnr" || fail "JPEG PSNR $psnr"

# The grey steps come out neutral (R, G and B within 2 codes) and rising;
# the colour patches keep their hue order.
pixel() { pamcut -left "$1" -top "$2" -width 1 -height 1 "$tmp/tif.ppm" | pnmtoplainpnm | tail -n 1; }
last=-1
while read -r kind x y; do
  [ "$kind" = grey ] || continue
  read -r r g b <<<"$(pixel "$x" "$y")"
  awk -v r="$r" -v g="$g" -v b="$b" -v last="$last" 'BEGIN {
      d = r - g; if (d < 0) d = -d; e = g - b; if (e < 0) e = -e; f = r - b; if (f < 0) f = -f;
      exit !(d <= 2 && e <= 2 && f <= 2 && g > last) }' || fail "grey step at $x,$y: $r $g $b after $last"
  last=$g
done <"$tmp/places.txt"
[ "$last" -ge 0 ] || fail "no grey steps listed"
last=-1
while read -r kind x y; do
  [ "$kind" = patch ] || continue
  read -r r g b <<<"$(pixel "$x" "$y")"
  hue=$(awk -v r="$r" -v g="$g" -v b="$b" 'BEGIN {
      mx = r; if (g > mx) mx = g; if (b > mx) mx = b; mn = r; if (g < mn) mn = g; if (b < mn) mn = b;
      c = mx - mn; if (c == 0) { print -1; exit }
      if (mx == r) h = (g - b) / c; else if (mx == g) h = 2 + (b - r) / c; else h = 4 + (r - g) / c;
      h *= 60; if (h < 0) h += 360; if (h > 345) h -= 360; print h }')
  awk -v h="$hue" -v last="$last" 'BEGIN { exit !(h > last) }' || fail "patch at $x,$y: hue $hue after $last"
  last=$hue
done <"$tmp/places.txt"

# Failures reach the client as the library's exception: a missing file and
# a folder without the sensor's profile.
if out=$("$tmp/example/convert_raw" "$tmp/missing.raw" "$tmp/profiles" "$tmp/x" 2>&1); then
  fail "a missing file converted"; fi
grep -q "error 6:" <<<"$out" || fail "missing file: $out"
mkdir "$tmp/empty"
if out=$("$tmp/example/convert_raw" "$tmp/sample.raw" "$tmp/empty" "$tmp/x" 2>&1); then
  fail "converted without a profile"; fi
grep -q "Unsupported sensor" <<<"$out" || fail "no profile: $out"
echo "example: TIFF and JPEG written and checked"
