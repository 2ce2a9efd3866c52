#!/usr/bin/env bash
# Runs the Windows windows under wine against the Linux build's device simulator, end to end:
#  - every program imports only Windows' own DLLs (each one a DLL of a fresh wine prefix's
#    system32, or an API set): Qt, the C++ runtime and the platform plugins are inside the .exe;
#  - a packed tovikdfu-emu.exe opens on wine's real Windows platform (on Xvfb), upgrades an
#    emulated device reached through its TCP port and saves a picture of itself, in English and in
#    Chinese; the device then runs the image's version;
#  - a packed tovikdfu-station-emu.exe upgrades three devices, one of them faulty, and records
#    each attempt in %LOCALAPPDATA%\tovikdfu;
#  - the download (the CPack ZIP) unpacks, holds the five programs, the licence and the guide,
#    and each program starts from it.
#
# usage: scripts/windows-window-e2e.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
# The wine prefix is the Windows build's (WINEPREFIX, its server already started by the caller).
# The pictures are left in WINDOWS_BUILD_DIR/pictures for a person to look at.
# Exit status: 0 passed, 1 failed, 77 skipped (wine, Xvfb or the Linux build cannot be had).
set -euo pipefail

# shellcheck source=wine-e2e-common.sh source-path=SCRIPTDIR
. "$(dirname "$0")/wine-e2e-common.sh"
e2e_begin windows-window-e2e "$@"
command -v xvfb-run >/dev/null || skip "xvfb-run, which gives wine a screen, is not installed"
objdump=x86_64-w64-mingw32-objdump
command -v "$objdump" >/dev/null || skip "$objdump, which reads the import tables, is not installed"
programs=(tovikdfu tovikdfu-emu tovikdfu-station tovikdfu-station-emu tovikdfu-cli)

# The offscreen platform, for the programs that need no screen: wine passes WINEQT_ variables on
# as QT_ ones and drops those, and the offscreen platform reads fonts from one folder.
offscreen=(env WINEQT_QPA_PLATFORM=offscreen "WINEQT_QPA_FONTDIR=$windows_build/test-fonts")

program_path() {  # program_path NAME: where the build put the program
  case "$1" in
    tovikdfu-cli) echo "$windows_build/src/cli/$1.exe" ;;
    tovikdfu | tovikdfu-emu) echo "$windows_build/src/app/$1.exe" ;;
    *) echo "$windows_build/src/station_app/$1.exe" ;;
  esac
}

