# Shared by the scripts: install what is missing, build.
# shellcheck shell=bash

# The python3 (with its python3-* modules) and the tools the scripts install
# are Debian's, and those are what the scripts and the tests they start run:
# not a version manager's shim or another python3 first on the user's PATH,
# which may lack the modules or take seconds to start. The rest of the
# user's PATH stays, after them.
case $PATH in
/usr/sbin:/usr/bin:/sbin:/bin | /usr/sbin:/usr/bin:/sbin:/bin:*) ;;
*) export PATH=/usr/sbin:/usr/bin:/sbin:/bin${PATH:+:$PATH} ;;
esac

# The characters of $1 that some tool of the build misreads, each once, in
# quotes and in the order they come: CMake splits paths at ';' and forbids
# '#' in what a build makes, make reads '#' as a comment, CPack reads '[',
# ']', '*' and '?' as a pattern, troff and libarchive choke on non-ASCII
# letters without a UTF-8 locale, and pkg-config's flags split at spaces
# (the shells of make's recipes meet the rest: $ ' " ` & ( ) and so on).
# Nothing for a plain path: letters, digits and / . _ + - alone.
misread_characters() {
    # Byte by byte, in the C locale (a fresh system may have no other, and
    # in a UTF-8 one a range such as A-Z may take in accented letters); a
    # UTF-8 sequence is one character. The local LC_ALL is bash's own (its
    # =~ below); it is not exported, so grep is told on its own line.
    local c seen="" chars="" LC_ALL=C
    while IFS= read -r c; do
        [ -n "$c" ] || continue
        case $seen in *"<$c>"*) continue ;; esac
        seen+="<$c>"
        chars+="${chars:+, }'$c'"
    done < <(printf '%s' "$1" | LC_ALL=C grep -oE $'[\xc2-\xf4][\x80-\xbf]+|[^A-Za-z0-9/._+-]' || true)
    # A byte that begins no UTF-8 character is not read as one.
    [ -n "$chars" ] || [[ ! $1 =~ [^A-Za-z0-9/._+-] ]] || chars="bytes that are not UTF-8"
    [ -z "$chars" ] || printf '%s\n' "$chars"
}

