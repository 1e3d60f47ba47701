#!/usr/bin/env bash
# check_install.sh <build dir> <scratch dir>
# Installs a built tree into a fresh prefix and builds against it the way a
# project outside this tree would: every public header on its own, the consumer
# program through pkg-config and through the CMake package. Both programs push a
# frame through an engine, so they run under xvfb-run.
set -euo pipefail
BUILD=$(realpath "$1")
SCRATCH=$2
SOURCE=$(realpath "$(dirname "$0")/..")
XVFB_ARGS="-screen 0 1280x1024x24 -noreset"

rm -rf "$SCRATCH"
mkdir -p "$SCRATCH"
SCRATCH=$(realpath "$SCRATCH")
PREFIX=$SCRATCH/prefix
cmake --install "$BUILD" --prefix "$PREFIX"

pc=$(find "$PREFIX" -name zelka_vistrel.pc)
export PKG_CONFIG_PATH=$(dirname "$pc")
version=$(pkg-config --modversion zelka_vistrel)
flags=$(pkg-config --cflags --libs zelka_vistrel)
echo "zelka_vistrel $version: $flags"

for header in "$PREFIX"/include/vistrel/*.h; do
  echo "#include \"vistrel/$(basename "$header")\"" |
    c++ -std=c++17 -Wall -Wextra -Werror -fsyntax-only -x c++ - $(pkg-config --cflags zelka_vistrel)
done

libdir=$(pkg-config --variable=libdir zelka_vistrel)
# shellcheck disable=SC2086  # the flags are separate words
c++ -std=c++17 -Wall -Wextra -Werror "$SOURCE/tests/consumer/consumer.cpp" -o "$SCRATCH/consumer_pc" \
  $flags -Wl,-rpath,"$libdir"
xvfb-run -a -s "$XVFB_ARGS" "$SCRATCH/consumer_pc"

cmake -S "$SOURCE/tests/consumer" -B "$SCRATCH/consumer" -DCMAKE_PREFIX_PATH="$PREFIX" \
  -DZELKA_VISTREL_VERSION="$version"
cmake --build "$SCRATCH/consumer"
xvfb-run -a -s "$XVFB_ARGS" "$SCRATCH/consumer/consumer"

# A release with another interface must not satisfy the request.
IFS=. read -r major minor _ <<<"$version"
if cmake -S "$SOURCE/tests/consumer" -B "$SCRATCH/consumer_next" -DCMAKE_PREFIX_PATH="$PREFIX" \
    -DZELKA_VISTREL_VERSION="$major.$((minor + 1))" >"$SCRATCH/consumer_next.log" 2>&1; then
  echo "find_package(zelka_vistrel $major.$((minor + 1))) accepted version $version" >&2
  exit 1
fi
echo "install check passed"
