#!/usr/bin/env bash
# Installs what is needed, builds, and starts the till.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
build_all
exec "$BUILD_DIR/host/quorvel_pos" "$@"
