#!/usr/bin/env bash
# Refreshes the embedded icons from the Material Symbols package (Apache-2.0) on the npm registry.
# Only the icons the screens use are copied; add a name here and to src/ui/components/vorn_icons.cpp.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ICONS=(point_of_sale person lock visibility visibility_off dns check_circle error warning info
       chevron_right add inbox search refresh close cloud_off block schedule
       person_add card_membership percent pause swap_horiz menu logout store arrow_drop_down shopping_cart
       payments inventory_2 barcode_scanner grid_view view_list sell search_off filter_alt_off qr_code_2
       delete remove check_box check_box_outline_blank undo star person_off confirmation_number check
       check_box-fill 123 deselect group local_shipping remove_shopping_cart add_box edit_note
       playlist_add notification_important play_arrow stop receipt_long keyboard_arrow_down)
# check_mark.svg (the check box tick), arrow_back.svg and expand_more_{light,dark}.svg (the drop-down
# chevron in each theme's colour) are drawn by hand and kept as they are.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack --silent @material-symbols/svg-400 >/dev/null && tar xzf ./*.tgz)
for name in "${ICONS[@]}"; do
    cp "$work/package/outlined/$name.svg" "$ROOT/assets/icons/$name.svg"
done
cp "$work/package/LICENSE" "$ROOT/assets/icons/LICENSE"
echo "copied ${#ICONS[@]} icons"
