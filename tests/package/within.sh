# Sourced by the package's tests. within SECONDS COMMAND...: runs the command
# every 0.2 s until it succeeds, for up to SECONDS; fails after that.
within() {
  local seconds=$1
  shift
  for _ in $(seq $((seconds * 5))); do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
