#!/bin/sh
# Starts a Quintle node the way BBS packages start native doors.
#   quintle-door.sh <data dir> <drop file or its directory> [socket descriptor]
# With a descriptor the caller is on that telnet socket; without one the
# caller is on this process's standard input and output.
set -e
here=$(cd "$(dirname "$0")" && pwd)
quintle=${QUINTLE:-}
for c in "$here/quintle" "$here/../build/game/quintle"; do
  [ -z "$quintle" ] && [ -x "$c" ] && quintle=$c
done
[ -n "$quintle" ] || { echo "quintle not found next to $0" >&2; exit 1; }
data=$1
drop=$2
if [ -n "${3:-}" ]; then
  FOSSIL_PORT0="telnet:fd:$3"
  export FOSSIL_PORT0
fi
cd "$data"
# A directory with its separator; a drop file as it is (seen from the data
# directory, as the door sees it).
if [ -d "$drop" ]; then
  case "$drop" in */|*\\) ;; *) drop="$drop/" ;; esac
fi
exec "$quintle" "$drop"
