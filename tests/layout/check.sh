#!/usr/bin/env bash
# The layout a waiting door's memory depends on, checked on the built door
# (bench_door_memory measured each point at 200 doors):
#  - its relocated read-only data (every page of it is the door's own once the
#    loader has written its pointers) spans at most two pages: one page more is
#    4 KiB more for every door waiting on the BBS;
#  - the fault handler's stack, 256 KiB nobody touches, lies after .bss, not
#    between the small variables every door touches.
# Usage: check.sh DOOR
set -euo pipefail
door=$1
fail=0

relro=$(readelf -lW "$door" | awk '$1 == "GNU_RELRO" { print $3, $6 }')
if [ -z "$relro" ]; then
  echo "$door: no relocated read-only segment"
  fail=1
else
  read -r addr size <<<"$relro"
  pages=$(( ((addr % 4096) + size + 4095) / 4096 ))
  if [ "$pages" -gt 2 ]; then
    echo "$door: its relocated read-only data ($((size)) bytes) spans $pages pages, not 2:" \
      "each waiting door keeps 4 KiB more. Keep tables of pointers the door does not use out of" \
      "its link, or show the cost with bench_door_memory and change this limit."
    fail=1
  fi
fi

section=$(objdump -t "$door" | awk '/g_altStack/ && !seen++ { print $4 }')
if [ "$section" != ".lbss" ]; then
  echo "$door: the fault handler's stack is in '${section:-nowhere}', not .lbss after .bss"
  fail=1
fi
[ "$fail" = 0 ] && echo "layout of $door as measured"
exit "$fail"
