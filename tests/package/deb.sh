# Helpers of the tests that look at the package that build_package.sh made.
# Source after tests/support/lib.sh.
# shellcheck shell=bash

# Prints the one .deb in folder $1, or fails.
the_deb() {
    local debs=("$1"/*.deb)
    { [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ]; } || fail "not one package in $1: ${debs[*]}"
    echo "${debs[0]}"
}

# Unpacks the package $1 into the fresh folder $2, as dpkg lays it out,
# without touching this machine's own files.
unpack_deb() {
    rm -rf "$2"
    dpkg-deb -x "$1" "$2"
}

# Unpacks the one package in folder $1 into ./root and sets root to that
# folder and unit to the user unit $2 in it (tavroline.service unless
# named; tavroline@.service is the template).
unpack_unit() {
    root=$PWD/root
    unpack_deb "$(the_deb "$1")" "$root"
    # shellcheck disable=SC2034 # read by the test that sources this
    unit=$root/usr/lib/systemd/user/${2:-tavroline.service}
    [ -f "$unit" ] || fail "no usr/lib/systemd/user/${2:-tavroline.service} in the package"
}

# Fails unless the package $1 is tavroline's, of version $2, for the Debian
# architecture $3: by its file name and by its control fields.
check_deb_identity() {
    local deb=$1 version=$2 arch=$3 pair name want got
    [ "$(basename "$deb")" = "tavroline_${version}_$arch.deb" ] || fail "named $deb"
    for pair in "Package tavroline" "Version $version" "Architecture $arch"; do
        name=${pair%% *} want=${pair#* }
        got=$(dpkg-deb --field "$deb" "$name")
        [ "$got" = "$want" ] || fail "$name: $got, expected $want"
    done
}
