#!/bin/sh
# with_etc.sh FILE NAME COMMAND...: runs COMMAND with FILE in place of
# /etc/NAME (hosts, resolv.conf), in a mount namespace of its own, so that
# nothing else on the machine sees it. The command keeps this script's
# process id: a test can watch it and signal it as the program itself.
set -eu
file=$(realpath "$1")
name=$2
shift 2
# shellcheck disable=SC2016 # expanded by the inner shell
exec unshare -m sh -c 'mount --bind "$1" "/etc/$2" && shift 2 && exec "$@"' sh "$file" "$name" "$@"
