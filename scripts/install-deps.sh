#!/usr/bin/env bash
# Installs everything the project builds, runs and tests with (Debian 12).
# Idempotent: on a machine that has it all, it checks and returns quietly. Each step keeps its
# output to itself while it works; when a step fails, that output is printed with the step's name.
#   install-deps.sh               the system's packages
#   install-deps.sh --page-tests  and the page's test packages from npm (jsdom)
set -euo pipefail

page_tests=0
for arg in "$@"; do
  case "$arg" in
    --page-tests) page_tests=1 ;;
    *) echo "install-deps: unknown argument \"$arg\" (known: --page-tests)" >&2; exit 2 ;;
  esac
done

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
  libharfbuzz-dev libfreetype-dev zlib1g-dev
  libstb-dev libpng-dev libtiff-dev libwebp-dev
  libarchive-dev libcurl4-openssl-dev nlohmann-json3-dev libicu-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  ffmpeg 7zip libarchive-tools libcpp-httplib-dev
  # The desktop opener behind "open folder", "show in folder" and the maker's address, and what
  # it needs to tell a folder's type on a plain X session.
  xdg-utils file shared-mime-info
  # The window and end-to-end tests: a private X server, its tools, the WebDriver, screenshots.
  xvfb xauth x11-utils webkit2gtk-driver imagemagick fonts-noto-cjk dbus
  nodejs npm
)

# Runs one step with its output kept in a log; on failure prints the log and which step it was.
step() {
  local name=$1
  shift
  local log
  log=$(mktemp)
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -eq 0 ]; then
    rm -f "$log"
    return 0
  fi
  echo "install-deps: step \"$name\" failed (exit status $status): $*" >&2
  cat "$log" >&2
  rm -f "$log"
  exit "$status"
}

# The fuzz targets (PLENKO_FUZZ=1): a clang whose C++23 library support reaches std::expected,
# with its libFuzzer and sanitizer runtimes. Only when asked for.
if [ "${PLENKO_FUZZ:-0}" = 1 ]; then
  packages+=(clang-16 libclang-rt-16-dev llvm-16)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    # Node.js may come from outside Debian's packages; a working node and npm will do.
    if { [ "$p" = nodejs ] || [ "$p" = npm ]; } && command -v "${p/nodejs/node}" >/dev/null 2>&1; then
      continue
    fi
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  step "apt-get update" $sudo apt-get update -q
  step "apt-get install ${missing[*]}" $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page's tests (jsdom) come from npm: only for the tests, starting the program needs none.
top="$(cd "$(dirname "$0")/.." && pwd)"
if [ "$page_tests" = 1 ] && [ -f "$top/package.json" ]; then
  cd "$top"
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    step "npm ci" npm ci --no-audit --no-fund
  fi
fi

