#!/usr/bin/env bash
# The example pod file docs/examples/taviko-node.yaml under podman kube play:
# an image imported from a Debian bookworm root with the package installed,
# the board's files in the volume the file names (here a folder of the
# test's). Through an attach (in a tmux pane, which types the keys): the
# node counts down and runs its board; Q Y ends the container with 0, which
# restartPolicy OnFailure leaves stopped; an error report, once its key is
# typed, ends it with 1, and the container is started again.
#   pod_test.sh DEB POD_FILE
set -uo pipefail
deb=$(realpath "$1")
podfile=$(realpath "$2")
skip() {
  echo "$*: the example pod file is not checked"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "not root (mmdebstrap needs it)"
for tool in mmdebstrap podman runc tmux; do
  command -v "$tool" >/dev/null || skip "$tool missing"
done
work=$(mktemp -d)
# podman with storage, state and settings of the test's own. What the
# machines the project is tested on need: the vfs driver, runc (crun does not
# take their mix of cgroup versions) and limits of open files and processes
# below their hard ones, which the runtime cannot raise.
cat >"$work/containers.conf" <<CONF
[containers]
default_ulimits = ["nofile=4096:4096", "nproc=4096:4096"]
CONF
export CONTAINERS_CONF="$work/containers.conf"
pod() {
  podman --root "$work/storage" --runroot "$work/run" --storage-driver vfs \
    --cgroup-manager cgroupfs --runtime runc "$@"
}
export TMUX_TMPDIR="$work"
trap 'tmux -L pod-test kill-server 2>/dev/null; pod kube down "$work/pod.yaml" >/dev/null 2>&1;
  pod rm -af >/dev/null 2>&1; rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*"
  pod logs taviko-node1-node 2>&1 | tail -c 2000 | cat -v
  exit 1
}
. "$(dirname "$0")/within.sh"

mmdebstrap --variant=apt --customize-hook="copy-in $deb /root" \
  --customize-hook='chroot "$1" apt-get install -y -q "/root/'"$(basename "$deb")"'"' \
  --customize-hook='rm "$1/root/'"$(basename "$deb")"'"' \
  bookworm "$work/root.tar" >"$work/mmdebstrap.log" 2>&1 ||
  { tail -30 "$work/mmdebstrap.log"; fail "mmdebstrap"; }
pod import -q "$work/root.tar" localhost/taviko-board:latest >/dev/null || fail "podman import"
mkdir "$work/board"
printf '#!/bin/sh\necho "board ran at $(date +%%T)"\n' >"$work/board/NODE1"
chmod +x "$work/board/NODE1"

# The pod file as it stands, its volume a folder of the test's; `extra` adds an
# environment entry.
play() {
  sed "s|path: /srv/taviko/node1|path: $work/board|" "$podfile" >"$work/pod.yaml"
  if [ -n "${1:-}" ]; then
    sed -i "s|^      env:$|      env:\n        - name: ${1%%=*}\n          value: ${1#*=}|" "$work/pod.yaml"
  fi
  pod kube play "$work/pod.yaml" >"$work/play.log" 2>&1 || { cat "$work/play.log"; fail "kube play"; }
  tmux -L pod-test kill-server 2>/dev/null
  tmux -L pod-test new-session -d -x 80 -y 25 \
    "podman --root $work/storage --runroot $work/run --storage-driver vfs --cgroup-manager cgroupfs --runtime runc attach taviko-node1-node"
}
# Whether the container's output so far holds the text. (Taken whole first:
# a grep -q that ends at the first match would end the writer with SIGPIPE,
# which pipefail takes for a failure.)
shows() {
  local output
  output=$(pod logs taviko-node1-node 2>&1)
  [[ $output == *"$1"* ]]
}
keys() { tmux -L pod-test send-keys "$@"; }
state() { pod inspect --format "$1" taviko-node1-node; }

play
within 30 shows "Counting down" || fail "no countdown in the pod"
keys ' '
within 20 shows "Run # 1 complete" || fail "a forced run did not end"
shows "board ran at" || fail "the board in the volume did not run"
echo "the pod: the node counts down and runs the board from its volume"
keys Q
sleep 0.5
keys Y
within 20 bash -c '[ "$(podman --root '"$work"'/storage --runroot '"$work"'/run --storage-driver vfs inspect --format "{{.State.Status}}" taviko-node1-node)" = exited ]' ||
  fail "Q Y: the container is $(state '{{.State.Status}}')"
[ "$(state '{{.State.ExitCode}}')" = 0 ] || fail "Q Y: exit status $(state '{{.State.ExitCode}}')"
sleep 3
[ "$(state '{{.State.Status}}')" = exited ] && [ "$(state '{{.RestartCount}}')" = 0 ] ||
  fail "Q Y: the container was started again"
echo "Q Y: exit status 0, and the container stays stopped"
pod kube down "$work/pod.yaml" >/dev/null 2>&1

play COMSPEC=/nonexistent
within 30 shows "Counting down" || fail "no countdown in the pod with the bad interpreter"
keys ' '
within 20 shows "Hit any key" || fail "no error report"
sleep 0.5
keys x
within 30 bash -c '[ "$(podman --root '"$work"'/storage --runroot '"$work"'/run --storage-driver vfs inspect --format "{{.RestartCount}}" taviko-node1-node)" -ge 1 ]' ||
  fail "an error report: the container was not started again ($(state '{{.State.Status}} {{.State.ExitCode}}'))"
echo "an error report: the container ends with a failure and is started again"
echo "the example pod file: ok"
