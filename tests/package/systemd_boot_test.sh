#!/usr/bin/env bash
# The example unit taviko@.service under a real systemd, as a sysop sets it
# up: a Debian bookworm root (mmdebstrap) with systemd, tmux and the package
# installed, a system account made by adduser --system (no login shell), its
# board on PATH, the unit copied from the package's examples and enabled for
# node 1; the root booted with systemd-nspawn -b. Checks that the node runs
# after boot; that a board that crashes is run again by TAVIKO, and the
# node's log says when each run began and ended; that a kill -9
# of TAVIKO and an error report restart the unit; that Q Y leaves it inactive
# with Result=success and not started again; that a poweroff and a boot bring
# the node back.
#   systemd_boot_test.sh DEB
set -uo pipefail
deb=$(realpath "$1")
skip() {
  echo "$*: the example unit is not checked under a booted systemd"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "not root (mmdebstrap and systemd-nspawn need it)"
for tool in mmdebstrap systemd-nspawn nsenter; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
work=$(mktemp -d)
nspawn="" leader=""
in_root() { nsenter -t "$leader" -a "$@"; }
# The container powered off, or killed after 30 s.
stop() {
  [ -n "$nspawn" ] && kill -0 "$nspawn" 2>/dev/null || return 0
  in_root systemctl poweroff >/dev/null 2>&1
  for _ in $(seq 150); do kill -0 "$nspawn" 2>/dev/null || break; sleep 0.2; done
  kill -9 "$nspawn" 2>/dev/null
  wait "$nspawn" 2>/dev/null
  nspawn=""
}
trap 'stop; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  [ -n "$leader" ] && in_root journalctl -u taviko@1 --no-pager 2>/dev/null | tail -20
  exit 1
}
. "$(dirname "$0")/within.sh"

cat >"$work/NODE1" <<'BOARD'
#!/bin/sh
# The node's board: says when it ran and ends; crashes while ~/crash exists.
echo "board ran at $(date +%T)"
[ -e "$HOME/crash" ] && kill -SEGV $$
exit 0
BOARD
mmdebstrap --variant=apt --include=systemd,systemd-sysv,dbus,tmux,procps,adduser \
  --customize-hook="copy-in $deb $work/NODE1 /root" \
  --customize-hook='chroot "$1" apt-get install -y -q "/root/'"$(basename "$deb")"'"' \
  --customize-hook='chroot "$1" adduser --system --group --home /home/bbs bbs' \
  --customize-hook='mkdir -p "$1/home/bbs/board" && install -m 755 "$1/root/NODE1" "$1/home/bbs/board/NODE1"' \
  --customize-hook='chroot "$1" chown -R bbs:bbs /home/bbs' \
  --customize-hook='cp "$1/usr/share/doc/taviko/examples/taviko@.service" "$1/etc/systemd/system/"' \
  --customize-hook='chroot "$1" systemctl enable taviko@1' \
  bookworm "$work/root" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -30 "$work/mmdebstrap.log"; fail "mmdebstrap"; }

boot() {
  systemd-nspawn -D "$work/root" -b --register=no --keep-unit --machine="taviko-unit-$$" \
    >>"$work/boot.log" 2>&1 </dev/null &
  nspawn=$!
  leader=""
  for _ in $(seq 100); do
    leader=$(pgrep -P "$nspawn" | head -1)
    [ -n "$leader" ] && break
    sleep 0.2
  done
  [ -n "$leader" ] || { tail -20 "$work/boot.log"; fail "the container did not start"; }
  # Running, or degraded by a unit of the container's own that cannot start.
  timeout 120 nsenter -t "$leader" -a systemctl is-system-running --wait >/dev/null
}
pane() { in_root runuser -u bbs -- tmux -L taviko-1 capture-pane -p -t node 2>/dev/null; }
# Whether the pane shows the text. (Taken whole first: a grep -q that ends at
# the first match would end the writer with SIGPIPE, which pipefail takes for
# a failure.)
shows() {
  local shown
  shown=$(pane)
  [[ $shown == *"$1"* ]]
}
keys() { in_root runuser -u bbs -- tmux -L taviko-1 send-keys -t node "$@"; }
state() { in_root systemctl show -p "$1" --value taviko@1; }

boot
within 30 shows "Counting down" || fail "no countdown on node 1 after boot: $(pane)"
echo "after boot: node 1 counts down ($(state ActiveState))"

keys ' '
within 20 shows "Run # 1 complete" || fail "a forced run did not end: $(pane)"
in_root runuser -u bbs -- touch /home/bbs/crash
keys ' '
within 20 shows "Run # 2 complete" || fail "the crashing board's run did not end: $(pane)"
within 5 shows "Counting down" || fail "no countdown after the crash: $(pane)"
# The node's log says when each run began and ended.
log=/var/log/taviko/node1.log
for want in "Running 'NODE1'\.\.\." "Run # 1 complete\.\." "Run # 2 complete\.\."; do
  in_root grep -q -E "^[0-9-]+T[0-9:+-]+ $want" "$log" ||
    fail "the node's log has no line $want: $(in_root cat -v "$log")"
done
in_root rm -f /home/bbs/crash
echo "a board that crashes: its run ends and the countdown goes on"

in_root pkill -9 -x taviko || fail "no taviko to kill"
within 20 bash -c '[ "$(nsenter -t '"$leader"' -a systemctl show -p NRestarts --value taviko@1)" -ge 1 ]' ||
  fail "kill -9 of TAVIKO: the unit was not started again ($(state ActiveState) $(state Result))"
within 20 shows "Counting down" || fail "no countdown after the restart: $(pane)"
echo "kill -9 of TAVIKO: the unit is started again"

# An interpreter that cannot start: the first run is error 5's report, whose
# key the unit types; TAVIKO ends with 1, and the unit starts again.
in_root mkdir -p /etc/systemd/system/taviko@1.service.d
printf '[Service]\nEnvironment=COMSPEC=/nonexistent\n' |
  in_root tee /etc/systemd/system/taviko@1.service.d/error.conf >/dev/null
in_root systemctl daemon-reload
in_root systemctl restart taviko@1
within 20 shows "Counting down" || fail "no countdown with the bad interpreter: $(pane)"
keys ' '
within 30 bash -c '[ "$(nsenter -t '"$leader"' -a systemctl show -p NRestarts --value taviko@1)" -ge 1 ]' ||
  fail "an error report: the unit was not started again ($(state ActiveState) $(state Result))"
echo "an error report: the unit is started again"
in_root rm -r /etc/systemd/system/taviko@1.service.d
in_root systemctl daemon-reload
in_root systemctl restart taviko@1
within 20 shows "Counting down" || fail "no countdown after the error's restart: $(pane)"

keys Q
within 5 shows "Quit to DOS" || fail "Q: no question: $(pane)"
keys Y
within 20 bash -c '[ "$(nsenter -t '"$leader"' -a systemctl is-active taviko@1)" = inactive ]' ||
  fail "Q Y: the unit is $(state ActiveState)"
[ "$(state Result)" = success ] || fail "Q Y: Result=$(state Result)"
sleep 7
[ "$(state ActiveState)" = inactive ] || fail "Q Y: the unit was started again ($(state ActiveState))"
echo "Q Y: the unit is inactive, Result=success, and stays stopped"

in_root systemctl start taviko@1
stop
boot
within 30 shows "Counting down" || fail "no countdown on node 1 after a poweroff and a boot: $(pane)"
echo "a poweroff and a boot: node 1 counts down again"
echo "the example unit under a booted systemd: ok"
