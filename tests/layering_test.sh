#!/bin/bash
# Each floor of src/ includes only its own headers and those of the floors
# below it: restart -> console, rules; console -> host/host.h, rules; a host
# -> host/host.h, rules, its own folder; rules -> rules. Every include that
# reaches up or sideways is named, and the test fails.
# Usage: layering_test.sh SOURCE_DIR
set -u
src=$1/src
failures=0
check() {
  local folder=$1 allowed=$2 file line header
  for file in "$src/$folder"/*.h "$src/$folder"/*.cc; do
    [ -e "$file" ] || continue
    while IFS= read -r line; do
      header=${line#*\"}
      header=${header%%\"*}
      if ! [[ $header =~ ^($allowed)$ ]]; then
        echo "${file#"$1/"}: includes \"$header\", which $folder may not use"
        failures=$((failures + 1))
      fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
  done
}
check restart 'restart/[^/]+|console/[^/]+|rules/[^/]+'
check console 'console/[^/]+|host/host\.h|rules/[^/]+'
for host in "$src"/host/*/; do
  name=$(basename "$host")
  check "host/$name" "host/$name/[^/]+|host/host\.h|rules/[^/]+"
done
check host 'rules/[^/]+'
check rules 'rules/[^/]+'
[ "$failures" -eq 0 ] && echo "every floor includes only what it may use"
exit $((failures > 0))