echo "== Each program imports only Windows' own DLLs"
system32=${WINEPREFIX:?}/drive_c/windows/system32
for program in "${programs[@]}"; do
  foreign=()
  while read -r dll; do
    # api-ms-win-* names are API sets, which Windows' loader maps onto its own DLLs.
    [[ ${dll,,} == api-ms-win-* ]] || [ -e "$system32/${dll,,}" ] || foreign+=("$dll")
  done < <("$objdump" -p "$(program_path "$program")" | sed -n 's/^\s*DLL Name: //p')
  if [ ${#foreign[@]} -eq 0 ]; then
    pass "$program.exe: $("$objdump" -p "$(program_path "$program")" | grep -c 'DLL Name') DLLs, all Windows' own"
  else
    fail "$program.exe imports DLLs that Windows does not have: ${foreign[*]}"
  fi
done

image=$source_dir/testdata/mcuboot/ecdsa-p256-padded.bin
pack() {  # pack TOOL OUT LANGUAGE: a copy of TOOL carrying the sample image, packed on Windows
  win "$(program_path tovikdfu-cli)" pack --tool "$1" --image "$image" --out "$2" \
    --caption "演示 Demo" --vid 0x1915 --pid 0x520F --language "$3" >/dev/null
}
app_version() {  # app_version DIR INDEX: the App version the emulated device reports
  "$linux_cli" versions --package "$work/linux-upgrader" --emulated "$1" --device "$2" |
    sed -n 's/.*App Firmware Version: //p'
}
"$linux_cli" pack --tool "$linux_cli" --image "$image" --out "$work/linux-upgrader" \
  --vid 0x1915 --pid 0x520F --language en >/dev/null
image_version=0x0100000000000000

echo "== The window on wine's Windows platform: upgrade, then its picture"
mkdir -p "$windows_build/pictures"
for language in en zh; do
  serve "$work/window-$language" --count 1 --restart-new-path
  pack "$(program_path tovikdfu-emu)" "$work/window-$language.exe" "$language"
  picture=$windows_build/pictures/window-windows-$language.png
  rm -f "$picture"
  status=0
  TOVIKDFU_EMU_DIR="Z:$work/window-$language" TOVIKDFU_EMU_SNAPSHOT="Z:$picture" \
    timeout 120 xvfb-run -a -s "-screen 0 1280x1024x24" "$wine64" "$work/window-$language.exe" \
    >"$work/window-$language.log" 2>&1 || status=$?
  version=$(app_version "$work/window-$language" 0)
  if [ "$status" -eq 0 ] && [ -s "$picture" ] && [ "$version" = "$image_version" ]; then
    pass "window ($language): the device runs $version; picture $picture"
  else
    fail "window ($language): exit $status, device at ${version:-?}, picture $(ls "$picture" 2>&1): $(cat "$work/window-$language.log")"
  fi
done

echo "== The station window: three devices, one faulty, each attempt recorded"
serve "$work/station" --count 3 --serial-prefix ST --location-prefix 1-1. \
  --device-fault 1:data:2:no-reply
pack "$(program_path tovikdfu-station-emu)" "$work/station.exe" en
records=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Local/tovikdfu
record_lines() { cat "$records"/*.jsonl 2>/dev/null || true; }
before=$(record_lines | wc -l)
status=0
TOVIKDFU_EMU_DIR="Z:$work/station" TOVIKDFU_EMU_SNAPSHOT="Z:$windows_build/pictures/station-windows-en.png" \
  timeout 120 "${offscreen[@]}" "$wine64" "$work/station.exe" >"$work/station.log" 2>&1 || status=$?
new_lines=$(record_lines | tail -n +$((before + 1)))
succeeded=$(grep -c '"result":"success"' <<<"$new_lines" || true)
failed=$(grep -c '"result":"failed"' <<<"$new_lines" || true)
if [ "$status" -eq 0 ] && [ "$succeeded" -eq 2 ] && [ "$failed" -eq 1 ] &&
  [ "$(app_version "$work/station" 0)" = "$image_version" ] &&
  [ "$(app_version "$work/station" 2)" = "$image_version" ]; then
  pass "station window: 2 succeeded, 1 failed, recorded in $records"
else
  fail "station window: exit $status, recorded $succeeded succeeded and $failed failed: $(cat "$work/station.log")"
fi

echo "== The download"
zip=$(ls "$windows_build"/tovikdfu-*-windows-x86_64.zip 2>/dev/null | head -n 1)
if [ -z "$zip" ]; then
  fail "no tovikdfu-*-windows-x86_64.zip in $windows_build (cpack)"
else
  mkdir "$work/unpacked"
  (cd "$work/unpacked" && python3 -m zipfile -e "$zip" .)
  folder=$work/unpacked/$(basename "$zip" .zip)
  missing=()
  for file in "${programs[@]/%/.exe}" LICENSE README.txt; do
    [ -f "$folder/$file" ] || missing+=("$file")
  done
  if [ ${#missing[@]} -eq 0 ]; then
    pass "$(basename "$zip"): $(du -h "$zip" | cut -f1), the five programs, LICENSE and README.txt"
  else
    fail "$(basename "$zip") lacks ${missing[*]}"
  fi
  # Each unpacked program runs: the companion program answers, the emulated windows open and
  # close, and the windows for real devices, which carry no package here, say so.
  if win "$folder/tovikdfu-cli.exe" --help | grep -q '^  pack'; then
    pass "unpacked tovikdfu-cli.exe answers --help"
  else
    fail "unpacked tovikdfu-cli.exe --help"
  fi
  serve "$work/unpacked-devices" --count 1
  for program in tovikdfu-emu tovikdfu-station-emu; do
    pack "$folder/$program.exe" "$work/unpacked-$program.exe" en
    TOVIKDFU_EMU_DIR="Z:$work/unpacked-devices" TOVIKDFU_EMU_SNAPSHOT="Z:$work/unpacked-$program.png" \
      timeout 60 "${offscreen[@]}" "$wine64" "$work/unpacked-$program.exe" >/dev/null 2>&1 || true
    if [ -s "$work/unpacked-$program.png" ]; then
      pass "unpacked $program.exe, packed, upgrades and saves its picture"
    else
      fail "unpacked $program.exe saved no picture"
    fi
  done
  for program in tovikdfu tovikdfu-station; do
    # Without a package the program says why on stderr, then waits in its message box.
    timeout 30 "${offscreen[@]}" "$wine64" "$folder/$program.exe" >"$work/$program.out" 2>&1 || true
    if grep -q "^$program: " "$work/$program.out"; then
      pass "unpacked $program.exe starts and refuses to run without a package: $(head -n 1 "$work/$program.out" | tr -d '\r')"
    else
      fail "unpacked $program.exe: $(cat "$work/$program.out")"
    fi
  done
fi

e2e_end
