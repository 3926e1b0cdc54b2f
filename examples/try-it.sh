#!/bin/sh
# Runs a complete purge on a fresh copy of the example board, in a scratch
# directory under the build tree; the files in examples/ never change.
#
#   examples/try-it.sh [BUILD-DIR]
set -eu

examples=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
board="$build/example-board"

rm -rf "$board"
mkdir -p "$board"
cp "$examples/ZELTRAN.CTL" "$board/"
"$build/mkusers" "$examples/users.txt" "$board/USER.BBS"

cd "$board"
status=0
"$build/zeltran" || status=$?
echo "--- $board/ZELTRAN.LOG"
cat ZELTRAN.LOG
exit "$status"
