#!/usr/bin/env bash
# Shows the main job of Veltrane on this machine, from a fresh clone:
# installs the packages the build needs, builds the programs (Release, no
# tests), starts veltrane-server on loopback with its state in a temporary
# folder, makes a sample tree, uploads it with DornavellCopy over TCP and
# again over UDP, lists it on the server, downloads it back, compares it
# byte for byte, prints each transfer's speed and stops the server.
#
# Run as root, the demonstration runs in a network namespace of its own,
# so the fixed ports 30303 and 30304 meet nothing else on the machine;
# otherwise it uses the machine's loopback, and those ports must be free.
#
# Settings (environment): JOBS (parallel compile jobs, default: all cores),
# DEMO_LARGE_MIB (size of each of the three large files, default 64),
# DEMO_BUILD (build folder, default build-demo).
set -Eeuo pipefail
self="$(realpath "$0")"
cd "$(dirname "${self}")/.."

step="starting"
failed() {
    echo >&2
    echo "demo.sh: FAILED while ${step}" >&2
}
trap failed ERR
begin() {
    step="$1"
    echo
    echo "== ${step}"
}

build="${DEMO_BUILD:-build-demo}"
large_mib="${DEMO_LARGE_MIB:-64}"

# ---- the demonstration itself, given the two programs ----
demonstrate() {
    local client="$1" server="$2"
    # Global, for the clean-up at exit.
    server_pid=""
    work="$(mktemp -d "${TMPDIR:-/tmp}/veltrane-demo.XXXXXX")"
    stop_server() {
        if [ -n "${server_pid}" ] && kill -0 "${server_pid}" 2> /dev/null; then
            kill -TERM "${server_pid}" 2> /dev/null || true
            wait "${server_pid}" 2> /dev/null || true
        fi
        server_pid=""
    }
    cleanup() {
        stop_server
        rm -rf "${work}"
    }
    trap cleanup EXIT

    # The programs keep their application data (identifiers, pinned server
    # certificates) in the temporary folder, not in the user's home.
    export XDG_DATA_HOME="${work}/user-data"
    export VELTRANE_MACHINE_DATA_DIR="${work}/machine-data"

    begin "starting veltrane-server on 127.0.0.1"
    (umask 077 && printf 'demo-password\n' > "${work}/password")
    "${server}" init "${work}/state" --admin demo --password-file "${work}/password"
    "${server}" run "${work}/state" --listen 127.0.0.1 > "${work}/server.out" 2>&1 &
    server_pid=$!
    local remote="demo@127.0.0.1"
    local login=(--nobanner --passwordFile "${work}/password")
    local ready=""
    for _ in $(seq 1 100); do
        if ! kill -0 "${server_pid}" 2> /dev/null; then
            cat "${work}/server.out" >&2
            false
        fi
        if "${client}" "${login[@]}" --capacity "${remote}:/Files" > "${work}/capacity.out" 2>&1; then
            ready=yes
            break
        fi
        sleep 0.2
    done
    [ -n "${ready}" ] || { cat "${work}/capacity.out" "${work}/server.out" >&2; false; }
    grep -v '^Pinned the certificate' "${work}/capacity.out"

    begin "making the sample tree"
    local sample="${work}/sample"
    mkdir -p "${sample}/large" "${sample}/small" "${sample}/nested/empty/folder"
    for i in 1 2 3; do
        head -c "$((large_mib * 1024 * 1024 + i * 4099))" /dev/urandom > "${sample}/large/file ${i}.bin"
    done
    for i in $(seq 1 300); do
        head -c "$((i * 37 + 1))" /dev/urandom > "${sample}/small/note-${i}.txt"
    done
    local bytes files
    bytes=$(find "${sample}" -type f -printf '%s\n' | awk '{ total += $1 } END { print total }')
    files=$(find "${sample}" -type f | wc -l)
    echo "${files} files, ${bytes} bytes, and an empty nested folder"

    # Runs one transfer with its progress lines, then prints its speed over
    # the whole run (login included).
    transfer() {
        local label="$1"
        shift
        local start end
        start=$(date +%s%N)
        "${client}" "${login[@]}" "$@"
        end=$(date +%s%N)
        awk -v label="${label}" -v bytes="${bytes}" -v ns="$((end - start))" 'BEGIN {
            seconds = ns / 1e9
            printf "%s: %.1f MiB in %.2f s, %.1f MiB/s\n", label, bytes / 1048576, seconds, bytes / 1048576 / seconds
        }'
    }

    begin "uploading over TCP"
    transfer "Upload over TCP" --tcp --recursive "${sample}" "${remote}:/Files/over-tcp"

    begin "uploading over UDP"
    transfer "Upload over UDP" --udp --recursive "${sample}" "${remote}:/Files/over-udp"

    begin "listing the upload on the server"
    "${client}" "${login[@]}" --list "${remote}:/Files/over-udp/sample"
    "${client}" "${login[@]}" --list "${remote}:/Files/over-udp/sample/nested/empty"

    begin "downloading it back"
    transfer "Download over TCP" --tcp --recursive "${remote}:/Files/over-udp/sample" "${work}/back"

    begin "comparing the download with the original byte for byte"
    diff -r "${sample}" "${work}/back/sample"
    echo "identical: ${files} files and every folder"

    begin "stopping the server"
    kill -TERM "${server_pid}"
    local status=0
    wait "${server_pid}" || status=$?
    server_pid=""
    [ "${status}" -eq 0 ] || { echo "veltrane-server exited with ${status}" >&2; cat "${work}/server.out" >&2; false; }
    echo "stopped"

    echo
    echo "== the demonstration passed"
}

if [ "${1:-}" = "--demonstrate" ]; then
    # Inside the network namespace: only loopback, and it starts down.
    step="bringing up loopback in the demo's network namespace"
    ip link set lo up
    demonstrate "$2" "$3"
    exit 0
fi

begin "installing the packages the build needs"
scripts/install-deps.sh

begin "building DornavellCopy and veltrane-server (Release, no tests)"
launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
fi
cmake -S . -B "${build}" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g1 -DNDEBUG" \
    -DVELTRANE_TESTS=OFF -DVELTRANE_BENCHMARKS=OFF "${launcher[@]}" > /dev/null
cmake --build "${build}" -j "${JOBS:-$(nproc)}" --target DornavellCopy veltrane-server
client="$(realpath "${build}/apps/transfer-client/DornavellCopy")"
server="$(realpath "${build}/apps/server-host/veltrane-server")"

if [ "$(id -u)" -eq 0 ] && unshare --net true 2> /dev/null; then
    step="running the demonstration in a network namespace of its own"
    trap - ERR
    unshare --net -- "${self}" --demonstrate "${client}" "${server}"
else
    demonstrate "${client}" "${server}"
fi
