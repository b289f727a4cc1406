# SPDX-License-Identifier: MIT
# Shared by tools/run and tools/test: installs the Debian packages that are missing.
set -euo pipefail

TOP=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages every build needs; the callers add their own.
BUILD_PACKAGES=(cmake ninja-build g++ pkg-config qt6-base-dev libsodium-dev rapidjson-dev libyaml-dev gettext)
# What the window needs at run time beside the libraries it links: its icon's SVG
# plug-in and Qt's own translations (its tests check both), and fonts for the
# Chinese captions.
WINDOW_RUNTIME_PACKAGES=(libqt6svg6 qt6-translations-l10n)
WINDOW_PACKAGES=("${WINDOW_RUNTIME_PACKAGES[@]}" fonts-noto-cjk)

install_missing() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    echo "Installing missing packages: ${missing[*]}"
    "${sudo[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}
