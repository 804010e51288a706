#!/bin/sh
# Starts a Quintle node the way BBS packages start native doors.
#   quintle-door.sh <data dir> <drop file or its directory> [line]
# The line, when given, is where the caller is:
#   a number N            the caller's raw telnet socket, descriptor N
#   any other port value  as FOSSIL_PORT<n> takes it: fd:N, tcp:HOST:PORT,
#                         a path, stdio, with telnet: or utf8: in front
# Without a line the drop file decides (DOOR32.SYS or BBSDEV.DRP names a
# socket), and otherwise the caller is on this process's standard input and
# output.
# The line goes to every FOSSIL port a drop file may name (COM1-COM4),
# except those the environment already sets. QUINTLE names the binary when
# it is not next to this script or in ../build/game.
#
# Some BBS packages replace the whole environment of a door: only shell
# built-ins are used here, and PATH gets a default.
set -e
: "${PATH:=/usr/local/bin:/usr/bin:/bin}"
export PATH
case "$0" in
  */*) here=${0%/*} ;;
  *) here=. ;;
esac
here=$(cd "$here" && pwd)
quintle=${QUINTLE:-}
for c in "$here/quintle" "$here/../build/game/quintle"; do
  [ -z "$quintle" ] && [ -x "$c" ] && quintle=$c
done
[ -n "$quintle" ] || { echo "quintle-door.sh: quintle not found next to $0; set QUINTLE" >&2; exit 1; }
[ $# -ge 2 ] || { echo "usage: quintle-door.sh <data dir> <drop file or its directory> [line]" >&2; exit 2; }
data=$1
drop=$2
line=${3:-}
case "$line" in
  '') ;;
  *[!0-9]*) ;;
  *) line="telnet:fd:$line" ;;
esac
if [ -n "$line" ]; then
  [ -n "${FOSSIL_PORT0:-}" ] || FOSSIL_PORT0=$line
  [ -n "${FOSSIL_PORT1:-}" ] || FOSSIL_PORT1=$line
  [ -n "${FOSSIL_PORT2:-}" ] || FOSSIL_PORT2=$line
  [ -n "${FOSSIL_PORT3:-}" ] || FOSSIL_PORT3=$line
  export FOSSIL_PORT0 FOSSIL_PORT1 FOSSIL_PORT2 FOSSIL_PORT3
fi
# A relative drop-file argument names a place seen from where we started,
# and so does a relative BBSDEV_DRP, the drop file a BBS names there.
case "$drop" in
  /*) ;;
  *) drop="$(pwd)/$drop" ;;
esac
case "${BBSDEV_DRP:-}" in
  '' | /*) ;;
  *) BBSDEV_DRP="$(pwd)/$BBSDEV_DRP" && export BBSDEV_DRP ;;
esac
cd "$data"
exec "$quintle" "$drop"
