#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   tools/vantor.sh main   install what is missing, build, install the plug-ins, render the demo,
#                          open the Standalone when a display exists
#   tools/vantor.sh test   install what is missing, build, run the whole test suite
#   tools/vantor.sh bench  install what is missing, build, run the benchmarks
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${VANTOR_BUILD_DIR:-$ROOT/build}
DEMO_DIR=${VANTOR_DEMO_DIR:-$HOME/OrvistalVantor-demo}
JOBS=$(nproc 2>/dev/null || echo 2)
ARTEFACTS="$BUILD_DIR/OrvistalVantor_artefacts/Release"

PACKAGES=(
  build-essential cmake pkg-config ccache git
  juce-modules-source libflac-dev
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  liblilv-dev lilv-utils lv2-dev
  xvfb xauth locales
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else echo "vantor: need root (or sudo) to run: $*" >&2; exit 1
  fi
}

install_dependencies() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "vantor: installing ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  # A locale with a decimal comma, so the tests can prove the read-outs do not depend on it.
  if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
    as_root sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    as_root locale-gen >/dev/null
  fi
}

build() {
  # Relative paths in the cache let a fresh clone in another folder reuse earlier compiles.
  export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$ROOT"
  cmake -S "$ROOT" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$BUILD_DIR" -j"$JOBS"
}

install_plugins() {
  mkdir -p "$HOME/.vst3" "$HOME/.lv2"
  rm -rf "$HOME/.vst3/Orvistal Vantor.vst3" "$HOME/.lv2/Orvistal Vantor.lv2"
  cp -r "$ARTEFACTS/VST3/Orvistal Vantor.vst3" "$HOME/.vst3/"
  cp -r "$ARTEFACTS/LV2/Orvistal Vantor.lv2" "$HOME/.lv2/"
  echo "vantor: installed $HOME/.vst3/Orvistal Vantor.vst3 and $HOME/.lv2/Orvistal Vantor.lv2"
}

main_job() {
  install_dependencies
  build
  install_plugins
  "$BUILD_DIR/tools/vantor-render" --demo "$DEMO_DIR"
  echo "vantor: the demo renders are in $DEMO_DIR"
  if [ -n "${DISPLAY:-}" ]; then
    echo "vantor: opening the Standalone"
    nohup "$ARTEFACTS/Standalone/Orvistal Vantor" >/dev/null 2>&1 &
  else
    echo "vantor: no display, so the Standalone is not opened ($ARTEFACTS/Standalone/Orvistal Vantor)"
  fi
}

test_job() {
  install_dependencies
  build
  cd "$BUILD_DIR"
  ctest --output-on-failure -j"$JOBS" --timeout 900
}

bench_job() {
  install_dependencies
  build
  "$BUILD_DIR/bench/vantor_bench" "$@"
}

case "${1:-}" in
  main) main_job ;;
  test) test_job ;;
  bench) shift; bench_job "$@" ;;
  *) echo "usage: tools/vantor.sh main|test|bench [benchmark flags]" >&2; exit 2 ;;
esac
