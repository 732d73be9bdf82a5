#!/usr/bin/env bash
# Signs the release program with a throw-away self-signed certificate, as
# `scripts/release.sh --sign` does, and checks what a player and a checker
# rely on: osslsigncode verifies the signature over the whole file and
# rejects a file with one byte flipped; removing the signature gives back
# the unsigned program byte for byte; the password shows in no output; and
# the signed Windows demo build reaches its form under wine.
#   tests/release/signature_check.sh <unsigned program.exe> <work folder>
set -euo pipefail
cd "$(dirname "$0")/../.."
unsigned=$(realpath "$1")
work=$2
mkdir -p "$work"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# A code-signing certificate of its own making, in a password-protected PFX.
password="throw-away $RANDOM$RANDOM"
printf '%s\n' "$password" >"$work/password"
openssl req -x509 -newkey rsa:3072 -nodes -days 2 -subj "/CN=Varnel release check" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/certificate.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/certificate.pem" -out "$work/certificate.pfx" \
  -passout "file:$work/password"

# Through the release command, the password in the environment.
VARNEL_SIGN_PASSWORD=$password bash scripts/release.sh --allow-placeholder-addresses \
  --sign "$work/certificate.pfx" --out "$work/dist" >"$work/release.log" 2>&1 ||
  { tail -n 30 "$work/release.log"; fail "release.sh --sign failed"; }
signed="$work/dist/$(basename "$unsigned")"
if grep -qF -- "$password" "$work/release.log"; then fail "the password shows in the release command's output"; fi
(cd "$work/dist" && sha256sum -c --quiet SHA256SUMS) || fail "sha256sum -c fails for the signed release"

verify() { osslsigncode verify -CAfile "$work/certificate.pem" -in "$1" >"$work/verify.log" 2>&1; }
if verify "$signed"; then
  grep -q "Signature verification: ok" "$work/verify.log" || fail "osslsigncode verify did not say ok"
  grep -qi "sha256" "$work/verify.log" || fail "the signature's digest is not SHA-256"
else
  cat "$work/verify.log"
  fail "osslsigncode does not verify the signed program"
fi

# One byte flipped in the code, one in the headers the signature covers, and
# one in the signature itself: each must fail.
size=$(stat -c %s "$signed")
for offset in $((size / 3)) 80 $((size - 100)); do
  cp "$signed" "$work/tampered.exe"
  byte=$(od -An -tu1 -j "$offset" -N1 "$signed" | tr -d ' ')
  printf '%b' "\\$(printf '%03o' $((byte ^ 1)))" | dd of="$work/tampered.exe" bs=1 seek="$offset" conv=notrunc 2>/dev/null
  if verify "$work/tampered.exe"; then fail "a byte flipped at offset $offset still verifies"; fi
done

osslsigncode remove-signature -in "$signed" -out "$work/stripped.exe" >/dev/null
cmp "$unsigned" "$work/stripped.exe" || fail "removing the signature does not give back the unsigned program"

# The demo build of the same release build, signed with the password from a
# file, runs under wine to its form.
demo_signed="$work/varnel-client-installer-demo.exe"
# The release's fresh cache holds the default port of the demo build; the
# end-to-end test's content server listens on the plain build's.
port=$(sed -n 's/^DEMO_SERVER_PORT:STRING=//p' build/CMakeCache.txt)
cmake -S . -B build-windows-release -DDEMO_SERVER_PORT="${port:-18481}" >/dev/null
cmake --build build-windows-release --target varnel-client-installer-demo >/dev/null
VARNEL_SIGN_PASSWORD_FILE="$work/password" bash scripts/windows/sign.sh "$work/certificate.pfx" \
  build-windows-release/varnel-client-installer-demo.exe "$demo_signed" >"$work/sign-demo.log" 2>&1 ||
  { cat "$work/sign-demo.log"; fail "signing the demo build failed"; }
verify "$demo_signed" || fail "the signed demo build does not verify"
WINEPREFIX=$(bash scripts/windows/wine_prefix.sh build-windows/wine-prefix)
export WINEPREFIX
# The test skips itself where the plain build was not given build-windows.
if VARNEL_E2E_SIGNED_PROGRAM="$demo_signed" build/tests/varnel_e2e_tests \
  --gtest_filter='*SignedProgram*' >"$work/e2e.log" 2>&1 &&
  grep -q '^\[  PASSED  \] 1 test' "$work/e2e.log" && ! grep -q '^\[  SKIPPED \]' "$work/e2e.log"; then
  :
else
  cat "$work/e2e.log"
  fail "the signed demo build did not reach its form under wine"
fi
"$(command -v wineserver || echo /usr/lib/wine/wineserver)" -k || true

exit $failed
