#!/bin/sh
# Stands in for kmqt in the scenario mechanism's own tests. Its "script" has lines
# "write FILE TEXT" (a file in the working folder) and "exit N".
while [ $# -gt 0 ]; do
  case "$1" in
    --script) script="$2"; shift 2 ;;
    *) shift ;;
  esac
done
status=0
while read -r cmd file text; do
  case "$cmd" in
    write) mkdir -p "$(dirname "$file")"; printf '%s\n' "$text" > "$file" ;;
    exit) status="$file" ;;
  esac
done < "$script"
exit "$status"
