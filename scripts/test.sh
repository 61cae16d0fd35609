#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test offscreen.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
build_all
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure --timeout 600 "$@"
