#!/usr/bin/env bash
# Signs a Windows program with Authenticode (SHA-256 digests) through
# osslsigncode, with an RFC 3161 time stamp when a time-stamp server is named.
#   scripts/windows/sign.sh <CERT.pfx> <program.exe> <signed.exe> [time-stamp server URL]
# The certificate's password comes from the file that
# VARNEL_SIGN_PASSWORD_FILE names, or else from VARNEL_SIGN_PASSWORD (empty
# for a certificate without one). It reaches osslsigncode through a pipe:
# never on a command line, which every user of the machine can read, and
# never in the output.
set -euo pipefail
if (($# < 3 || $# > 4)); then
  echo "usage: $0 <CERT.pfx> <program.exe> <signed.exe> [time-stamp server URL]" >&2
  exit 2
fi
certificate=$1 program=$2 signed=$3 timestamp=${4:-}

timestamp_options=()
if [ -n "$timestamp" ]; then timestamp_options=(-ts "$timestamp"); fi

sign() {
  osslsigncode sign -pkcs12 "$certificate" -readpass "$1" -h sha256 -n "Varnel Client Installer" \
    "${timestamp_options[@]}" -in "$program" -out "$signed"
}

rm -f "$signed"
if [ -n "${VARNEL_SIGN_PASSWORD_FILE:-}" ]; then
  sign "$VARNEL_SIGN_PASSWORD_FILE"
elif [ -n "${VARNEL_SIGN_PASSWORD+set}" ]; then
  # printf is a shell builtin: no process shows the password.
  sign <(printf '%s' "$VARNEL_SIGN_PASSWORD")
else
  echo "Name the certificate's password: VARNEL_SIGN_PASSWORD_FILE=<file> or VARNEL_SIGN_PASSWORD" >&2
  exit 2
fi
