#!/usr/bin/env bash
# The Debian package for ARM from scripts/package ARCH: named and marked for
# ARCH, holding an ARM program, depending on the package of every library the
# program links (as the sysroot's packages name them), and the program it
# carries, taken out of the package, sends what the native build sends.
# Arguments after the common ones: SOURCE_DIR VERSION ARCH.
set -euo pipefail
here=$(dirname "$0")
. "$here/../support/lib.sh"
. "$here/../cli/cli.sh"
. "$here/arm.sh"
. "$here/../package/deb.sh"
source_dir=$5
version=$6
arch=$7

"$source_dir/scripts/package" --build-dir "$PWD/build" "$arch" >package.log 2>&1 ||
    fail "scripts/package $arch: $(tail -n 20 package.log)"
deb=$(tail -n 1 package.log)
[ -f "$deb" ] || fail "scripts/package did not name a package: $(tail -n 5 package.log)"
check_deb_identity "$deb" "$version" "$arch"

root=$PWD/root
unpack_deb "$deb" "$root"
program=$root/usr/bin/tavroline
[ -x "$program" ] || fail "no usr/bin/tavroline: $(dpkg-deb -c "$deb")"
machine=$(LC_ALL=C readelf -h "$program" | sed -n 's/^ *Machine: *//p')
case $arch in
arm64) [ "$machine" = AArch64 ] ;;
armhf) [ "$machine" = ARM ] && grep -q 'hard-float ABI' <<<"$(LC_ALL=C readelf -h "$program")" ;;
esac || fail "the packaged program is for '$machine' ($(file -b "$program"))"

# The package of each library the program links, as the shlibs and symbols
# files of the sysroot's packages say, must be among the Depends, and nothing
# else may be but the status font's: the Depends are the target's, not this
# machine's.
depends=$(dpkg-deb --field "$deb" Depends)
depends_names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
needed=$(LC_ALL=C readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
[ -n "$needed" ] || fail "the packaged program links no library"
named=""
for soname in $needed; do
    lib=${soname%%.so*} version_part=${soname#*.so.}
    pkg=$(awk -v s="$soname" '$1 == s { print $2; exit }' "$SYSROOT/DEBIAN/symbols")
    [ -n "$pkg" ] ||
        pkg=$(awk -v l="$lib" -v v="$version_part" '$1 == l && $2 == v { print $3; exit }' "$SYSROOT/DEBIAN/shlibs")
    [ -n "$pkg" ] || fail "no package of the sysroot ships $soname"
    # By name, not by pattern: libstdc++6 is no pattern of itself.
    grep -qxF "$pkg" <<<"$depends_names" || fail "$soname comes from $pkg, which Depends lacks: $depends"
    named="$named $pkg"
done
# Beyond the libraries: the status font's package (architecture all).
named="$named fonts-dejavu-core"
while read -r dep; do
    grep -qw -- "$dep" <<<"$named" || fail "Depends names $dep, which ships none of the program's libraries:$named"
done < <(tr ',' '\n' <<<"$depends" | sed 's/(.*//')

same_as_native "every byte 0x01 to 0xFF, from the package" \
    "$(python3 -c "import sys; sys.stdout.buffer.write(bytes(range(1, 256)))")" "$program"
same_as_native "a sentence, from the package" "The quick brown fox jumps over the lazy dog" "$program"
echo "PASS: $(basename "$deb"), Depends: $depends"
