#!/bin/sh
# Each manual page in the folder renders without a single warning from man
# and troff, and has a NAME section that lexgrog (what mandb indexes) reads.
set -u
folder=$1
failed=0
count=0
for page in "$folder"/*.[1-8]; do
  [ -e "$page" ] || continue
  count=$((count + 1))
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "FAIL: $page renders with warnings:"
    echo "$warnings"
    failed=1
  fi
  if ! lexgrog "$page" >/dev/null 2>&1; then
    echo "FAIL: $page has no NAME section lexgrog can read"
    failed=1
  fi
  # Every page says at its top which command it documents.
  name=$(basename "$page" | sed 's/\.[1-8]$//')
  if ! lexgrog "$page" 2>/dev/null | grep -q "\"$name - "; then
    echo "FAIL: $page: NAME does not begin with $name"
    failed=1
  fi
done
if [ "$count" -eq 0 ]; then
  echo "FAIL: no manual pages in $folder"
  exit 1
fi
[ "$failed" -eq 0 ] && echo "$count manual pages render without warnings"
exit "$failed"
