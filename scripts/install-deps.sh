#!/usr/bin/env bash
# Installs everything the project builds, runs and tests with (Debian 12).
# Idempotent: on a machine that has it all, it checks and returns quietly.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libmupdf-dev libmujs-dev libgumbo-dev libopenjp2-7-dev libjbig2dec0-dev libjpeg-dev
  libharfbuzz-dev libfreetype-dev zlib1g-dev
  libstb-dev libtiff-dev libwebp-dev
  libarchive-dev libcurl4-openssl-dev nlohmann-json3-dev libfmt-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  ffmpeg 7zip libcpp-httplib-dev
  xvfb xauth webkit2gtk-driver imagemagick fonts-noto-cjk
  nodejs npm
)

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
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's tests (jsdom, WebDriver client) come from npm.
top="$(cd "$(dirname "$0")/.." && pwd)"
if [ -f "$top/package.json" ]; then
  cd "$top"
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    npm ci --silent --no-audit --no-fund >/dev/null
  fi
fi
