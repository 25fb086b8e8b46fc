#!/usr/bin/env bash
# Kelvane build driver.
#   ./run.sh demo       install what is missing, build, render the demo
#   ./run.sh test       install what is missing, build, run every test
#   ./run.sh build      build the Release plug-in only
#   ./run.sh bench      build and run the benchmarks
#   ./run.sh install [--prefix DIR]   copy the plug-in with its folders (default ~/.lxvst/Kelvane)
#   ./run.sh uninstall [--prefix DIR]
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
JOBS=${JOBS:-$(nproc)}

PACKAGES=(build-essential cmake pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libagg-dev libfreetype-dev libx11-dev libpng-dev libsndfile1-dev
  sox libsox-fmt-all xvfb xauth)
# Only for the tests: a third-party LinuxVST instrument the renderer is checked against.
TEST_PACKAGES=(dpf-plugins-vst)

install_packages() {
  local missing=()
  for p in "${PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

configure_build() {  # dir, extra cmake args...
  local dir=$1; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

build_release() { configure_build build/release; }

run_tests() {
  local failed=0
  echo "== Release build and tests"
  configure_build build/release
  (cd build/release && ctest --output-on-failure -j "$JOBS") || failed=1

  echo "== Sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer) and tests"
  configure_build build/asan -DKELVANE_SANITIZE=ON -DKELVANE_BENCH=OFF
  (cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$JOBS" -LE nosan) || failed=1

  echo "== ThreadSanitizer stress tests"
  if ls tests/stress/*.cpp >/dev/null 2>&1; then
  cmake -S "$ROOT" -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVANE_TSAN=ON -DKELVANE_BENCH=OFF >/dev/null
  cmake --build build/tsan -j "$JOBS" --target kelvane_tests_stress
  (cd build/tsan && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -L stress) || failed=1
  fi

  echo "== Fuzzers (short runs under AddressSanitizer + UndefinedBehaviorSanitizer)"
  CC=clang CXX=clang++ cmake -S "$ROOT" -B build/fuzz -DCMAKE_BUILD_TYPE=Release -DKELVANE_FUZZ=ON \
    -DKELVANE_TESTS=OFF -DKELVANE_BENCH=OFF >/dev/null
  cmake --build build/fuzz -j "$JOBS" --target kelvane_fuzzers
  local secs=${FUZZ_SECONDS:-20}
  for f in build/fuzz/fuzz/kelvane_fuzz_*; do
    [ -x "$f" ] || continue
    local name=${f##*/kelvane_fuzz_}
    local corpus="$ROOT/fuzz/corpus/$name" work
    work=$(mktemp -d)
    [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
    echo "-- $name (${secs}s)"
    "$f" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 "$work" >"build/fuzz/$name.log" 2>&1 \
      || { echo "fuzzer $name found a problem:"; tail -40 "build/fuzz/$name.log"; failed=1; }
    rm -rf "$work"
  done
  return $failed
}

# --prefix DIR (default ~/.lxvst): the plug-in goes to DIR/Kelvane.
parse_prefix() {
  prefix="$HOME/.lxvst"
  while [ $# -gt 0 ]; do
    case $1 in
      --prefix) [ $# -ge 2 ] || { echo "--prefix needs a folder"; exit 2; }; prefix=$2; shift 2;;
      *) echo "unknown option $1"; exit 2;;
    esac
  done
}

# Installs the plug-in with the files that travel with it. The library is
# replaced; banks, presets, samples and options already there are the user's
# and are never overwritten. A manifest of what was copied lets uninstall
# remove exactly the files it installed and the user left unchanged.
install_plugin() {
  local prefix
  parse_prefix "$@"
  build_release
  local src=build/release/Kelvane dest="$prefix/Kelvane"
  mkdir -p "$dest"
  local manifest="$dest/.installed" rel recorded
  touch "$manifest"
  while IFS= read -r -d '' rel; do
    rel=${rel#./}
    case $rel in options/*) continue;; esac  # the options file is written by the plug-in itself
    # A file the user changed (or made) stays; one we installed unchanged is updated.
    recorded=$(awk -v r="$rel" 'substr($0, 43) == r {print substr($0, 1, 40)}' "$manifest")
    if [ "$rel" = Kelvane.so ] || [ ! -e "$dest/$rel" ] ||
       { [ -n "$recorded" ] && [ "$(sha1sum <"$dest/$rel" | cut -c1-40)" = "$recorded" ]; }; then
      mkdir -p "$dest/$(dirname "$rel")"
      cp -f "$src/$rel" "$dest/$rel"
      awk -v r="$rel" 'substr($0, 43) != r' "$manifest" >"$manifest.new"
      printf '%s  %s\n' "$(sha1sum <"$dest/$rel" | cut -c1-40)" "$rel" >>"$manifest.new"
      mv "$manifest.new" "$manifest"
    fi
  done < <(cd "$src" && find . -type f -print0)
  (cd "$src" && find . -type d -print0) | (cd "$dest" && xargs -0 mkdir -p)
  echo "Installed to $dest"
}

# Removes what install copied and the user left unchanged, and the options
# file; the user's own banks, presets and samples stay.
uninstall_plugin() {
  local prefix
  parse_prefix "$@"
  local dest="$prefix/Kelvane"
  [ -d "$dest" ] || { echo "Nothing installed in $dest"; return 0; }
  rm -f "$dest/Kelvane.so"
  if [ -f "$dest/.installed" ]; then
    local line rel
    while IFS= read -r line; do
      rel=${line:42}
      if [ -f "$dest/$rel" ] && [ "$(sha1sum <"$dest/$rel" | cut -c1-40)" = "${line:0:40}" ]; then
        rm -f "$dest/$rel"
      fi
    done <"$dest/.installed"
    rm -f "$dest/.installed"
  fi
  rm -f "$dest/options/Plugin.ini"
  find "$dest" -depth -type d -empty -delete
  if [ -d "$dest" ]; then
    echo "Removed the plug-in from $dest; kept your own files there:"
    (cd "$dest" && find . -type f | sed 's|^\./|  |')
  else
    echo "Removed $dest"
  fi
}

demo() {
  build_release
  if [ -x build/release/tools/kelvane-render/kelvane-render ] && [ -x tools/demo/demo.sh ]; then
    tools/demo/demo.sh build/release
  else
    build/release/tools/kelvane-probe/kelvane-probe build/release/Kelvane/Kelvane.so
  fi
}

cmd=${1:-}
shift || true
case $cmd in
  demo) install_packages; demo ;;
  test) install_packages "${TEST_PACKAGES[@]}"; run_tests ;;
  build) install_packages; build_release ;;
  bench) install_packages; build_release; for b in build/release/bench/kelvane_bench_*; do "$b"; done ;;
  install) install_packages; install_plugin "$@" ;;
  uninstall) uninstall_plugin "$@" ;;
  *) sed -n '2,9p' "$0"; exit 2 ;;
esac
