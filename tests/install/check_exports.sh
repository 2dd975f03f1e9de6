#!/usr/bin/env bash
# The shared library exports the plain-named functions and tables a host may
# reach, and hides the rest (no internal class of the reader or the pool).
set -euo pipefail
lib="$1"
syms=$(nm -D --defined-only "$lib" | awk '{print $3}')
fail=0
for name in RandSeed RandSetSeed RandGetFloats RandGetInt RandGetFloat \
            TileRndU32 TileRndF TileShuf1 TileShuf2 TileShuf3 \
            DEBUG_ZONE_ADJUST DEBUG_ZONE_SHOW DEBUG_ZONE_DARKSET DEBUG_ZONE_DUMP gLensProfiles; do
  grep -qx "$name" <<<"$syms" || { echo "not exported: $name"; fail=1; }
done
# C++ entry points, matched demangled.
demangled=$(nm -DC --defined-only "$lib")
for name in 'Nv::OstrelC::LatestErrorCode()' 'Nv::OstrelC::LatestErrorDescription()'; do
  grep -qF "$name" <<<"$demangled" || { echo "not exported: $name"; fail=1; }
done
# The flat core interface: exactly the listed Nv::OstrelC functions are
# exported (the processing lock and the metadata handle classes aside, which
# have checks of their own), and the boundary sweep has a row for each
# RawImage_ and Bayer entry.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
sweep="$here/../C/Source/FlatBoundaryTest.cpp"
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
grep -v '^#' "$here/flat_exports.txt" | grep -v '^[[:space:]]*$' | LC_ALL=C sort -u >"$work/listed"
sed -E 's/^[0-9a-f]+ +[A-Za-z] +//' <<<"$demangled" | LC_ALL=C sort -u >"$work/names"
# A name may be preceded by words: "typeinfo for" and the like, or the return
# type nm prints before a function template's instance.
lead='^([A-Za-z_][A-Za-z0-9_: ]* )?Nv::OstrelC::'
{ grep -E "$lead" "$work/names" \
    | grep -vE "$lead(NvMetaDataBase|NvMetaObject)(::|\$)" \
    | grep -vxF 'Nv::OstrelC::processMutex' || true; } >"$work/scoped"
missing=$(LC_ALL=C comm -23 "$work/listed" "$work/names")
[ -z "$missing" ] || { sed 's/^/listed but not exported: /' <<<"$missing"; fail=1; }
extra=$(LC_ALL=C comm -13 "$work/listed" "$work/scoped")
[ -z "$extra" ] || { sed 's/^/exported but not listed: /' <<<"$extra"; fail=1; }
# Row names are the list's lines in double quotes.
grep -oE '"Nv::OstrelC::[^"]*"' "$sweep" | tr -d '"' | LC_ALL=C sort -u >"$work/rows"
grep -E '^Nv::OstrelC::(RawImage_|Bayer)' "$work/listed" >"$work/swept" || true
norow=$(LC_ALL=C comm -23 "$work/swept" "$work/rows")
[ -z "$norow" ] || { sed 's/^/no boundary sweep row: /' <<<"$norow"; fail=1; }
# The public file writers and the metadata handle they take are exported;
# the core writers behind them stay hidden.
for name in 'Nv::Ostrel::TiffWriter::TiffWriter(' 'Nv::Ostrel::JpegWriter::JpegWriter(' \
            'Nv::Ostrel::Jp2Writer::Jp2Writer(' 'Nv::Ostrel::PgmWriter::PgmWriter(' \
            'Nv::Ostrel::MetaDataBase::MetaDataBase(Nv::Ostrel::RawImage&, bool)'; do
  grep -qF "$name" <<<"$demangled" || { echo "not exported: $name"; fail=1; }
done
# Internal classes stay hidden (matched as demangled class scopes).
for hidden in 'ThreadPool::' 'CaptureFormat::' 'CaptureFile::' 'ByteStream' 'CPreviewGenerator::' \
              'CTiffWriter::' 'CJpegWriter::' 'CJp2Writer::' 'CPgmWriter::' 'CImageExportCommon::'; do
  if grep -qF "$hidden" <<<"$demangled"; then echo "exported but internal: $hidden"; fail=1; fi
done
exit $fail
