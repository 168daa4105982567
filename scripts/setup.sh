#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent; quiet when all is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang-format ccache mold
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libqt6opengl6-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils firebird3.0-server
  libboost-dev libssl-dev
  libxml2-dev libxml2-utils
  libxcb1-dev xvfb xauth x11-utils x11-apps xdotool imagemagick
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  fonts-ipafont-gothic
  util-linux procps locales iproute2
  dpkg-dev file lintian desktop-file-utils appstream man-db groff-base shared-mime-info
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
