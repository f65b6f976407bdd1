#!/usr/bin/env bash
# Which mirror scripts/debian-mirror reads from apt sources written here, one case per folder.
set -u
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME WANT: runs the script on $work/NAME with the codename bookworm; WANT "" means none.
expect() {
  local got rc
  got=$(bash "$script" "$work/$1" bookworm)
  rc=$?
  if [ -z "$2" ] && [ $rc -ne 1 ]; then
    echo "FAIL $1: wanted no mirror (exit 1), got \"$got\" (exit $rc)"
    failures=$((failures + 1))
  elif [ -n "$2" ] && [ "$got" != "$2" ]; then
    echo "FAIL $1: wanted \"$2\", got \"$got\" (exit $rc)"
    failures=$((failures + 1))
  else
    echo "ok $1"
  fi
}

# The stanza shapes of a stock Debian 12 image, behind a disabled one and the security archive.
mkdir -p "$work/deb822/sources.list.d"
cat > "$work/deb822/sources.list.d/debian.sources" <<'SRC'
# Written by the installer
Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main

types: deb deb-src
# a comment inside the stanza
uris: cdrom:/media/
 https://mirror.example/debian/
suites: bookworm
  bookworm-updates
components: contrib
 main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
expect deb822 https://mirror.example/debian

# One-line entries with options, after lines that must be passed over.
mkdir -p "$work/oneline"
cat > "$work/oneline/sources.list" <<'SRC'
# deb http://commented.example/debian bookworm main
deb cdrom:[Debian GNU/Linux 12]/ bookworm main
deb http://security.example/debian-security bookworm-security main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://one.example/debian/ bookworm main
deb http://two.example/debian bookworm main
SRC
expect oneline http://one.example/debian

# sources.list comes before the folder; in the folder, names in order.
mkdir -p "$work/order/sources.list.d"
echo "deb http://first.example/debian stable main" > "$work/order/sources.list"
printf 'Types: deb\nURIs: http://second.example/debian\nSuites: bookworm\nComponents: main\n' > "$work/order/sources.list.d/a.sources"
expect order http://first.example/debian
rm "$work/order/sources.list"
echo "deb http://third.example/debian bookworm main" > "$work/order/sources.list.d/b.list"
expect order http://second.example/debian

# Other vendors' repositories first, some naming a Debian codename as their suite: only the entry
# of the Debian archive (a Debian suite and the component "main") is the mirror.
mkdir -p "$work/vendor-first/sources.list.d"
cat > "$work/vendor-first/sources.list.d/a-docker.list" <<'SRC'
deb [arch=amd64] https://download.docker.example/linux/debian bookworm stable
deb https://deb.nodesource.example/node_20.x nodistro main
SRC
cat > "$work/vendor-first/sources.list.d/b-vendor.sources" <<'SRC'
Types: deb
URIs: https://apt.vendor.example/repo
Suites: bookworm
Components: non-free-firmware stable

Types: deb
URIs: https://off.example/debian
Suites: trixie
Components: main
Enabled: no
SRC
cat > "$work/vendor-first/sources.list.d/c-debian.sources" <<'SRC'
Types: deb
URIs: http://deb.example/debian
Suites: trixie trixie-updates
Components: main
SRC
expect vendor-first http://deb.example/debian

# Only other vendors' archives, and files apt does not read: no mirror.
mkdir -p "$work/vendors/sources.list.d"
echo "deb https://packages.example.com/apt cloud-sdk-bookworm main" > "$work/vendors/sources.list.d/cloud.list"
printf 'Types: deb\nURIs: https://node.example/node_20.x\nSuites: nodistro\n' > "$work/vendors/sources.list.d/node.sources"
echo "deb http://off.example/debian bookworm main" > "$work/vendors/sources.list.d/old.list.disabled"
expect vendors ""
expect missing ""

[ $failures -eq 0 ]
