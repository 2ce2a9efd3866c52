#!/usr/bin/env bash
# wine-prefix.sh start|stop PREFIX WINE64 WINESERVER
# start: a persistent wine server for PREFIX (created on first use, about 10 s), booted, so that
# the Windows programs run next start at once. stop: ends that server and every program in it.
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: wine-prefix.sh start|stop PREFIX WINE64 WINESERVER" >&2; exit 2; }
action=$1
export WINEPREFIX=$2 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine64=$3
wineserver=$4
case "$action" in
  start)
    mkdir -p "$WINEPREFIX"
    # The server and wine's services outlive this script: their output must not hold the test
    # runner's pipe open.
    if ! "$wineserver" -p </dev/null >/dev/null 2>&1; then
      # A server of an earlier run is still up in this prefix (wine keeps one a few seconds after
      # its last program, and a run cut short never stops its own): end it and start afresh.
      "$wineserver" -k </dev/null >/dev/null 2>&1 || true
      "$wineserver" -w </dev/null >/dev/null 2>&1 || true
      "$wineserver" -p </dev/null >/dev/null 2>&1
    fi
    "$wine64" wineboot </dev/null >"$WINEPREFIX/wineboot.log" 2>&1
    # Windows' fonts, which the windows ask for, answered by Debian's: the metric-compatible
    # Liberation faces, and WenQuanYi Micro Hei for the Chinese UI faces. Without them a bare
    # prefix draws the dialogs in a serif and picks Chinese glyphs by chance.
    fonts_reg=$WINEPREFIX/tovikdfu-fonts.reg
    cat >"$fonts_reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"Times New Roman"="Liberation Serif"
"Arial"="Liberation Sans"
"Tahoma"="Liberation Sans"
"Segoe UI"="Liberation Sans"
"MS Shell Dlg"="Liberation Sans"
"MS Shell Dlg 2"="Liberation Sans"
"Microsoft YaHei"="WenQuanYi Micro Hei"
"SimSun"="WenQuanYi Micro Hei"
REG
    "$wine64" regedit /S "$fonts_reg" </dev/null >/dev/null 2>&1
    ;;
  stop)
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    ;;
  *)
    echo "wine-prefix.sh: unknown action $action" >&2
    exit 2
    ;;
esac
