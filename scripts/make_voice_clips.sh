#!/usr/bin/env bash
# Makes the announcer's clips (assets/voice/*.mp3) from pinyin with espeak-ng and lame. espeak-ng
# reads Chinese characters badly, so each clip is spoken from its pinyin with tone numbers.
# Rerun after changing a line below; the clips are committed, so the build never needs these tools.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
OUT="$ROOT/assets/voice"
for tool in espeak-ng lame; do
    command -v "$tool" >/dev/null || { echo "needs $tool (Debian: apt-get install espeak-ng lame)" >&2; exit 1; }
done
CLIPS=(
    "n0:ling2" "n1:yi1" "n2:er4" "n3:san1" "n4:si4" "n5:wu3" "n6:liu4" "n7:qi1" "n8:ba1" "n9:jiu3"
    "ten:shi2" "hundred:bai3" "thousand:qian1" "wan:wan4" "dot:dian3" "yuan:yuan2"
    "refund_ok:tui4 kuan3 cheng2 gong1" "amount_is:jin1 e2"
)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$OUT"
for entry in "${CLIPS[@]}"; do
    name="${entry%%:*}"
    pinyin="${entry#*:}"
    espeak-ng -v cmn-latn-pinyin -s 150 -w "$work/$name.wav" "$pinyin"
    # Mono at 64 kbit/s: small, and the same bytes on every rerun.
    lame --quiet -m m -b 64 "$work/$name.wav" "$OUT/$name.mp3"
done
echo "made ${#CLIPS[@]} clips in $OUT"
