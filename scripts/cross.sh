# Shared by scripts/cross and scripts/package: building for another Debian
# architecture (arm64, armhf) with Debian's cross compilers against a sysroot
# made of that architecture's own Debian packages. Source after lib.sh.
# shellcheck shell=bash

# The architectures there is a toolchain file for (cmake/ARCH.cmake).
CROSS_ARCHES=(arm64 armhf)

# Fails unless $1 is one of CROSS_ARCHES.
check_cross_arch() {
    local a
    for a in "${CROSS_ARCHES[@]}"; do
        [ "$1" = "$a" ] && return 0
    done
    echo "Unknown architecture '$1': one of ${CROSS_ARCHES[*]}." >&2
    return 1
}

# The GNU triplet of architecture $1 (aarch64-linux-gnu, ...) as its
# toolchain file names it: the cross compiler's prefix and the sysroot's
# multiarch folder.
cross_triplet() {
    # shellcheck disable=SC2153 # ROOT comes from lib.sh, sourced first
    sed -n 's/^set(TAVROLINE_TRIPLET \(.*\))$/\1/p' "$ROOT/cmake/$1.cmake"
}

# Installs the cross compiler for architecture $1, qemu-user to run its
# programs, and what makes and checks its sysroot and package.
ensure_cross_packages() {
    ensure_packages "${BUILD_PACKAGES[@]}" "g++-$(cross_triplet "$1")" qemu-user dpkg-dev file
}

# The folder of the sysroot of architecture $1.
sysroot_dir() {
    echo "$ROOT/build-sysroot/$1"
}

# What the sysroot holds: the target's libraries that the program links and
# runs with, and what they depend on, resolved by apt ...
SYSROOT_CLOSURE=(libsdl1.2debian libsdl-ttf2.0-0 libstdc++6 libc6-dev)
# ... and the headers and pkg-config files, without their dependencies (the
# -dev packages of everything SDL links, which linking against it needs not).
SYSROOT_DEV=(libsdl1.2-dev libsdl-ttf2.0-dev)

