#!/usr/bin/env bash
# Checks a built Windows program file: it imports only DLLs that every
# Windows 10/11 has, it is a GUI-subsystem program (no console window), its
# manifest never asks for elevation and declares per-monitor DPI awareness,
# and it carries its version information with the project's version.
#   tests/program_image_check.sh <program.exe> <version>
set -euo pipefail
program=$1
version=$2
objdump=x86_64-w64-mingw32-objdump
failed=0
fail() { echo "FAIL: $*"; failed=1; }

headers=$("$objdump" -p "$program")

system_dlls="kernel32.dll user32.dll gdi32.dll shell32.dll ole32.dll oleaut32.dll advapi32.dll
  ws2_32.dll crypt32.dll secur32.dll bcrypt.dll opengl32.dll msvcrt.dll shlwapi.dll comdlg32.dll
  imm32.dll winmm.dll version.dll iphlpapi.dll normaliz.dll wldap32.dll dwmapi.dll uxtheme.dll
  api-ms-win-crt-runtime-l1-1-0.dll oleacc.dll uiautomationcore.dll winhttp.dll"
while read -r dll; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
  if ! grep -qw -- "$lower" <<<"$system_dlls"; then fail "imports $dll, which is not a Windows system DLL"; fi
  echo "imports $dll"
done < <(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | sort -u)

grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a Windows GUI-subsystem program"

# The manifest is stored as plain text in the resources.
has() { grep -aqF -- "$1" "$program"; }
has 'requestedExecutionLevel level="asInvoker"' || fail "the manifest does not ask for asInvoker"
has 'PerMonitorV2' || fail "the manifest does not declare per-monitor DPI awareness"
has '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' || fail "the manifest does not name Windows 10/11"

version_strings=$(strings -el "$program")
grep -qx 'Varnel Client Installer' <<<"$version_strings" || fail "no product name in the version information"
grep -qxF "$version" <<<"$version_strings" || fail "no version $version in the version information"
# The numeric FILEVERSION: four 16-bit words, most significant pair first.
IFS=. read -r major minor patch <<<"$version"
fixed=$(printf '%04x%04x%04x%04x' "$minor" "$major" 0 "$patch" | sed 's/\(..\)\(..\)/\2\1/g')
# VS_FIXEDFILEINFO starts with its signature 0xFEEF04BD, then the structure
# version; the file version follows.
grep -q "bd04effe00000100$fixed" < <(od -An -v -tx1 "$program" | tr -d ' \n') ||
  fail "the numeric file version is not $version"

exit $failed