# The folder of this user's own under TMPDIR (where that is a plain path,
# else /tmp) that holds plain_path's links: made 0700 and checked to be
# theirs, so that nobody else can point a link elsewhere. A test's TMPDIR
# is its own, so a link of a test that is killed goes with its folder.
link_dir() {
    local dir=/tmp
    [[ ${TMPDIR:-} != /* ]] || [ -n "$(misread_characters "$TMPDIR")" ] || [ ! -d "$TMPDIR" ] || dir=${TMPDIR%/}
    dir=$dir/tavroline-$(id -u)
    [ -e "$dir" ] || [ -L "$dir" ] || mkdir -m 0700 "$dir"
    if [ -L "$dir" ] || [ "$(stat -c %u "$dir")" != "$(id -u)" ]; then
        echo "$dir is not this user's own folder: not linking there." >&2
        return 1
    fi
    printf '%s\n' "$dir"
}

# Prints a path to the existing file or folder $1 that holds only letters,
# digits and / . _ + -: $1 itself when it does, else a link to it with a
# plain name, the same one every run, in link_dir (see misread_characters
# for why). The link lasts while a script uses it: each script that makes
# one holds a shared lock on it, and the last one to end removes it (and
# the folder, when nothing else is in it), so nothing dangles once the
# clone is gone; a build folder made through it is used through it again
# by the next run of the scripts.
plain_path() {
    if [ -z "$(misread_characters "$1")" ]; then
        printf '%s\n' "$1"
        return
    fi
    local dir link
    dir=$(link_dir) || return 1
    link=$dir/$(printf '%s' "$1" | sha1sum | cut -c1-12)
    make_link "$1" "$link"
    printf '%s\n' "$link"
}

# Points the link $2 at $1. A folder in its place holds what the programs of
# a run that was killed wrote through the link after the run had removed
# it: this user's own, in their 0700 folder, and of no use; left there, it
# would stand in for the clone (ln -n puts the link inside it).
make_link() {
    [ ! -d "$2" ] || [ -L "$2" ] || rm -rf "$2"
    ln -sfn "$1" "$2"
}

# Holds the link $2 that plain_path made to $1 for as long as this shell
# and what it starts run (a shared lock), and removes it at this shell's
# end (release_links, from the EXIT trap) where no other run holds it. A
# script started by one that holds it already shares that lock (its
# descriptor is inherited) and leaves the removal to it. Call it in the
# script's own shell, not in $(...).
PLAIN_LINKS=()
hold_link() {
    local fd
    case " ${TAVROLINE_HELD_LINKS:-} " in *" $2 "*) return 0 ;; esac
    exec {fd}>>"$2.lock"
    flock -s "$fd"
    # Made again under the lock: a run that ended in between removed it.
    make_link "$1" "$2"
    PLAIN_LINKS+=("$fd:$2")
    export TAVROLINE_HELD_LINKS="${TAVROLINE_HELD_LINKS:-} $2"
    trap release_links EXIT
}

# Removes each link of hold_link's that nothing else holds: no other run,
# and none of this one's own programs still running (a script ended by a
# signal leaves its ctest or build at work, which hold the lock through the
# descriptor they inherited, and would write through the path once the link
# was gone: a folder of junk in its place). Such a holder gets 2 s to end
# (a busy process killed a moment ago); a link left after that is taken
# over by the next run. A script that sets an EXIT trap of its own calls it
# there.
release_links() {
    local held link fd
    for held in "${PLAIN_LINKS[@]}"; do
        fd=${held%%:*} link=${held#*:}
        exec {fd}>&-
        if flock -x -w 2 "$link.lock" rm -f "$link" "$link.lock"; then
            rmdir "$(dirname "$link")" 2>/dev/null || true
        fi
    done
    PLAIN_LINKS=()
}

# The clone's own folder, as the user named it, and ROOT: the path that the
# scripts build and test through (see plain_path).
REAL_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
ROOT=$(plain_path "$REAL_ROOT")
# plain_path ran in a subshell: the lock and the removal belong here.
[ "$ROOT" = "$REAL_ROOT" ] || hold_link "$REAL_ROOT" "$ROOT"
# The path $1 under ROOT as the user knows it: under REAL_ROOT.
shown_path() {
    printf '%s\n' "$REAL_ROOT${1#"$ROOT"}"
}
if [ "$ROOT" != "$REAL_ROOT" ] && [ -z "${TAVROLINE_LINK_SHOWN:-}" ]; then
    echo "The folder's name holds $(misread_characters "$REAL_ROOT"), which some build tools misread: building through the link $ROOT." >&2
    # Once a run: the scripts it starts say it no more.
    export TAVROLINE_LINK_SHOWN=yes
fi

# How this run gets root, decided once at its start (root_access) and
# handed to the scripts it starts, so that none of them asks later:
# "root", "sudo" (sudo works without asking, or asked once at the start) or
# "none"; ROOT_REFUSED then says why.
root_access() {
    if [ -n "${TAVROLINE_ROOT:-}" ]; then
        return 0
    fi
    if [ "$(id -u)" -eq 0 ]; then
        TAVROLINE_ROOT=root
    elif ! command -v sudo >/dev/null; then
        TAVROLINE_ROOT=none ROOT_REFUSED="not root, and sudo is not installed"
    elif sudo -n true 2>/dev/null; then
        TAVROLINE_ROOT=sudo
    elif [ -n "${1:-}" ] && [ -t 0 ] && [ -t 2 ]; then
        # A terminal: asked once, now, for what $1 says.
        echo "Root for $1: sudo asks once, now (Ctrl+D or a wrong password: run without it)." >&2
        if sudo -v; then
            TAVROLINE_ROOT=sudo
        else
            TAVROLINE_ROOT=none ROOT_REFUSED="sudo refused this user"
        fi
    else
        TAVROLINE_ROOT=none ROOT_REFUSED="not root, and sudo -n true fails for $(id -un)"
    fi
    export TAVROLINE_ROOT ROOT_REFUSED
}

# Prints the command that installs the packages "$@": the one to ask an
# administrator for where this user cannot.
install_command() {
    printf 'sudo apt-get install --no-install-recommends'
    printf ' %q' "$@"
    printf '\n'
}

# Installs the Debian packages among "$@" that are not installed yet, running
# apt-get update once first (as root, or with sudo where root_access found
# it can be had). A name written ?NAME is installed where this release has
# it (apt has a candidate for it) and left out with a line saying so where
# not: libsdl1.2-compat, for one, is gone where SDL 1.2 is sdl12-compat
# itself, and the tests that use it say so when they find it missing.
# Without root it installs nothing: one line gives the command to ask an
# administrator for, and it fails. dpkg and apt are read in the C locale
# (in German apt says "Installationskandidat:").
ensure_packages() {
    local missing=() optional=() pkg
    for pkg in "$@"; do
        LC_ALL=C dpkg-query -W -f='${Status}' "${pkg#\?}" 2>/dev/null | grep -q 'install ok installed' && continue
        case $pkg in
        \?*) optional+=("${pkg#\?}") ;;
        *) missing+=("$pkg") ;;
        esac
    done
    [ $((${#missing[@]} + ${#optional[@]})) -eq 0 ] && return 0
    root_access "installing ${missing[*]} ${optional[*]}"
    if [ "$TAVROLINE_ROOT" = none ]; then
        # This machine's lists, as they are, for what this release has.
        for pkg in "${optional[@]}"; do
            has_candidate "$pkg" && missing+=("$pkg")
        done
        echo "Missing packages, and no root to install them ($ROOT_REFUSED): ask an administrator for: $(install_command "${missing[@]}")" >&2
        return 1
    fi
    # sudo passes no DEBIAN_FRONTEND, and env sets it behind sudo.
    local sudo=(env)
    [ "$TAVROLINE_ROOT" = root ] || sudo=(sudo -n env)
    # Said first: what to install is known before the lists are fetched.
    echo "Installing: ${missing[*]}${optional[*]:+ (and where this release has them: ${optional[*]})}"
    # Another install on the same machine (a second run, a desktop's updater)
    # holds dpkg's lock for a while: wait for it rather than fail at once.
    "${sudo[@]}" LC_ALL=C apt-get -o DPkg::Lock::Timeout=600 update -q
    for pkg in "${optional[@]}"; do
        if has_candidate "$pkg"; then
            missing+=("$pkg")
        else
            echo "Not installing $pkg: this release has no such package"
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    "${sudo[@]}" DEBIAN_FRONTEND=noninteractive LC_ALL=C apt-get -o DPkg::Lock::Timeout=600 install -y -q \
        --no-install-recommends "${missing[@]}"
}

# Whether apt's lists have a version of package $1 to install.
has_candidate() {
    case $(LC_ALL=C apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: *//p') in
    "" | "(none)") return 1 ;;
    esac
}

# What building the program needs.
# shellcheck disable=SC2034 # read by the sourcing scripts
BUILD_PACKAGES=(build-essential cmake pkg-config libsdl1.2-dev libsdl-ttf2.0-dev)

# Every option of the project, at the value a script gets unless it says
# otherwise. A build folder keeps what it was configured with, so each script
# states them all: none inherits another's choice from a shared cache. The
# built-in server's host is CMakeLists.txt's own default, written there alone.
BASE_OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVROLINE_TESTS=OFF -DTAVROLINE_BENCH=OFF -DTAVROLINE_FUZZ=OFF
    -DTAVROLINE_WERROR=OFF -DTAVROLINE_SANITIZE= -DTAVROLINE_GZIP_MANPAGE=OFF
    "-DTAVROLINE_SERVER_HOST=$(sed -n 's/^set(TAVROLINE_SERVER_HOST "\([^"]*\)" CACHE .*/\1/p' "$ROOT/CMakeLists.txt" 2>/dev/null)")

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
    LC_ALL=C dpkg-deb -c "$1" | awk '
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
