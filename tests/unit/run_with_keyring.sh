#!/usr/bin/env bash
# Runs a command on a private D-Bus session bus, in a fresh home and XDG directories.
#
#   run_with_keyring.sh CMD...                       a Secret Service (gnome-keyring) whose login
#                                                    keyring is created and unlocked beforehand
#   run_with_keyring.sh --no-secret-service CMD...   nobody owns org.freedesktop.secrets
#
# CMD sees QB_KEYRING_SANDBOX (the private folder) and QB_SECRET_SERVICE ("present" or "absent").
# The bus activates no services: the only Secret Service is the daemon started here, so nothing
# can prompt for a password. The command's exit status is the script's.
set -euo pipefail

with_secret_service=1
if [[ "${1:-}" == "--no-secret-service" ]]; then
  with_secret_service=0
  shift
fi
if [[ $# -eq 0 ]]; then
  echo "usage: $0 [--no-secret-service] CMD..." >&2
  exit 2
fi

for tool in dbus-run-session dbus-send; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 1; }
done
if ((with_secret_service)); then
  command -v gnome-keyring-daemon >/dev/null || { echo "$0: gnome-keyring-daemon is not installed" >&2; exit 1; }
fi

sandbox=$(mktemp -d "${TMPDIR:-/tmp}/qb-keyring.XXXXXX")
trap 'rm -rf "$sandbox"' EXIT
mkdir -p "$sandbox/home" "$sandbox/data" "$sandbox/config" "$sandbox/cache" "$sandbox/runtime"
chmod 0700 "$sandbox/runtime"

cat >"$sandbox/session.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF

# Runs inside the private session: starts the keyring when asked, then the command.
cat >"$sandbox/inside.sh" <<'EOF'
#!/usr/bin/env bash
set -uo pipefail
with_secret_service=$1
shift
secrets_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
if ((with_secret_service)); then
  printf 'test' | gnome-keyring-daemon --foreground --unlock --components=secrets \
    >"$QB_KEYRING_SANDBOX/keyring.log" 2>&1 &
  keyring_pid=$!
  trap 'kill "$keyring_pid" 2>/dev/null; wait "$keyring_pid" 2>/dev/null' EXIT
  for _ in $(seq 1 200); do
    secrets_owned && break
    kill -0 "$keyring_pid" 2>/dev/null || break
    sleep 0.05
  done
  if ! secrets_owned; then
    echo "gnome-keyring-daemon did not start:" >&2
    cat "$QB_KEYRING_SANDBOX/keyring.log" >&2
    exit 1
  fi
fi
"$@"
EOF
chmod +x "$sandbox/inside.sh"

export QB_KEYRING_SANDBOX="$sandbox"
if ((with_secret_service)); then export QB_SECRET_SERVICE=present; else export QB_SECRET_SERVICE=absent; fi
export HOME="$sandbox/home"
export XDG_DATA_HOME="$sandbox/data"
export XDG_CONFIG_HOME="$sandbox/config"
export XDG_CACHE_HOME="$sandbox/cache"
export XDG_RUNTIME_DIR="$sandbox/runtime"
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK

status=0
dbus-run-session --config-file="$sandbox/session.conf" -- "$sandbox/inside.sh" "$with_secret_service" "$@" || status=$?
exit "$status"
