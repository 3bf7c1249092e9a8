#!/bin/sh
# Installs the Debian packages the build, the tests and the browser tests need.
# Idempotent and quiet: packages already present are not touched, and apt runs
# only when something is missing. Must run as root on Debian 12 (or via sudo).
set -eu

PACKAGES="build-essential cmake pkg-config git python3 \
  libcli11-dev nlohmann-json3-dev libre2-dev libcurl4-openssl-dev \
  libgtest-dev libgmock-dev libcpp-httplib-dev libboost-dev libpugixml-dev libicu-dev hershey-fonts-data \
  clang libclang-rt-14-dev chromium poppler-utils nodejs npm ca-certificates"

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    # Node may come from outside Debian (nodesource, nvm): a working node and
    # npm on PATH are as good as the packages.
    case "$p" in
      nodejs) command -v node >/dev/null 2>&1 && continue ;;
      npm) command -v npm >/dev/null 2>&1 && continue ;;
    esac
    missing="$missing $p"
  fi
done

[ -z "$missing" ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
# shellcheck disable=SC2086
$SUDO apt-get install -y -qq --no-install-recommends $missing >/dev/null
