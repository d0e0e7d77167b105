#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   tools/vantor.sh main   install what is missing, build, install for this user (the plug-ins in
#                          ~/.lv2 and ~/.vst3, the rest under ~/.local), render the demo, open
#                          the Standalone when a display exists
#   tools/vantor.sh test   install what is missing, build, run the whole test suite
#   tools/vantor.sh sanitize  the whole suite under ASan + UBSan (clang) and the tests
#                          labelled "threads" under TSan
#   tools/vantor.sh fuzz [SECONDS]  each libFuzzer target for SECONDS (default 600)
#   tools/vantor.sh soak [SECONDS]  the hostile-host soak for SECONDS of audio (default 3600)
#   tools/vantor.sh bench [FLAGS]  install what is missing, build, run the benchmarks (FLAGS go
#                          to vantor_bench; without any, the real-window table follows)
#   tools/vantor.sh bench window   only the real-window table
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${VANTOR_BUILD_DIR:-$ROOT/build}
DEMO_DIR=${VANTOR_DEMO_DIR:-$HOME/OrvistalVantor-demo}
JOBS=$(nproc 2>/dev/null || echo 2)
USER_PREFIX="$HOME/.local"

PACKAGES=(
  build-essential cmake pkg-config ccache git patch
  juce-modules-source libflac-dev libpugixml-dev libcli11-dev libturbojpeg0-dev libpixman-1-dev
  libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  liblilv-dev lilv-utils lv2-dev
  clang libclang-rt-14-dev
  xvfb xauth locales xdotool imagemagick
  help2man desktop-file-utils man-db file
  libasound2 libfreetype6 libpng16-16 libjpeg62-turbo libbrotli1 zlib1g # pluginval's runtime
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"
  elif command -v sudo >/dev/null 2>&1; then sudo "$@"
  else echo "vantor: need root (or sudo) to run: $*" >&2; exit 1
  fi
}

# install_dependencies [extra package...]
install_dependencies() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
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

# build PRESET DIR [cmake arguments...]: the configure presets are in CMakePresets.json.
build_in() {
  local preset=$1 dir=$2; shift 2
  # Relative paths in the cache let a fresh clone in another folder reuse earlier compiles.
  export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --preset "$preset" -S "$ROOT" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$JOBS"
}

build() {
  build_in release "$BUILD_DIR"
}

# The whole suite under clang's AddressSanitizer and UndefinedBehaviorSanitizer, plus every
# fuzz target for SECONDS: asan_and_fuzz_suite SECONDS [ctest arguments...]
asan_and_fuzz_suite() {
  local seconds=$1; shift
  build_in asan-fuzz "$ROOT/build-asan" -DVANTOR_FUZZ_SECONDS="$seconds"
  (cd "$ROOT/build-asan" && ctest --output-on-failure -j"$JOBS" --timeout 1800 "$@")
}

# The tests that run the builder thread, under ThreadSanitizer.
tsan_suite() {
  build_in tsan "$ROOT/build-tsan"
  (cd "$ROOT/build-tsan" && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --output-on-failure -j"$JOBS" -L threads)
}

# The per-user install (README, "Install"); `cmake --build build --target uninstall` undoes it.
install_for_user() {
  cmake --install "$BUILD_DIR" --prefix "$USER_PREFIX" >/dev/null
  echo "vantor: installed the plug-ins in ~/.lv2 and ~/.vst3, and orvistal-vantor, vantor-render, the menu entry"
  echo "        and the manual page under $USER_PREFIX"
  case ":$PATH:" in
    *":$USER_PREFIX/bin:"*) ;;
    *) echo "vantor: $USER_PREFIX/bin is not on your PATH yet (Debian's ~/.profile adds it at your next login)" ;;
  esac
}

main_job() {
  install_dependencies
  build
  install_for_user
  "$USER_PREFIX/bin/vantor-render" --demo "$DEMO_DIR"
  echo "vantor: the demo renders are in $DEMO_DIR"
  if [ -n "${DISPLAY:-}" ]; then
    echo "vantor: opening the Standalone"
    nohup "$USER_PREFIX/bin/orvistal-vantor" >/dev/null 2>&1 &
  else
    echo "vantor: no display, so the Standalone is not opened ($USER_PREFIX/bin/orvistal-vantor)"
  fi
}

# The suite as CMakePresets.json's workflows run it: ASan + UBSan with the fuzz targets, then
# the Release build with the real hosts and pluginval.
test_job() {
  install_dependencies
  export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
  cmake --workflow --preset asan-fuzz
  cmake --workflow --preset release
}

sanitize_job() {
  install_dependencies
  asan_and_fuzz_suite 20
  tsan_suite
}

fuzz_job() {
  install_dependencies
  asan_and_fuzz_suite "${1:-600}" -L fuzz
}

soak_job() {
  install_dependencies
  build
  VANTOR_SOAK_SECONDS="${1:-3600}" "$BUILD_DIR/tests/vantor_realtime_tests" --gtest_filter='Soak.*'
}

bench_job() {
  install_dependencies dragonfly-reverb-lv2 # the reference reverb the benchmarks compare with
  build
  if [ "${1:-}" != window ]; then
    "$BUILD_DIR/bench/vantor_bench" "$@"
  fi
  # The editor as users see it: the Standalone's own window at each size and drive.
  if [ $# -eq 0 ] || [ "${1:-}" = window ]; then
    bash "$ROOT/bench/editor_window_cpu.sh" "$BUILD_DIR/OrvistalVantor_artefacts/Release/Standalone/Orvistal Vantor" \
      "$BUILD_DIR/bench/vantor_standalone_settings" "$BUILD_DIR/tests/vantor_window_state"
  fi
}

case "${1:-}" in
  main) main_job ;;
  test) test_job ;;
  sanitize) sanitize_job ;;
  fuzz) shift; fuzz_job "$@" ;;
  soak) shift; soak_job "$@" ;;
  bench) shift; bench_job "$@" ;;
  *) echo "usage: tools/vantor.sh main|test|sanitize|fuzz [SECONDS]|soak [SECONDS]|bench [benchmark flags|window]" >&2; exit 2 ;;
esac
