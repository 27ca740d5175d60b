#!/bin/sh
# Runs scripts/setup with stand-ins for dpkg-query, apt-get, sudo and id first on the PATH, so its
# install branch runs on any machine, as root and as a normal user, and installs nothing for real.
# Usage: setup-installs.sh PATH-TO-SETUP
set -eu
setup=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/setup-test-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
stubs=$work/bin
mkdir "$stubs"

# Reports installed only the packages named in $INSTALLED; records every package asked about.
cat >"$stubs/dpkg-query" <<'STUB'
#!/bin/sh
for p; do :; done
echo "$p" >>"$LOG.asked"
case " $INSTALLED " in *" $p "*) printf 'install ok installed' ;; *) exit 1 ;; esac
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get uid=$(id -u) frontend=${DEBIAN_FRONTEND:-} $*" >>"$LOG"
STUB
# Runs the command as root would be: its id -u answers 0.
cat >"$stubs/sudo" <<'STUB'
#!/bin/sh
echo "sudo $*" >>"$LOG"
while [ "${1#-}" != "$1" ]; do shift; done
FAKE_UID=0 exec "$@"
STUB
# The user id is $FAKE_UID; the real id is asked for everything else.
cat >"$stubs/id" <<STUB
#!/bin/sh
if [ "\$*" = "-u" ] && [ -n "\${FAKE_UID:-}" ]; then echo "\$FAKE_UID"; else exec $(command -v id) "\$@"; fi
STUB
chmod +x "$stubs"/*

failures=0
fail() { echo "FAIL: $case_name: $*"; failures=$((failures + 1)); }

# run NAME FAKE_UID INSTALLED SETUP-ARGUMENTS...: runs setup, leaves its calls in $log.
run() {
  case_name=$1 fake_uid=$2 installed=$3
  shift 3
  log=$work/$case_name.log
  : >"$log"
  : >"$log.asked"
  status=0
  PATH="$stubs:$PATH" LOG=$log INSTALLED=$installed FAKE_UID=$fake_uid \
    "$setup" "$@" >"$work/$case_name.out" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    fail "exit $status: $(cat "$work/$case_name.out")"
  fi
}

# The packages asked about, but for those installed, in the order asked.
missing() {
  for p in $(cat "$log.asked"); do
    case " $1 " in *" $p "*) ;; *) printf ' %s' "$p" ;; esac
  done
}

# expect_install AS INSTALLED: one update and one install of what is missing, both run as root:
# straight (AS=root) or through sudo.
expect_install() {
  want=$(missing "$2")
  [ -n "$want" ] || fail "setup asked about no package"
  [ "$(wc -l <"$log.asked")" -ge 10 ] || fail "setup asked about only: $(cat "$log.asked")"
  if [ "$1" = root ]; then
    expected="apt-get uid=0 frontend=noninteractive update -qq
apt-get uid=0 frontend=noninteractive install -y -qq --no-install-recommends$want"
  else
    expected="sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
apt-get uid=0 frontend=noninteractive update -qq
sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends$want
apt-get uid=0 frontend=noninteractive install -y -qq --no-install-recommends$want"
  fi
  [ "$(cat "$log")" = "$expected" ] || fail "calls were:
$(cat "$log")
expected:
$expected"
}

run as-root 0 ""
expect_install root ""
run as-root-with-tests 0 "" --tests
expect_install root ""
grep -qx libgtest-dev "$log.asked" || fail "--tests did not ask for libgtest-dev"
grep -qx xvfb "$log.asked" || fail "--tests did not ask for the virtual display"
! grep -qx qt6-base-private-dev "$log.asked" || fail "asked for Qt's private headers"
run as-user 1000 ""
expect_install user ""
run as-user-some-installed 1000 "cmake qt6-base-dev fonts-dejavu-core" --tests
expect_install user "cmake qt6-base-dev fonts-dejavu-core"
# Without a stand-in id: the branch of the user the test really runs as.
run as-this-user "" ""
if [ "$(id -u)" -eq 0 ]; then expect_install root ""; else expect_install user ""; fi

# Everything installed: nothing is run.
run all-installed 1000 ""
everything=$(cat "$log.asked")
run all-installed 1000 "$(echo $everything)"
[ ! -s "$log" ] || fail "ran with every package installed: $(cat "$log")"

if [ "$failures" -ne 0 ]; then
  echo "$failures failed"
  exit 1
fi
echo "setup: every case passed"
