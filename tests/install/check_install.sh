#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds a tiny
# client against it twice: through find_package(OstrelCpp) and through
# pkg-config. Both must link and run.
set -euo pipefail
build_dir="$1"; src_dir="$2"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
cmake --install "$build_dir" --prefix "$tmp/prefix" >/dev/null
cmake -S "$src_dir/tests/install/client" -B "$tmp/client" -G Ninja \
      -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/client" >/dev/null
LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/client/client"
# (not "ldd | grep -q": grep stopping early can fail the pipe under pipefail)
deps=$(ldd "$tmp/client/client")
grep -q "libOstrelCpp.so.3" <<<"$deps" || { echo "client not linked to the library"; exit 1; }
libdir=$(ls -d "$tmp"/prefix/lib*/pkgconfig | head -n1)
flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs ostrelcpp)
g++ -std=c++20 "$src_dir/tests/install/client/main.cpp" $flags -lOstrelCpp -o "$tmp/pc_client"
LD_LIBRARY_PATH="$tmp/prefix/lib" "$tmp/pc_client"

# Every installed public header stands on its own: it compiles with nothing
# but the installed include folder.
for header in "$tmp"/prefix/include/Ostrel/*.h; do
  name=$(basename "$header")
  echo "#include <Ostrel/$name>" | g++ -std=c++20 -fsyntax-only -x c++ -I "$tmp/prefix/include" - \
    || { echo "public header does not stand alone: $name"; exit 1; }
done
