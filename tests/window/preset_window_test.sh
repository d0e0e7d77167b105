#!/usr/bin/env bash
# Presets in a real window, end to end: in the Standalone under an X server of its own, opens
# the preset browser on the current preset (Dub Siren, Spring), chooses the first Crypt preset
# with the keyboard, saves the sound as a user preset by typing its name, steps away from it
# and back with the arrows, and deletes it from the trash button's dialog. The user preset
# file is checked after each step; the state the Standalone saves on closing must name the
# first factory preset, which a delete of the current preset applies. Screenshots of the open
# browser and of each dialog land in SCREENSHOT_DIR.
#
#   preset_window_test.sh STANDALONE STATE_READER SCREENSHOT_DIR

set -euo pipefail

standalone=$1 reader=$2 shots=$3

source "$(dirname "$0")/window_session.sh"

# Places on the canvas, in canvas units (the editor opens at 422 x 689, scale 1).
name_x=207 name_y=36                        # the preset name, which opens the browser
prev_x=130 next_x=284 arrow_y=36            # the arrows
disk_x=342 disk_y=39 trash_x=377 trash_y=39 # the action buttons
delete_x=156 delete_y=391                   # "Delete" on the delete dialog's card

presets_named() { grep -o '<PRESET name="[^"]*"' "$presets_file" 2>/dev/null | sed 's/.*name="//; s/"$//' || true; }
count_presets() { presets_named | grep -c . || true; }

open_window
xdotool windowfocus --sync "$wid" 2>/dev/null || true

# 1. The browser, chosen from with the keyboard: Right to Crypt, Down to its first preset.
click_at $name_x $name_y
screenshot "$shots/preset_browser.png"
xdotool key --delay 150 Right Down Return
sleep 0.5
[ ! -e "$presets_file" ] || fail "choosing a preset wrote the user preset file"

# 2. Save: the field is prefilled with "Default" and selected, so typing replaces it.
click_at $disk_x $disk_y
sleep 0.3
xdotool type --delay 60 "Night Drive"
sleep 0.3
screenshot "$shots/preset_save_dialog.png"
xdotool key Return
sleep 0.8
[ -s "$presets_file" ] || fail "saving wrote no user preset file"
[ "$(presets_named)" = "Night Drive" ] || fail "the file holds [$(presets_named)] after saving, not [Night Drive]"
# The stored block is the sound chosen in step 1, which it names as the current preset.
grep -o '<PRESET name="Night Drive">[^<]*' "$presets_file" | sed 's/.*>//' | base64 -d 2>/dev/null \
  | tr -d '\0' | grep -q 'presetName="The Hollow"' || fail "the saved block is not the sound chosen in the browser"
saved=$(md5sum <"$presets_file")

# 3. Away and back with the arrows: reading presets writes nothing.
click_at $prev_x $arrow_y
click_at $next_x $arrow_y
[ "$(md5sum <"$presets_file")" = "$saved" ] || fail "stepping with the arrows changed the user preset file"

# 4. Delete the current user preset.
click_at $trash_x $trash_y
screenshot "$shots/preset_delete_dialog.png"
click_at $delete_x $delete_y
sleep 0.5
[ "$(count_presets)" = 0 ] || fail "the file still holds [$(presets_named)] after deleting"

close_window
"$reader" "$settings" >"$work/after.txt" || fail "cannot read the saved state"
cat "$work/after.txt"
[ "$(value presetName "$work/after.txt")" = "Velvet Balcony" ] \
  || fail "after deleting the current preset the current one is [$(value presetName "$work/after.txt")], not the first factory preset"
echo "screenshots: $shots/preset_browser.png $shots/preset_save_dialog.png $shots/preset_delete_dialog.png"
echo "PASSED"
