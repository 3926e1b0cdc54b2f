#!/bin/sh
# Previews and then runs a complete purge on a fresh copy of the example
# board, in a scratch directory under the build tree, and shows the log;
# the files in examples/ never change.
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
echo "=== 0. zeltran-preview --check: how the control file reads"
"$build/zeltran-preview" --check
echo
echo "=== 1. zeltran-preview: who would go (nothing is changed)"
"$build/zeltran-preview"
echo
echo "=== 2. zeltran: the purge"
"$build/zeltran"
echo "=== 3. the log, $board/ZELTRAN.LOG"
cat ZELTRAN.LOG
echo
echo "=== 4. zeltran-restore: the backups the run kept (zeltran-restore --to 1 undoes it)"
"$build/zeltran-restore"
