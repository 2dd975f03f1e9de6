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
"$make_sample" "$tmp/sample.raw" "$tmp/profiles" >/dev/null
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
