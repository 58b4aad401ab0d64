#!/usr/bin/env bash
# Installs what the end-to-end benchmark needs besides the project's own build
# dependencies (scripts/install-deps.sh): the peer tools it compares against
# and the means to measure them. Debian 12, as root. Not needed by CI.
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
  echo "install-bench-deps.sh: run as root" >&2
  exit 1
fi
packages=(openssh-server openssh-client rsync python3 time iproute2 kmod gcc linux-perf strace tcpdump)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-bench-deps.sh: everything is installed"
  exit 0
fi
# The benchmark starts its own sshd and rsync daemon on spare ports; keep the
# packages from starting system-wide services on ports 22 and 873.
added_policy=
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' >/usr/sbin/policy-rc.d
  chmod 755 /usr/sbin/policy-rc.d
  added_policy=1
fi
trap '[ -n "$added_policy" ] && rm -f /usr/sbin/policy-rc.d' EXIT
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
