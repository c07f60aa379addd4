#!/usr/bin/env bash
# test-signing.sh: the test of the release packages' signatures. Makes the packages of this tree
# twice into a temporary folder with scripts/package.sh: unsigned, and signed with a throwaway
# self-signed certificate made here (its key protected by a random password; both removed
# afterwards). Checks with osslsigncode, in the installer and the zip alike:
#   - the unsigned build says so in one line, and no program, plug-in, installer or uninstaller
#     of it carries a signature;
#   - in the signed build each of them carries a valid Authenticode SHA-256 signature by the
#     throwaway certificate (trusted for the check: it is its own root);
#   - each signed program and plug-in is the unsigned one plus its signature: without it, the
#     bytes are the same but for the header's check sum and the signature's alignment;
#   - SHA256SUMS holds every package of each build, and their sums;
#   - neither the key's password nor the key reaches the output or the packages.
# Prints a line per check and exits 1 when one fails.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

ensure_packages osslsigncode openssl unzip p7zip-full nsis zip
tmp=$(mktemp -d "${TMPDIR:-/tmp}/corvanta-signing.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
failed=0
check() { # check DESCRIPTION COMMAND...: runs the command, prints "ok" or "FAILED"
    if "${@:2}"; then
        echo "  ok      $1"
    else
        echo "  FAILED  $1"
        failed=1
    fi
}

# The throwaway certificate, code signing only, valid for two days. The password lives in this
# shell and reaches openssl and package.sh through a pipe and the environment, never a command line.
key=$tmp/key
(umask 077 && mkdir "$key")
password=$(head -c 24 /dev/urandom | base64 | tr -d '/+=')
subject="BV Corvanta throwaway test signature"
if ! openssl req -x509 -newkey rsa:2048 -days 2 -subj "/CN=$subject" \
        -addext extendedKeyUsage=codeSigning -keyout "$key/key.pem" -out "$key/cert.pem" \
        -passout fd:3 3< <(printf '%s' "$password") >"$tmp/openssl.log" 2>&1; then
    cat "$tmp/openssl.log" >&2
    say "FAILED: cannot make the throwaway certificate"
    exit 1
fi
grep -q 'ENCRYPTED PRIVATE KEY' "$key/key.pem" || { say "FAILED: the throwaway key has no password"; exit 1; }

# package SIDE [VARIABLE=VALUE...]: the packages into $tmp/SIDE, the output into $tmp/SIDE.log,
# each package unpacked beside (the installer by 7-Zip, which also writes out its uninstaller).
package() {
    local side=$1; shift
    if ! env -u CORVANTA_SIGN_CERT -u CORVANTA_SIGN_KEY -u CORVANTA_SIGN_PASS \
            -u CORVANTA_SIGN_TIMESTAMP CORVANTA_RELEASE_DIR="$tmp/$side" "$@" \
            "$CORVANTA_ROOT/scripts/package.sh" >"$tmp/$side.log" 2>&1; then
        cat "$tmp/$side.log" >&2
        say "FAILED: scripts/package.sh failed for the $side packages"
        exit 1
    fi
    unzip -q "$tmp/$side"/BV-Corvanta-*-win32.zip -d "$tmp/$side.zip"
    7z x -y -o"$tmp/$side.setup" "$tmp/$side"/BV-Corvanta-*-win32-setup.exe >/dev/null
}
say "making the unsigned packages"
package unsigned
say "making the packages signed with a throwaway certificate"
package signed CORVANTA_SIGN_CERT="$key/cert.pem" CORVANTA_SIGN_KEY="$key/key.pem" \
    CORVANTA_SIGN_PASS="$password"

# The files that carry a signature in a signed build, relative to a side's folders.
files=()
for side in signed unsigned; do
    [ -f "$tmp/$side.setup/Uninstall.exe" ] || { say "FAILED: no uninstaller in the $side installer"; exit 1; }
done
installer=$(cd "$tmp/signed" && echo BV-Corvanta-*-win32-setup.exe)
files+=("$installer" "setup/Uninstall.exe")
while IFS= read -r f; do
    files+=("zip/$f" "setup/${f#BV Corvanta/}")
done < <(cd "$tmp/signed.zip" && find . -type f \( -name '*.exe' -o -name '*.cvp' \) -printf '%P\n' | LC_ALL=C sort)
# path SIDE FILE: where a file of the list lies
path() {
    case "$2" in
        zip/*) echo "$tmp/$1.zip/${2#zip/}" ;;
        setup/*) echo "$tmp/$1.setup/${2#setup/}" ;;
        *) echo "$tmp/$1/$2" ;;
    esac
}

# signed_by_test FILE: a valid SHA-256 signature by the throwaway certificate
signed_by_test() {
    local out
    out=$(osslsigncode verify -CAfile "$key/cert.pem" -in "$1" 2>&1) || { printf '%s\n' "$out" >&2; return 1; }
    grep -q '^Signature verification: ok' <<<"$out" &&
        grep -q '^Message digest algorithm *: SHA256' <<<"$out" &&
        grep -q "Subject: /CN=$subject" <<<"$out" &&
        ! grep -q 'MISMATCH' <<<"$out"
}
# unsigned FILE: no signature at all
unsigned() {
    local out
    ! out=$(osslsigncode verify -in "$1" 2>&1) && grep -q 'No signature found' <<<"$out"
}
# same_without_signature UNSIGNED SIGNED: the signed file less its signature is the unsigned one,
# but for the PE check sum that signing sets and the zeros that align the signature.
same_without_signature() {
    local bare=$tmp/bare.exe size pe
    rm -f "$bare"
    osslsigncode remove-signature -in "$2" -out "$bare" >/dev/null 2>&1 || return 1
    size=$(stat -c %s "$1")
    pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
    # cmp -l counts bytes from 1; the check sum lies 88 bytes into the PE header.
    [ -z "$(cmp -l -n "$size" "$1" "$bare" 2>/dev/null |
        awk -v lo=$((pe + 89)) -v hi=$((pe + 92)) '$1 < lo || $1 > hi')" ] &&
        [ "$(stat -c %s "$bare")" -ge "$size" ] && [ "$(stat -c %s "$bare")" -lt $((size + 8)) ] &&
        [ -z "$(tail -c +$((size + 1)) "$bare" | tr -d '\0')" ]
}
# sums_complete SIDE: SHA256SUMS names the installer and both zips, and their sums are right
sums_complete() {
    (cd "$tmp/$1" && [ "$(ls BV-Corvanta-*.exe BV-Corvanta-*.zip | LC_ALL=C sort)" = \
        "$(awk '{print $2}' SHA256SUMS)" ] &&
        sha256sum --quiet -c SHA256SUMS)
}
# no_secret: neither the password nor a line of the key in the output, the packages or their contents
no_secret() {
    local patterns=$tmp/secrets
    { printf '%s\n' "$password"; grep -v '^-----' "$key/key.pem"; } >"$patterns"
    ! grep -rqaF -f "$patterns" "$tmp/signed" "$tmp/signed.zip" "$tmp/signed.setup" "$tmp/signed.log" \
        "$tmp/unsigned.log"
}

echo "unsigned build:"
check "says in one line that it does not sign" \
    test "$(grep -c '^==> not signing' "$tmp/unsigned.log")" -eq 1
for f in "${files[@]}"; do
    check "$f has no signature" unsigned "$(path unsigned "$f")"
done
check "SHA256SUMS lists every package with its sum" sums_complete unsigned

echo "signed build:"
check "does not say that it does not sign" \
    test "$(grep -c 'not signing' "$tmp/signed.log")" -eq 0
for f in "${files[@]}"; do
    check "$f: valid SHA-256 signature by the test certificate" signed_by_test "$(path signed "$f")"
done
for f in "${files[@]}"; do
    case "$f" in
        BV-Corvanta-*|setup/Uninstall.exe) ;; # they hold signed files, and differ
        *) check "$f is the unsigned file plus its signature" \
               same_without_signature "$(path unsigned "$f")" "$(path signed "$f")" ;;
    esac
done
check "SHA256SUMS lists every package with its sum" sums_complete signed
check "neither the key nor its password in the output or the packages" no_secret

if [ "$failed" -ne 0 ]; then
    say "FAILED: the signature test failed"
    exit 1
fi
say "signature test: the unsigned build is unsigned; every file of the signed build is signed"
