#!/usr/bin/env bash
# The example unit taviko@.service: systemd-analyze verify accepts it, and its
# ExecStart, run as systemd runs it for the instance 1, ends with TAVIKO's exit
# status: 0 after a confirmed quit, 1 after an error report, whose key the unit
# types itself, and a failure when the tmux server is killed from outside.
#   systemd_unit_test.sh UNIT TAVIKO_BINARY MANPAGE
set -uo pipefail
unit=$1
taviko=$2
manpage=$3
for tool in systemd-analyze tmux; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool missing: the example unit is not checked"
    exit 77
  fi
done
work=$(mktemp -d)
export TMUX_TMPDIR="$work/tmux"
trap 'tmux -L taviko-1 kill-server 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# The manual page the unit names in Documentation= is found by man.
mkdir -p "$work/man/man1" "$work/tmux" "$work/run" "$work/log" "$work/bin" "$work/board"
cp "$manpage" "$work/man/man1/taviko.1"
said=$(MANPATH="$work/man" systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $said"
[ -z "$said" ] || fail "systemd-analyze verify: $said"
echo "systemd-analyze verify: accepted"
# Sandboxed: systemd's own rating of the unit's exposure is OK (below 4.0;
# a unit with none of it is 9.2, UNSAFE). Whether the node still runs so is
# the test under a booted systemd (systemd_boot_test.sh).
cp "$unit" "$work/taviko@1.service"
exposure=$(systemd-analyze security --offline=true "$work/taviko@1.service" 2>&1 |
  sed -n 's/.*Overall exposure level for taviko@1.service: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze security gave no exposure level"
awk -v e="$exposure" 'BEGIN { exit !(e < 4.0) }' || fail "exposure $exposure: not sandboxed"
echo "systemd-analyze security: exposure $exposure"

# ExecStart's command as systemd hands it to /bin/sh: its quotes and escapes
# taken off, $$ made $, the instance name in place of %i.
# The log's helper is the one beside the unit.
helper=$(cd "$(dirname "$unit")" && pwd)/taviko-node-log
script=$(sed -n 's/^ExecStart=\/bin\/sh -c "\(.*\)"$/\1/p' "$unit" |
  sed 's/\\"/"/g; s/\$\$/$/g; s/%i/1/g' | sed "s|/usr/libexec/taviko/taviko-node-log|$helper|")
[ -n "$script" ] || fail "no ExecStart=/bin/sh -c \"...\" in $unit"
cp "$taviko" "$work/bin/taviko"
printf '#!/bin/sh\necho "node 1 ran"\n' >"$work/board/NODE1"
chmod +x "$work/board/NODE1"

# Runs the unit's command with `keys` typed once the countdown shows, and
# gives its exit status.
run() {
  local keys=$1
  shift
  env "$@" RUNTIME_DIRECTORY="$work/run" LOGS_DIRECTORY="$work/log" \
    PATH="$work/bin:$work/board:/usr/bin:/bin" \
    timeout 60 /bin/sh -c "$script" &
  local pid=$!
  for _ in $(seq 100); do
    tmux -L taviko-1 capture-pane -p -t node 2>/dev/null | grep -q "Counting down" && break
    sleep 0.1
  done
  for key in $keys; do
    tmux -L taviko-1 send-keys -t node "$key"
    sleep 0.5
  done
  wait $pid
}

run "q y"
status=$?
[ $status -eq 0 ] || fail "a confirmed quit ended the unit's command with $status"
echo "a confirmed quit: 0"
# The node's log: the lines the node ended, each after the time it ended,
# with no escape sequence left.
stamp='[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9:]{5}'
for want in "BBS-name: NODE1   Time delay: 30" "BBS run done...."; do
  grep -q -E "^$stamp $want *\$" "$work/log/node1.log" ||
    fail "the log has no line \"$want\": $(cat -v "$work/log/node1.log")"
done
! grep -q $'\x1b' "$work/log/node1.log" || fail "escape sequences in the log: $(cat -v "$work/log/node1.log")"
echo "the node's log: $(wc -l <"$work/log/node1.log") lines, each with its time"
run "Space" COMSPEC=/no/such/shell
status=$?
[ $status -eq 1 ] || fail "an error report ended the unit's command with $status"
echo "an error report: 1"
# The tmux server killed from outside: no status, a failure.
run "" &
for _ in $(seq 100); do
  tmux -L taviko-1 capture-pane -p -t node 2>/dev/null | grep -q "Counting down" && break
  sleep 0.1
done
tmux -L taviko-1 kill-server
wait $!
status=$?
[ $status -ne 0 ] || fail "a tmux server killed from outside ended the unit's command with 0"
echo "a tmux server killed from outside: $status"
grep -q '^ExecStop=-/' "$unit" || fail "ExecStop fails once a confirmed quit has ended the server"
grep -q '^Environment=SHELL=/bin/sh$' "$unit" || fail "no SHELL for an account without a shell"
echo "example unit: ok"
