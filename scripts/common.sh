# Shared by the set-up, run and test scripts: installs what the build needs, then configures and
# builds incrementally. Safe to run again: nothing is reinstalled or rebuilt when nothing changed.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${VORN_BUILD_DIR:-$ROOT/build}"

DEBIAN_PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config
    qt6-base-dev qt6-svg-dev qt6-multimedia-dev qt6-httpserver-dev qt6-translations-l10n
    qtkeychain-qt6-dev qcoro-qt6-dev libqt6sql6-sqlite nlohmann-json3-dev libgl-dev libqrencode-dev
    fonts-wqy-microhei gstreamer1.0-plugins-good
)
BREW_PACKAGES=(cmake ninja ccache qt qcoro qtkeychain nlohmann-json qrencode)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_packages() {
    case "$(uname -s)" in
    Linux)
        local missing=()
        for p in "${DEBIAN_PACKAGES[@]}"; do
            dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
        done
        if [ ${#missing[@]} -gt 0 ]; then
            echo "Installing: ${missing[*]}"
            as_root apt-get update -qq
            as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
        fi
        ;;
    Darwin)
        for p in "${BREW_PACKAGES[@]}"; do
            brew list --versions "$p" >/dev/null 2>&1 || brew install "$p"
        done
        ;;
    *)
        echo "Unsupported system: $(uname -s)" >&2
        exit 1
        ;;
    esac
}

build_all() {
    local extra=("$@")
    if [ "${CI:-}" = "true" ]; then extra+=(-DVORN_WARNINGS_AS_ERRORS=ON); fi
    if [ "$(uname -s)" = "Darwin" ]; then extra+=(-DCMAKE_PREFIX_PATH="$(brew --prefix qt)"); fi
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    # Paths relative to the checkout, so a fresh clone reuses what an earlier one compiled.
    export CCACHE_BASEDIR="$ROOT"
    if [ ! -f "$BUILD_DIR/build.ninja" ]; then
        # Line tables only: backtraces keep file and line, and the build is a third quicker than
        # with full debug information.
        cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
            -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "${extra[@]}"
    fi
    cmake --build "$BUILD_DIR" --parallel "$(nproc 2>/dev/null || sysctl -n hw.ncpu)"
}
