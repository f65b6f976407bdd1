#!/usr/bin/env bash
# Runs the Secret Service tests of the secret store against a private gnome-keyring on a private
# session bus, so no desktop keyring is ever touched. Exits 77 (skipped) when the tools are missing
# or the private keyring does not unlock.
set -u
tests=$1

if [ "${TARQ_KEYRING_SESSION:-}" != 1 ]; then
  for tool in dbus-run-session gnome-keyring-daemon gdbus; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed"
      exit 77
    fi
  done
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  # Set before the bus starts: a keyring the bus starts on its own must get the private home too.
  export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
  # No display: a locked keyring's unlock prompt must fail at once, not wait for a person.
  unset XDG_RUNTIME_DIR DISPLAY WAYLAND_DISPLAY
  export TARQ_KEYRING_SESSION=1
  dbus-run-session -- bash "$0" "$@"
  exit $?
fi

export TARQ_TEST_KEYRING_PASSWORD=tarq-test
if ! printf '%s' "$TARQ_TEST_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; then
  echo "skipped: the private keyring did not unlock"
  exit 77
fi
# The daemon takes its bus name a moment later; a test that asked before would have the bus start
# a second keyring, one that nobody unlocked.
owned=
for _ in $(seq 100); do
  if [ "$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null)" = "(true,)" ]; then
    owned=1
    break
  fi
  sleep 0.1
done
if [ -z "$owned" ]; then
  echo "skipped: the private keyring never took its bus name"
  exit 77
fi
TARQ_TEST_SECRET_SERVICE=1 "$tests" --gtest_filter='SecretServiceStore.*'
