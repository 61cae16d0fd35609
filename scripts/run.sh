#!/usr/bin/env bash
# Installs what is needed, builds, and starts the till in a demo profile of its own (preferences,
# stored login and local data kept apart from a real installation), against the demo back office
# and printing on the virtual receipt printer. Receipts land in $DEMO/printer as text and PNG.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_packages
build_all

DEMO="${VORN_DEMO_DIR:-$HOME/.local/share/quorvel-demo}"
PRINTER_PORT="${VORN_DEMO_PRINTER_PORT:-9100}"
OFFICE_PORT="${VORN_DEMO_OFFICE_PORT:-8787}"
mkdir -p "$DEMO/config" "$DEMO/data" "$DEMO/printer" "$DEMO/backoffice"
export XDG_CONFIG_HOME="$DEMO/config" XDG_DATA_HOME="$DEMO/data"

port_open() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Services this run started (and only those) stop with the till; a service that was already running
# belongs to someone else and is left alone.
STARTED=()
stop_started() {
    local pid
    for pid in "${STARTED[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${STARTED[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_started EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if ! port_open "$OFFICE_PORT"; then
    "$BUILD_DIR/tools/backoffice/vorn_backoffice" --listen "127.0.0.1:$OFFICE_PORT" --data "$DEMO/backoffice" \
        >"$DEMO/backoffice.log" 2>&1 &
    STARTED+=("$!")
    for _ in $(seq 50); do port_open "$OFFICE_PORT" && break; sleep 0.1; done
    echo "demo back office on http://127.0.0.1:$OFFICE_PORT/api (log: $DEMO/backoffice.log)"
fi
if ! port_open "$PRINTER_PORT"; then
    "$BUILD_DIR/tools/printer/vorn_virtual_printer" --listen "127.0.0.1:$PRINTER_PORT" --out "$DEMO/printer" \
        >"$DEMO/printer.log" 2>&1 &
    STARTED+=("$!")
    echo "virtual receipt printer on 127.0.0.1:$PRINTER_PORT, receipts in $DEMO/printer"
fi
"$BUILD_DIR/tools/demo/vorn_demo_profile" --printer "127.0.0.1:$PRINTER_PORT" --base-url "http://127.0.0.1:$OFFICE_PORT/api"
echo "demo accounts: cashier / demo1234 (收银员), manager / demo1234 (店长)"

# Not exec: the shell stays to stop the services when the till exits, and reaps them.
"$BUILD_DIR/host/quorvel_pos" "$@"
