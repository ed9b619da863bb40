# Shared by the scripts: install what is missing, build.
# shellcheck shell=bash

# Prints a path to the existing file or folder $1 that holds only letters,
# digits and / . _ + -: $1 itself when it does, else a link to it with a
# plain name, the same one every run, in a folder of this user's own under
# /tmp (made 0700 and checked to be theirs, so that nobody else can point
# the link elsewhere). CMake splits paths at ';' and forbids '#' in what a
# build makes, make reads '#' as a comment, CPack reads '[', ']', '*' and
# '?' as a pattern, troff and libarchive choke on non-ASCII letters without
# a UTF-8 locale, and pkg-config's flags split at spaces: through the link
# none of them meets those characters.
plain_path() {
    # Byte by byte: in a UTF-8 locale a range such as A-Z may take in
    # accented letters.
    local LC_ALL=C
    if [[ ! $1 =~ [^A-Za-z0-9/._+-] ]]; then
        printf '%s\n' "$1"
        return
    fi
    local dir link
    dir=/tmp/tavroline-$(id -u)
    [ -e "$dir" ] || [ -L "$dir" ] || mkdir -m 0700 "$dir"
    if [ -L "$dir" ] || [ "$(stat -c %u "$dir")" != "$(id -u)" ]; then
        echo "$dir is not this user's own folder: not linking $1 there." >&2
        return 1
    fi
    link=$dir/$(printf '%s' "$1" | sha1sum | cut -c1-12)
    ln -sfn "$1" "$link"
    printf '%s\n' "$link"
}

# The clone's own folder, as the user named it, and ROOT: the path that the
# scripts build and test through (see plain_path).
REAL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROOT=$(plain_path "$REAL_ROOT")
# The path $1 under ROOT as the user knows it: under REAL_ROOT.
shown_path() {
    printf '%s\n' "$REAL_ROOT${1#"$ROOT"}"
}
[ "$ROOT" = "$REAL_ROOT" ] ||
    echo "The folder's name holds characters that CMake, make or CPack misread: building through the link $ROOT." >&2

# Installs the Debian packages among "$@" that are not installed yet, running
# apt-get update once first (with sudo when not root). A name written ?NAME
# is installed where this release has it (apt has a candidate for it) and
# left out with a line saying so where not: libsdl1.2-compat, for one, is
# gone where SDL 1.2 is sdl12-compat itself, and the tests that use it say
# so when they find it missing.
ensure_packages() {
    local missing=() optional=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "${pkg#\?}" 2>/dev/null | grep -q 'install ok installed' && continue
        case $pkg in
        \?*) optional+=("${pkg#\?}") ;;
        *) missing+=("$pkg") ;;
        esac
    done
    [ $((${#missing[@]} + ${#optional[@]})) -eq 0 ] && return 0
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    # Another install on the same machine (a second run, a desktop's updater)
    # holds dpkg's lock for a while: wait for it rather than fail at once.
    $sudo apt-get -o DPkg::Lock::Timeout=600 update -q
    for pkg in "${optional[@]}"; do
        case $(apt-cache policy "$pkg" 2>/dev/null | sed -n 's/^ *Candidate: *//p') in
        "" | "(none)") echo "Not installing $pkg: this release has no such package" ;;
        *) missing+=("$pkg") ;;
        esac
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
}

# What building the program needs.
# shellcheck disable=SC2034 # read by the sourcing scripts
BUILD_PACKAGES=(build-essential cmake pkg-config libsdl1.2-dev libsdl-ttf2.0-dev)

# Every option of the project, at the value a script gets unless it says
# otherwise. A build folder keeps what it was configured with, so each script
# states them all: none inherits another's choice from a shared cache.
BASE_OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVROLINE_TESTS=OFF -DTAVROLINE_BENCH=OFF -DTAVROLINE_FUZZ=OFF
    -DTAVROLINE_WERROR=OFF -DTAVROLINE_SANITIZE= -DTAVROLINE_GZIP_MANPAGE=OFF -DTAVROLINE_SERVER_HOST=127.0.0.1)

# Configures and builds into the folder $1: BASE_OPTIONS, then the cmake
# options that follow (a later -D wins).
build_into() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" "${BASE_OPTIONS[@]}" "$@" >/dev/null
    cmake --build "$dir" -j "$(nproc)"
}

# The option of unshare that gives a network namespace here: -n as root, -rn
# (in a user namespace of its own) otherwise; nothing where neither can be had.
private_loopback_option() {
    if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
        printf '%s\n' -n
    elif unshare -rn true 2>/dev/null; then
        printf '%s\n' -rn
    fi
}

# Runs "$@" in a network namespace of its own with only loopback up, where
# servers on 127.0.0.1:9998 cannot meet those of another run on the same
# machine; fails with a line saying so where no namespace can be made.
in_private_loopback() {
    local option
    option=$(private_loopback_option)
    [ -n "$option" ] || { echo "No network namespace can be made here (not root, no user namespaces)." >&2; return 1; }
    unshare "$option" sh -c 'ip link set lo up && exec "$@"' sh "$@"
}

# As in_private_loopback, but where no namespace can be made it runs "$@" as
# is: CTest's port lock still orders the tests of this one run.
with_private_loopback() {
    if [ -n "$(private_loopback_option)" ]; then
        in_private_loopback "$@"
    else
        "$@"
    fi
}

# Prints, on one line, what is wrong with the package $1: a file a user gets
# missing (the program, its manual page, the user units, the menu entry, the
# copyright), a folder not 0755, a file neither 0644 nor 0755, an owner
# other than root. Prints nothing for a sound one.
check_package() {
    dpkg-deb -c "$1" | awk '
        BEGIN {
            split("./usr/bin/tavroline ./usr/share/man/man1/tavroline.1.gz " \
                "./usr/lib/systemd/user/tavroline.service ./usr/lib/systemd/user/tavroline@.service " \
                "./usr/share/applications/tavroline.desktop " \
                "./usr/share/doc/tavroline/copyright", want, " ")
            for (i in want) missing[want[i]] = 1
        }
        {
            mode = $1; owner = $2; path = $6
            delete missing[path]
            if (path == "./usr/bin/tavroline" && mode != "-rwxr-xr-x") bad = bad " " path " is not 0755;"
            if (mode ~ /^d/ && mode != "drwxr-xr-x") bad = bad " folder " path " is " mode ";"
            if (mode ~ /^-/ && mode != "-rw-r--r--" && mode != "-rwxr-xr-x") bad = bad " " path " is " mode ";"
            if (owner != "root/root") bad = bad " " path " is owned by " owner ";"
        }
        END {
            for (p in missing) bad = bad " no " p ";"
            sub(/^ /, "", bad); sub(/;$/, "", bad)
            printf "%s", bad
        }'
}