# Makes the sysroot of architecture $1 in sysroot_dir, or reuses the one made
# before for the same packages. It is made of the architecture's Debian
# packages, fetched by an apt of its own (the machine's sources, private lists,
# cache and an empty package database: nothing changes on this machine), each
# unpacked with dpkg-deb. Absolute links are made relative so that they point
# into the sysroot. DEBIAN/shlibs and DEBIAN/symbols gather the packages' own
# files, which dpkg-shlibdeps reads to derive a package's Depends.
make_sysroot() {
    local arch=$1 dir want
    dir=$(sysroot_dir "$arch")
    # Made from this machine's release: a sysroot of another one is made anew.
    want="$arch ($(. /etc/os-release && echo "${VERSION_CODENAME:-$VERSION_ID}")): ${SYSROOT_CLOSURE[*]} / ${SYSROOT_DEV[*]}"
    if [ -f "$dir/root/DEBIAN/stamp" ] && [ "$(head -n1 "$dir/root/DEBIAN/stamp")" = "$want" ]; then
        echo "Sysroot for $arch: reusing $dir/root"
        return 0
    fi
    echo "Sysroot for $arch: fetching $arch packages into $dir"
    local apt=$dir/apt user=root
    [ "$(id -u)" -eq 0 ] || user=$(id -un)
    rm -rf "${dir:?}/root" "$dir/root.new" "${apt:?}/dev" "$apt/cache/archives"
    mkdir -p "$apt/state/lists/partial" "$apt/cache/archives/partial" "$apt/preferences.d" "$apt/dev"
    : >"$apt/status"
    # Read after the machine's own configuration (a proxy there still
    # counts), this one leaves out the machine's hooks: an update of these
    # lists is no update of the machine's.
    cat >"$apt/apt.conf" <<EOF_APT
APT::Architecture "$arch";
#clear APT::Architectures;
APT::Architectures { "$arch"; };
Dir::State "$apt/state";
Dir::State::status "$apt/status";
Dir::Cache "$apt/cache";
Dir::Etc::Preferences "$apt/preferences";
Dir::Etc::PreferencesParts "$apt/preferences.d";
Debug::NoLocking "true";
APT::Sandbox::User "$user";
Acquire::Languages "none";
#clear APT::Update::Pre-Invoke;
#clear APT::Update::Post-Invoke;
#clear APT::Update::Post-Invoke-Success;
#clear DPkg::Pre-Invoke;
#clear DPkg::Post-Invoke;
EOF_APT
    local opts=(-q -c "$apt/apt.conf")
    # A list that could not be fetched (offline, a mirror away) fails here,
    # with apt's own lines, rather than as a package apt cannot find later.
    if ! LC_ALL=C apt-get "${opts[@]}" --error-on=any update >"$apt/update.log" 2>&1; then
        echo "Sysroot for $arch: the package lists could not be fetched:" >&2
        grep -E '^(E|W|Err):' "$apt/update.log" >&2 || cat "$apt/update.log" >&2
        return 1
    fi
    LC_ALL=C apt-get "${opts[@]}" -y --no-install-recommends install --download-only "${SYSROOT_CLOSURE[@]}" \
        >"$apt/install.log" 2>&1 || { cat "$apt/install.log" >&2; return 1; }
    (cd "$apt/dev" && LC_ALL=C apt-get "${opts[@]}" download "${SYSROOT_DEV[@]}") \
        >"$apt/download.log" 2>&1 || { cat "$apt/download.log" >&2; return 1; }

    local new=$dir/root.new deb control link target
    mkdir -p "$new/DEBIAN"
    control=$(mktemp -d)
    for deb in "$apt"/cache/archives/*.deb "$apt"/dev/*.deb; do
        dpkg-deb -x "$deb" "$new"
        rm -rf "${control:?}"/*
        dpkg-deb -e "$deb" "$control"
        [ ! -f "$control/shlibs" ] || cat "$control/shlibs" >>"$new/DEBIAN/shlibs"
        [ ! -f "$control/symbols" ] || cat "$control/symbols" >>"$new/DEBIAN/symbols"
        LC_ALL=C dpkg-deb -f "$deb" Package Version >>"$new/DEBIAN/packages"
    done
    rm -rf "$control"
    while IFS= read -r -d '' link; do
        target=$(readlink "$link")
        ln -sfr "$new$target" "$link"
    done < <(find "$new" -type l -lname '/*' -print0)
    # Debian 13's libc ships its loader only under /usr/lib (the merged /usr
    # that its base-files make with links), which the program names as
    # /lib/ld-linux-*.so.*: qemu-user -L looks for it there.
    local top
    for top in lib bin sbin; do
        [ -e "$new/$top" ] || [ ! -d "$new/usr/$top" ] || ln -s "usr/$top" "$new/$top"
    done
    { echo "$want"; grep -c '^Package:' "$new/DEBIAN/packages"; } >"$new/DEBIAN/stamp"
    mv "$new" "$dir/root"
    echo "Sysroot for $arch: $(sed -n 2p "$dir/root/DEBIAN/stamp") packages in $dir/root"
}

# Forgets the configuration of build folder $1 when it was made for another
# target than the toolchain file $2 (empty: this machine): CMake keeps the
# compiler a folder was first configured with.
forget_other_target() {
    local cache=$1/CMakeCache.txt had
    [ -f "$cache" ] || return 0
    had=$(sed -n 's/^CMAKE_TOOLCHAIN_FILE:[A-Z]*=//p' "$cache")
    [ "$had" = "$2" ] && return 0
    echo "$1 was configured for ${had:-this machine}: configuring it afresh"
    rm -rf "$cache" "$1/CMakeFiles"
}

# Configures and builds architecture $1 into folder $2 with the cmake options
# that follow, against its sysroot (made first when missing).
cross_build_into() {
    local arch=$1 dir=$2
    shift 2
    make_sysroot "$arch"
    forget_other_target "$dir" "$ROOT/cmake/$arch.cmake"
    # pkg-config's flags split at spaces: a sysroot in a folder such as "My
    # projects (old)" is reached through a plain path.
    local root
    root=$(plain_path "$(sysroot_dir "$arch")/root")
    build_into "$dir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/$arch.cmake" -DCMAKE_SYSROOT="$root" "$@"
}
