#!/bin/sh
# Runs a command in a network namespace of its own (nothing in it but a loopback that is down),
# with its sockets, connections and opened files traced. Fails when the command fails or when the
# trace shows a host name looked up or an internet socket; with --connects ADDRESS:PORT, internet
# connections are expected, each to ADDRESS:PORT and at least one. With --listener PROGRAM
# (the tests' port_listener) the loopback is up instead, PROGRAM listens on its port 3050 and runs
# the command, which reads every connection from its record; nothing is traced then. Exit 77
# (skipped) where no namespace can be made.
# Usage: offline.sh [--connects ADDRESS:PORT | --listener PROGRAM] COMMAND [ARGUMENT...]
set -eu
connects="" listener=""
case "${1:-}" in
  --connects) connects=$2; shift 2 ;;
  --listener) listener=$2; shift 2 ;;
esac
# As root a network namespace alone; otherwise inside a user namespace of the user's own.
if unshare -n true 2>/dev/null; then
  namespace="unshare -n"
elif unshare -rn true 2>/dev/null; then
  namespace="unshare -rn"
else
  echo "skipped: cannot make a network namespace here (needs root or user namespaces)"
  exit 77
fi
[ -z "$listener" ] || exec $namespace "$listener" 3050 "$@"
command -v strace >/dev/null || { echo "strace is missing (scripts/setup --tests installs it)"; exit 1; }

trace=$(mktemp "${TMPDIR:-/tmp}/offline-trace-XXXXXX")
trap 'rm -f "$trace"' EXIT INT TERM
status=0
$namespace strace -f -qq -o "$trace" -e trace=socket,connect,open,openat -e signal=none "$@" ||
  status=$?
[ "$status" -eq 0 ] || { echo "FAIL: the command ended with $status"; exit 1; }

failed=0
lookups=$(grep -E '"/etc/(hosts|resolv\.conf|host\.conf)"|resolve/io\.systemd' "$trace" || true)
if [ -n "$lookups" ]; then
  echo "FAIL: a host name was looked up:"
  echo "$lookups"
  failed=1
fi
if [ -z "$connects" ]; then
  sockets=$(grep -E 'socket\(AF_INET6?,' "$trace" || true)
  if [ -n "$sockets" ]; then
    echo "FAIL: internet sockets were opened:"
    echo "$sockets"
    failed=1
  fi
else
  address=${connects%:*} port=${connects##*:}
  expected="sin_port=htons($port), sin_addr=inet_addr(\"$address\")"
  inet=$(grep -E 'connect\([0-9]+, \{sa_family=AF_INET6?,' "$trace" || true)
  others=$(printf '%s\n' "$inet" | grep -vF "$expected" | grep . || true)
  if [ -z "$inet" ]; then
    echo "FAIL: no connection to $connects was attempted"
    failed=1
  elif [ -n "$others" ]; then
    echo "FAIL: connections elsewhere than $connects:"
    echo "$others"
    failed=1
  fi
fi
[ "$failed" -eq 0 ] || exit 1
echo "offline: no look-up${connects:+, connections only to $connects}"
