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
# Internal classes stay hidden (matched as demangled class scopes).
for hidden in 'ThreadPool::' 'CaptureFormat::' 'CaptureFile::' 'ByteStream' 'CPreviewGenerator::'; do
  if grep -qF "$hidden" <<<"$demangled"; then echo "exported but internal: $hidden"; fail=1; fi
done
exit $fail
