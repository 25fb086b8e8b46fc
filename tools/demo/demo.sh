#!/usr/bin/env bash
# Renders the Kelvane demo: four short parts, each played with another preset
# of the default bank, joined into out/demo.wav, with its spectrogram in
# out/demo.png.  Usage: tools/demo/demo.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD=${1:-build/release}
RENDER=$BUILD/tools/kelvane-render/kelvane-render
MIDI=$BUILD/tools/demo/kelvane-demo-midi
PLUGIN=$BUILD/Kelvane/Kelvane.so
for f in "$RENDER" "$MIDI" "$PLUGIN"; do
  [ -e "$f" ] || { echo "demo: $f is missing; build first (./run.sh build)" >&2; exit 1; }
done

OUT=$ROOT/out
PARTS=$OUT/demo-parts
rm -rf "$PARTS"
mkdir -p "$PARTS"
"$MIDI" "$PARTS"

# The bank's presets as "number<TAB>name" lines (none while the bank cannot be read).
presets=$("$RENDER" -p "$PLUGIN" --list 2>/dev/null |
  awk '/^Presets of bank/ {on=1; next} /^[A-Z]/ {on=0} on && $1 ~ /^[0-9]+$/ {n=$1; $1=""; sub(/^ +/, ""); print n "\t" $0}') || true
count=$(printf '%s' "$presets" | grep -c . || true)

# A preset whose name suits each part, else the parts spread over the bank.
suits=("Pad|Choir" "Arp|Sparkle|Sixteenth" "Bell|Chime|Pluck|Lead" "Drone|Bass|Swoosh|Organ")
files=()
for part in 1 2 3 4; do
  args=()
  if [ "$count" -gt 0 ]; then
    line=$(printf '%s\n' "$presets" | grep -E -i "	.*(${suits[part - 1]})" | head -1 || true)
    [ -n "$line" ] || line=$(printf '%s\n' "$presets" | sed -n "$(( (part - 1) * count / 4 + 1 ))p")
    args=(--preset "${line%%	*}")
    echo "part $part: preset ${line#*	}"
  fi
  render=("$RENDER" -p "$PLUGIN" --tail 4 -q "$PARTS/part$part.mid" -o "$PARTS/part$part.wav")
  if ! "${render[@]}" "${args[@]}" 2>"$PARTS/part$part.log"; then
    cat "$PARTS/part$part.log" >&2
    [ ${#args[@]} -gt 0 ] || exit 1
    echo "demo: part $part plays the plug-in's start-up sound instead" >&2
    "${render[@]}"
  fi
  # A tail cut at its maximum ends in a short fade, not a click.
  sox "$PARTS/part$part.wav" "$PARTS/part$part-faded.wav" fade 0 -0 0.3
  files+=("$PARTS/part$part-faded.wav")
done
[ "$count" -gt 0 ] || echo "demo: the bank's presets could not be listed; every part plays the plug-in's start-up sound" >&2

sox "${files[@]}" "$OUT/demo.wav"
sox "$OUT/demo.wav" -n spectrogram -t "Kelvane demo" -o "$OUT/demo.png"
echo "$OUT/demo.wav"
echo "$OUT/demo.png"
