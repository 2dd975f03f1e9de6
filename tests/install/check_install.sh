#!/usr/bin/env bash
# Installs the built library into a temporary prefix, then builds two small
# clients against it, through find_package(OstrelCpp) and through pkg-config:
# a C++20 one on the public object interface and a C++17 one on the flat core
# interface, which converts the sample capture and compares its pixels with
# the public road's, and takes a calibration record through its JSON members
# with the nlohmann JSON it brings itself. Both must link and run.
set -euo pipefail
build_dir="$1"; src_dir="$2"; make_sample="$3"
tmp=$(mktemp -d); trap 'rm -rf "$tmp"' EXIT
fail() { echo "install: $*"; exit 1; }
cmake --install "$build_dir" --prefix "$tmp/prefix" >/dev/null
"$make_sample" "$tmp/sample.raw" "$tmp/profiles" >/dev/null
export LD_LIBRARY_PATH="$tmp/prefix/lib"

# The package states the language minimum its headers need.
grep -q "INTERFACE_COMPILE_FEATURES \"cxx_std_17\"" "$tmp"/prefix/lib*/cmake/OstrelCpp/OstrelCppTargets.cmake \
  || fail "the CMake package does not state C++17"

cmake -S "$src_dir/tests/install/client" -B "$tmp/client" -G Ninja \
      -DCMAKE_PREFIX_PATH="$tmp/prefix" >/dev/null
cmake --build "$tmp/client" >/dev/null
"$tmp/client/client"
"$tmp/client/flat_client" "$tmp/sample.raw" "$tmp/profiles"
# (not "ldd | grep -q": grep stopping early can fail the pipe under pipefail)
deps=$(ldd "$tmp/client/flat_client")
grep -q "libOstrelCpp.so.3" <<<"$deps" || fail "client not linked to the library"

libdir=$(ls -d "$tmp"/prefix/lib*/pkgconfig | head -n1)
flags=$(PKG_CONFIG_PATH="$libdir" pkg-config --cflags --libs ostrelcpp)
g++ -std=c++20 "$src_dir/tests/install/client/main.cpp" $flags -o "$tmp/pc_client"
g++ -std=c++17 "$src_dir/tests/install/client/flat_client.cpp" $flags -o "$tmp/pc_flat_client"
"$tmp/pc_client"
"$tmp/pc_flat_client" "$tmp/sample.raw" "$tmp/profiles"

# Every installed header, public and flat, stands on its own: it compiles
# with nothing but the installed include folder, as C++17 and as C++20.
for header in "$tmp"/prefix/include/Ostrel/*.h "$tmp"/prefix/include/Ostrel/C/*.h; do
  name=${header#"$tmp/prefix/include/"}
  for std in c++17 c++20; do
    echo "#include <$name>" | g++ -std=$std -fsyntax-only -x c++ -I "$tmp/prefix/include" - \
      || fail "installed header does not stand alone as $std: $name"
  done
done
# Below C++17 the headers say what they need.
if out=$(echo "#include <Ostrel/C/OstrelC.h>" | g++ -std=c++14 -fsyntax-only -x c++ -I "$tmp/prefix/include" - 2>&1); then
  fail "the headers compiled as C++14"; fi
grep -q "need C++17 or later" <<<"$out" || fail "no clear message below C++17: $out"
