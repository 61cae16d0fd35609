#!/usr/bin/env bash
# Installs what is needed, builds, and starts the till in a demo profile of its own (preferences,
# stored login and local data kept apart from a real installation), printing on the virtual
# receipt printer. Receipts land in $DEMO/printer as text and PNG.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
build_all

DEMO="${VORN_DEMO_DIR:-$HOME/.local/share/quorvel-demo}"
PRINTER_PORT="${VORN_DEMO_PRINTER_PORT:-9100}"
mkdir -p "$DEMO/config" "$DEMO/data" "$DEMO/printer"
export XDG_CONFIG_HOME="$DEMO/config" XDG_DATA_HOME="$DEMO/data"

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

if ! port_open "$PRINTER_PORT"; then
    "$BUILD_DIR/tools/printer/vorn_virtual_printer" --listen "127.0.0.1:$PRINTER_PORT" --out "$DEMO/printer" \
        >"$DEMO/printer.log" 2>&1 &
    echo "virtual receipt printer on 127.0.0.1:$PRINTER_PORT, receipts in $DEMO/printer"
fi
"$BUILD_DIR/tools/demo/vorn_demo_profile" --printer "127.0.0.1:$PRINTER_PORT"

exec "$BUILD_DIR/host/quorvel_pos" "$@"
