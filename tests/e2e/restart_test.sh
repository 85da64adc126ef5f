#!/bin/bash
# The restart offered at the end of an installation and of an uninstall, watched from outside
# Wine: a restart ends every program of the prefix but the one that asked for it, test programs
# included, so only an observer outside the prefix can see it. A sentinel program (Notepad) runs
# meanwhile; with "立即启动" chosen, Finish must end it; with "稍后启动", it must live on.
# "uninstall" installs with the restart put off, then uninstalls: the restart program's dialog,
# answered with its default "立即启动", must restart.
#   restart_test.sh <Windows bin folder> <zavo-pack> now|later|uninstall
# Needs the environment of scripts/test (WINEPREFIX, DISPLAY, a running wineserver).
set -euo pipefail
bin=$1 packer=$2 choice=$3
work=$(mktemp -d)
name="e2e_restart_${choice}_$$"
sentinel=
cleanup() {
    [ -n "$sentinel" ] && kill "$sentinel" 2>/dev/null || true
    # What an installation may have left (the uninstall case removes it itself).
    rm -rf "$WINEPREFIX/drive_c/Program Files/$name" "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$name"
    rm -f "$WINEPREFIX/drive_c/windows/system32/ZAVOUPCom/$name"
    wine reg delete "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$name" /f >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/product"
echo "restart test" >"$work/product/readme.txt"
printf '[Strings]\r\nProductName=%s\r\nProductDescription=%s\r\nProductID=%s\r\nNeedReboot=1\r\n' \
    "$name" "$name" "$name" >"$work/package.ini"
"$packer" --stub "$bin/setup.exe" --module "$bin/ZURIZU.dll" --restart "$bin/ZAVOInstallRestart.exe" \
    --description "$work/package.ini" --product "$work/product" --output "$work/$name.exe" --quiet

wine notepad.exe >/dev/null 2>&1 &
sentinel=$!
sleep 2
kill -0 "$sentinel" || { echo "the sentinel did not start"; exit 1; }

later=
[ "$choice" != now ] && later=--restart-later
# The walker asks for nothing else; a restart ends it too, so its exit code says nothing.
wine "$bin/demo_walk.exe" "$work/$name.exe" 200 $later >/dev/null 2>&1 || true
if [ "$choice" = uninstall ]; then
    kill -0 "$sentinel" 2>/dev/null || { echo "FAIL: the installation restarted"; exit 1; }
    [ -f "$WINEPREFIX/drive_c/windows/system32/ZAVOUPCom/$name" ] || { echo "FAIL: the installation did not finish"; exit 1; }
    wine "$bin/demo_walk.exe" "C:\\Program Files\\$name\\$name.exe" 200 >/dev/null 2>&1 || true
fi

for _ in $(seq 1 40); do
    kill -0 "$sentinel" 2>/dev/null || break
    sleep 0.25
done
if kill -0 "$sentinel" 2>/dev/null; then ended=no; else ended=yes; fi
echo "restart $choice: sentinel ended: $ended"
if [ "$choice" != later ] && [ "$ended" = no ]; then echo "FAIL: a restart chosen did not restart"; exit 1; fi
if [ "$choice" = later ] && [ "$ended" = yes ]; then echo "FAIL: Finish with the restart put off restarted"; exit 1; fi
if [ "$choice" = uninstall ]; then
    [ ! -e "$WINEPREFIX/drive_c/windows/system32/ZAVOUPCom/$name" ] || { echo "FAIL: the uninstall left the record"; exit 1; }
else
    [ -f "$WINEPREFIX/drive_c/windows/system32/ZAVOUPCom/$name" ] || { echo "FAIL: the installation did not finish"; exit 1; }
fi
echo "ok"
