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
list="$here/flat_exports.txt"
sweep="$here/../C/Source/FlatBoundaryTest.cpp"
names=$(sed -E 's/^[0-9a-f]+ +[A-Za-z] +//' <<<"$demangled")
listed=$(grep -v '^#' "$list" | grep -v '^[[:space:]]*$')
while IFS= read -r entry; do
  grep -qxF "$entry" <<<"$names" || { echo "listed but not exported: $entry"; fail=1; }
  case "$entry" in
    Nv::OstrelC::RawImage_*|Nv::OstrelC::Bayer*)
      grep -qF "\"$entry\"" "$sweep" || { echo "no boundary sweep row: $entry"; fail=1; } ;;
  esac
done <<<"$listed"
scoped=$(grep -E '^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?Nv::OstrelC::' <<<"$names" \
         | grep -vE '^((typeinfo|typeinfo name|vtable|VTT|guard variable) for )?Nv::OstrelC::(NvMetaDataBase|NvMetaObject)(::|$)' \
         | grep -vxF 'Nv::OstrelC::processMutex' || true)
while IFS= read -r symbol; do
  [ -z "$symbol" ] && continue
  grep -qxF "$symbol" <<<"$listed" || { echo "exported but not listed: $symbol"; fail=1; }
done <<<"$scoped"
# Internal classes stay hidden (matched as demangled class scopes).
for hidden in 'ThreadPool::' 'CaptureFormat::' 'CaptureFile::' 'ByteStream' 'CPreviewGenerator::'; do
  if grep -qF "$hidden" <<<"$demangled"; then echo "exported but internal: $hidden"; fail=1; fi
done
exit $fail
