#!/usr/bin/env bash
# sign.sh FILE...: signs Windows programs and libraries in place with Authenticode (SHA-256),
# with the maker's certificate from the environment:
#   CORVANTA_SIGN_CERT       the certificate with its chain (PEM)
#   CORVANTA_SIGN_KEY        its private key (PEM)
#   CORVANTA_SIGN_PASS       the key's password, when it has one
#   CORVANTA_SIGN_TIMESTAMP  an RFC 3161 time stamp server (URL), optional
# scripts/package.sh calls it for every file it signs, and the installer's compiler calls it
# for the uninstaller as it writes it. The password reaches osslsigncode through a pipe that
# it reads as its password file: never on a command line (which every process can read), in a
# file or in the output.
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
: "${CORVANTA_SIGN_CERT:?names no certificate}" "${CORVANTA_SIGN_KEY:?names no key}"

if [ -z "${CORVANTA_SIGN_PASS:-}" ] && grep -qE 'ENCRYPTED PRIVATE KEY|Proc-Type: 4,ENCRYPTED' "$CORVANTA_SIGN_KEY"; then
    echo "==> the key $CORVANTA_SIGN_KEY has a password, and CORVANTA_SIGN_PASS gives none" >&2
    exit 1
fi

args=(sign -h sha256 -certs "$CORVANTA_SIGN_CERT" -key "$CORVANTA_SIGN_KEY" -n "BV Corvanta")
[ -z "${CORVANTA_SIGN_TIMESTAMP:-}" ] || args+=(-ts "$CORVANTA_SIGN_TIMESTAMP")
for file in "$@"; do
    signed="$file.signing"
    rm -f "$signed"
    if [ -n "${CORVANTA_SIGN_PASS:-}" ]; then
        log=$(osslsigncode "${args[@]}" -readpass /dev/fd/3 -in "$file" -out "$signed" 2>&1 \
            </dev/null 3< <(printf '%s' "$CORVANTA_SIGN_PASS")) || status=$?
    else
        log=$(osslsigncode "${args[@]}" -in "$file" -out "$signed" 2>&1 </dev/null) || status=$?
    fi
    if [ "${status:-0}" -ne 0 ] || [ ! -s "$signed" ]; then
        rm -f "$signed"
        printf '==> cannot sign %s:\n%s\n' "$file" "$log" >&2
        exit 1
    fi
    # The signed file keeps the unsigned one's mode and takes its place.
    chmod --reference="$file" "$signed"
    mv -f "$signed" "$file"
done
