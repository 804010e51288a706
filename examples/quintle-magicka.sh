#!/bin/sh
# Magicka starts a door as `<command> <node> <socket>`: this turns that into
# quintle-door.sh's arguments. Set the two places below (or export them
# before Magicka starts):
#   QUINTLE_DATA   the game's data directory
#   MAGICKA_NODES  the directory holding Magicka's node1/, node2/, ...
#   QUINTLE_IO     socket (the door's stdio = false, the default) or stdio
# In socket mode the caller's raw telnet socket is the descriptor Magicka
# names; in stdio mode Magicka has already removed the telnet commands.
set -e
data=${QUINTLE_DATA:-/opt/quintle/data}
nodes=${MAGICKA_NODES:-/opt/magicka}
[ $# -ge 2 ] || { echo "usage: quintle-magicka.sh <node> <socket>" >&2; exit 2; }
case "$0" in
  */*) here=${0%/*} ;;
  *) here=. ;;
esac
drop="$nodes/node$1/door32.sys"
# For a caller over SSH Magicka names standard output, which carries no
# telnet.
case "${QUINTLE_IO:-socket}:$2" in
  stdio:* | *:0 | *:1 | *:2) exec "$here/quintle-door.sh" "$data" "$drop" stdio ;;
  *) exec "$here/quintle-door.sh" "$data" "$drop" "$2" ;;
esac
