#!/usr/bin/env python3
"""End-to-end transfer benchmark: DornavellCopy against scp, sftp and rsync.

Uploads and downloads one generated tree with every tool, in network
namespaces made here (loopback, then links emulated by wan-emu), and prints
one table; then kills the client or the server at random points of
transfers and counts the trees that arrive intact all the same. Needs root.
See bench/README.md.
"""

import argparse
import json
import os
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache folder next to the scripts

from e2e_support import *  # noqa: F401,F403 (the shared helpers and constants)
import fault_runs

sys.path.insert(0, os.path.join(HERE, "..", "udt"))
import wire_summary  # noqa: E402 (the transport's packet reader)

# ---------------------------------------------------------------- the tools

class Setup:
    """Keys, configuration files and paths shared by every run."""

    def __init__(self, args):
        self.work = args.work
        self.store = os.path.join(self.work, "store")  # the Veltrane server's storage folder
        self.data = os.path.join(self.store, "data")  # a folder per tree size, each holding "tree"
        self.recv = os.path.join(self.store, "recv")  # the receiving file system
        self.up_dir = os.path.join(self.recv, "up")
        self.down_dir = os.path.join(self.recv, "down")
        self.etc = os.path.join(self.work, "etc")
        self.results = os.path.join(self.work, "runs")
        self.client = args.client
        self.server = args.server
        self.builds = args.builds  # label -> (client, server) of another build's programs
        for d in (self.data, self.etc, self.results):
            os.makedirs(d, exist_ok=True)
        self.helper = os.path.join(self.etc, "measured")
        run(["cc", "-O2", "-Wall", "-o", self.helper, os.path.join(HERE, "measured.c")])
        self._ssh_keys()
        self._rsyncd_config()
        self.password_file = os.path.join(self.etc, "veltrane-password")
        write_password_file(self.password_file)
        self.veltrane_state = None
        self.veltrane_env = None

    def _ssh_keys(self):
        """Throw-away host and user keys, made for this run."""
        self.host_key = os.path.join(self.etc, "ssh_host_ed25519_key")
        self.user_key = os.path.join(self.etc, "id_ed25519")
        for key in (self.host_key, self.user_key):
            for path in (key, key + ".pub"):
                if os.path.exists(path):
                    os.remove(path)
            run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key])
        host_public = open(self.host_key + ".pub").read().split()[:2]
        self.known_hosts = os.path.join(self.etc, "known_hosts")
        with open(self.known_hosts, "w") as f:
            for address in ("127.0.0.1", WAN_SERVER):
                f.write("[%s]:%d %s\n" % (address, SSH_PORT, " ".join(host_public)))
        self.authorized_keys = os.path.join(self.etc, "authorized_keys")
        shutil.copy(self.user_key + ".pub", self.authorized_keys)
        self.sshd_config = os.path.join(self.etc, "sshd_config")
        with open(self.sshd_config, "w") as f:
            f.write("\n".join([
                "Port %d" % SSH_PORT,
                "HostKey " + self.host_key,
                "AuthorizedKeysFile " + self.authorized_keys,
                "PermitRootLogin prohibit-password",
                "PasswordAuthentication no",
                "KbdInteractiveAuthentication no",
                "UsePAM no",
                "StrictModes no",
                "PidFile none",
                "PrintMotd no",
                "LogLevel ERROR",
                "Subsystem sftp /usr/lib/openssh/sftp-server",
                ""]))
        os.makedirs("/run/sshd", exist_ok=True)

    def clean_login_shell(self, argv):
        """The command in a mount namespace of its own where the login user's
        .bashrc is empty: bash reads it for every ssh command, and a start-up
        file that sets up a development environment (pyenv on this machine:
        2 s a session) would be timed as the tool's own cost."""
        bashrc = os.path.join(os.path.expanduser("~root"), ".bashrc")
        if not os.path.exists(bashrc):
            return argv
        empty = os.path.join(self.etc, "empty-bashrc")
        open(empty, "w").close()
        return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount --bind "$0" "$1" && shift && exec "$@"', empty, bashrc] + argv

    def ssh_options(self):
        return ["-F", "/dev/null", "-i", self.user_key, "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes",
                "-o", "UserKnownHostsFile=" + self.known_hosts, "-o", "StrictHostKeyChecking=yes",
                "-o", "LogLevel=ERROR"]

    def _rsyncd_config(self):
        self.rsyncd_config = os.path.join(self.etc, "rsyncd.conf")
        with open(self.rsyncd_config, "w") as f:
            f.write("\n".join([
                "use chroot = no",
                "log file = " + os.path.join(self.etc, "rsyncd.log"),
                "[up]",
                "  path = " + self.up_dir,
                "  read only = no",
                "  uid = root",
                "  gid = root",
                "[down]",
                "  path = " + self.data,
                "  read only = yes",
                "  uid = root",
                "  gid = root",
                ""]))

    def init_veltrane(self):
        self.veltrane_state, self.veltrane_env = init_veltrane(self.server, os.path.join(self.work, "veltrane"),
                                                               self.store, self.password_file)

    def start_server(self, kind, place, result_file):
        ns = place.server_ns
        if kind == "sshd":
            argv = self.clean_login_shell(["/usr/sbin/sshd", "-D", "-e", "-f", self.sshd_config, "-o",
                                           "ListenAddress=" + place.server_address])
            ports = [SSH_PORT]
        elif kind == "rsyncd":
            argv = ["rsync", "--daemon", "--no-detach", "--config=" + self.rsyncd_config,
                    "--port=%d" % RSYNC_PORT, "--address=" + place.server_address]
            ports = [RSYNC_PORT]
        else:
            argv = [self.builds[kind][1] if kind in self.builds else self.server, "run", self.veltrane_state]
            ports = [CONTROL_PORT, DATA_PORT]
        # The child keeps its own copy of the log's descriptor.
        with open(result_file + ".log", "w") as log:
            server = Measured(self.helper, result_file, in_ns(ns, argv), stdout=subprocess.DEVNULL, stderr=log,
                              env=self.veltrane_env)
        try:
            for port in ports:
                wait_listening(ns, port)
        except RuntimeError:
            server.stop()
            raise RuntimeError("%s did not start; see %s.log" % (kind, result_file))
        return server

    def client_command(self, tool, place, direction, tree_root):
        """The client's command line, and where the received tree lands."""
        address = place.server_address
        source = os.path.join(tree_root, "tree")
        remote_tree = "/" + os.path.relpath(source, self.store)  # within the share "Files"
        if direction == "up":
            received = os.path.join(self.up_dir, "tree")
        else:
            received = os.path.join(self.down_dir, "tree")
        ssh = self.ssh_options()
        if kind(tool) in OURS:
            _, _, label = tool.partition("@")
            client = self.builds[label][0] if label else self.client
            common = [client, "--nobanner", "--passwordFile", self.password_file,
                      "--udp" if kind(tool) == "veltrane-udp" else "--tcp", "-r"]
            if direction == "up":
                return common + [source, "%s@%s:/Files/recv/up" % (ADMIN, address)], received
            return common + ["%s@%s:/Files%s" % (ADMIN, address, remote_tree), self.down_dir], received
        if tool == "scp":
            common = ["scp"] + ssh + ["-q", "-r", "-P", str(SSH_PORT)]
            if direction == "up":
                return common + [source, "root@%s:%s/" % (address, self.up_dir)], received
            return common + ["root@%s:%s" % (address, source), self.down_dir + "/"], received
        if tool == "sftp":
            batch = os.path.join(self.etc, "sftp-%s.batch" % direction)
            with open(batch, "w") as f:
                if direction == "up":
                    f.write("put -r %s %s\n" % (shlex.quote(source), shlex.quote(received)))
                else:
                    f.write("get -r %s %s\n" % (shlex.quote(source), shlex.quote(received)))
            return ["sftp"] + ssh + ["-q", "-P", str(SSH_PORT), "-b", batch, "root@" + address], received
        if tool == "rsyncd":
            common = ["rsync", "-a", "--whole-file"]
            if direction == "up":
                return common + [source, "rsync://%s:%d/up/" % (address, RSYNC_PORT)], received
            return common + ["rsync://%s:%d/down/%s/tree" % (address, RSYNC_PORT, os.path.basename(tree_root)),
                             self.down_dir + "/"], received
        if tool == "rsync-ssh":
            common = ["rsync", "-a", "--whole-file", "-e", " ".join(["ssh"] + ssh + ["-p", str(SSH_PORT)])]
            if direction == "up":
                return common + [source, "root@%s:%s/" % (address, self.up_dir)], received
            return common + ["root@%s:%s" % (address, source), self.down_dir + "/"], received
        raise ValueError(tool)

    def clear_received(self):
        for d in (self.up_dir, self.down_dir):
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)


# --------------------------------------------------------------- one run

def socket_overflows(ns):
    """Datagrams the kernel dropped for a full socket receive buffer in the
    namespace so far (RcvbufErrors)."""
    lines = [l.split() for l in run(in_ns(ns, ["cat", "/proc/net/snmp"]), stdout=subprocess.PIPE,
                                     text=True).stdout.splitlines() if l.startswith("Udp:")]
    return int(lines[1][lines[0].index("RcvbufErrors")])


class DataCapture:
    """The UDP channel's datagrams as the sending side puts them on an
    emulated link (tcpdump, headers only), to count the data packets sent
    more than once."""

    def __init__(self, place, direction, path):
        self.path = path
        self.sender = place.client_address if direction == "up" else place.server_address
        ns, device = (place.client_ns, place.client_device) if direction == "up" else (
            place.server_ns, place.server_device)
        self.receiver_ns = place.server_ns if direction == "up" else place.client_ns
        self.overflows = socket_overflows(self.receiver_ns)
        self.process = subprocess.Popen(in_ns(ns, ["tcpdump", "-i", device, "-s", "64", "-B", "32768", "-U",
                                                   "-w", path, "udp"]),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # tcpdump says so on its error output once it captures.
        self.process.stderr.readline()

    def stop(self):
        """(data packets sent, of them sent again, datagrams the receiving
        socket dropped for want of buffer)."""
        time.sleep(0.2)  # the last packets reach the capture
        self.process.send_signal(signal.SIGINT)
        self.process.wait(30)
        overflows = socket_overflows(self.receiver_ns) - self.overflows
        sender = bytes(int(b) for b in self.sender.split("."))
        seen, sent, again = set(), 0, 0
        for source, _, length, payload in wire_summary.datagrams(self.path):
            if source[0] != sender or length < 16 or len(payload) < 4 or payload[0] & 0x80:
                continue
            sequence = int.from_bytes(payload[:4], "big")
            sent += 1
            if sequence in seen:
                again += 1
            seen.add(sequence)
        os.remove(self.path)
        return sent, again, overflows


def one_run(setup, place, tool, direction, tree_root, label, time_limit, before_start=None):
    """One timed run of the tree; before_start, when given, is called just
    before the client starts (after the server has)."""
    setup.clear_received()
    cold = drop_caches()
    base = os.path.join(setup.results, label)
    _, _, label = tool.partition("@")
    server = setup.start_server(label or TOOLS[kind(tool)][0], place, base + ".server")
    argv, received = setup.client_command(tool, place, direction, tree_root)
    capture = DataCapture(place, direction, base + ".pcap") if kind(tool) == "veltrane-udp" and isinstance(
        place, Wan) else None
    if before_start:
        before_start()
    with open(base + ".client.log", "w") as client_log:
        start = time.monotonic()
        client = Measured(setup.helper, base + ".client", in_ns(place.client_ns, argv), stdout=client_log,
                          stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=setup.veltrane_env)
    try:
        client_usage = client.wait(time_limit)
        run(["sync", "-f", setup.recv])
        wall = time.monotonic() - start
    except subprocess.TimeoutExpired:
        client.process.kill()
        client.process.wait()
        server.stop()
        if capture:
            capture.stop()
        return {"error": "no end within %d s" % time_limit}
    server_usage = server.stop()
    packets = capture.stop() if capture else None
    if client_usage["status"] != 0:
        return {"error": "client exit status %d, see %s.client.log" % (client_usage["status"], base)}
    difference = compare_trees(os.path.join(tree_root, "tree"), received)
    result = {"wall": wall, "client_cpu": client_usage["cpu"], "server_cpu": server_usage["cpu"],
              "client_rss_kib": client_usage["rss_kib"], "server_rss_kib": server_usage["rss_kib"],
              "identical": difference is None, "difference": difference, "cold": cold,
              "load": os.getloadavg()[0]}
    if packets:
        result.update({"data_sent": packets[0], "data_sent_again": packets[1], "socket_overflows": packets[2]})
    return result


# ----------------------------------------------------------------- the table

def summarize(results):
    """One row per network, direction, congestion control and tool."""
    rows = {}
    for r in results:
        key = (r["network"], r["direction"], r["cc"], r["tool"])
        rows.setdefault(key, []).append(r)
    summary = []
    for key, runs in rows.items():
        good = [r for r in runs if "wall" in r]
        row = {"key": key, "size": runs[0]["bytes"], "runs": len(runs), "errors": len(runs) - len(good),
               "identical": sum(1 for r in good if r["identical"])}
        if good:
            walls = sorted(r["wall"] for r in good)
            sent = sum(r.get("data_sent", 0) for r in good)
            if sent:
                row["sent_again"] = sum(r.get("data_sent_again", 0) for r in good) / sent
                row["overflows"] = sum(r.get("socket_overflows", 0) for r in good) / sent
            speeds = [r["bytes"] / w / 1e6 for r, w in ((r, r["wall"]) for r in good)]
            gib = runs[0]["bytes"] / GiB
            row.update({
                "wall": (walls[0], statistics.median(walls), percentile(walls, 90), walls[-1]),
                "speed": (min(speeds), statistics.median(speeds), max(speeds)),
                "client_cpu": statistics.median(r["client_cpu"] for r in good) / gib,
                "server_cpu": statistics.median(r["server_cpu"] for r in good) / gib,
                "client_rss": max(r["client_rss_kib"] for r in good) / 1024,
                "server_rss": max(r["server_rss_kib"] for r in good) / 1024,
            })
        summary.append(row)
    # The fastest peer of each network and direction, by median MB/s over
    # both congestion controls.
    fastest = {}
    for row in summary:
        network, direction, _, tool = row["key"]
        if kind(tool) not in OURS and "speed" in row:
            best = fastest.get((network, direction))
            if best is None or row["speed"][1] > best["speed"][1]:
                fastest[(network, direction)] = row
    order = {n: i for i, n in enumerate(["loopback", "wan-a", "wan-b", "wan-c"])}
    tools = list(TOOLS)
    summary.sort(key=lambda row: (order.get(row["key"][0], 9), row["key"][1] != "up", row["key"][2],
                                  tools.index(kind(row["key"][3])), row["key"][3]))
    return summary, fastest


def print_table(results, out=sys.stdout):
    summary, fastest = summarize(results)
    out.write("| network | direction | TCP | tool | tree | wall s min / p50 / p90 / max | MB/s median | "
              "to fastest peer | client CPU s/GiB | server CPU s/GiB | client peak RSS MiB | "
              "server peak RSS MiB | data sent twice (dropped by the receiving socket) | identical |\n")
    out.write("|" + "---|" * 14 + "\n")
    for row in summary:
        network, direction, cc, tool = row["key"]
        cc_text = "-" if not TOOLS[kind(tool)][1] else cc
        prefix = "| %s | %s | %s | %s | %s |" % (NETWORK_TITLES.get(network, network), direction, cc_text, tool,
                                                 format_size(row["size"]))
        if "wall" not in row:
            out.write(prefix + " failed (%d of %d runs) | | | | | | | | |\n" % (row["errors"], row["runs"]))
            continue
        best = fastest.get((network, direction))
        ratio = "%.2f" % (row["speed"][1] / best["speed"][1]) if best else "-"
        if best is row:
            ratio = "1.00 (fastest)"
        failed = " (%d failed)" % row["errors"] if row["errors"] else ""
        again = "%.1f %% (%.1f %%)" % (100 * row["sent_again"], 100 * row["overflows"]) if "sent_again" in row else "-"
        out.write(prefix + " %.1f / %.1f / %.1f / %.1f | %.1f | %s | %.2f | %.2f | %.0f | %.0f | %s | %d/%d%s |\n" % (
            row["wall"][0], row["wall"][1], row["wall"][2], row["wall"][3], row["speed"][1], ratio,
            row["client_cpu"], row["server_cpu"], row["client_rss"], row["server_rss"], again, row["identical"],
            row["runs"], failed))


# -------------------------------------------------------------------- main

# Tree sizes: "network", "network/cc", "network/tool" or "network/cc/tool",
# the most specific one applying. The emulated links get smaller trees, and
# smaller still for the tools that take one round trip or more per file
# (scp and sftp: about half a second per file at 100 ms) or that collapse
# under loss (TCP CUBIC at 1 %: about 1.4 Mbit/s).
DEFAULT_SIZES = {
    "loopback": "4G", "loopback/scp": "256M", "loopback/sftp": "256M", "loopback/rsync-ssh": "1G",
    "wan-a": "32M", "wan-a/cubic": "2M", "wan-a/scp": "2M", "wan-a/sftp": "2M",
    "wan-b": "256M", "wan-b/scp": "4M", "wan-b/sftp": "4M",
    "wan-c": "64M", "wan-c/cubic": "32M", "wan-c/scp": "8M", "wan-c/sftp": "8M",
}


def sizes_from(args):
    sizes = dict(DEFAULT_SIZES)
    sizes["loopback"] = args.size
    for item in args.tree_size:
        name, _, value = item.partition("=")
        sizes[name] = value
    return {k: parse_size(v) for k, v in sizes.items()}


def size_for(sizes, network, cc, tool):
    if not TOOLS[kind(tool)][1]:
        cc = "-"  # the UDP channel's tree does not follow TCP's congestion control
    tool = kind(tool)
    for key in ("%s/%s/%s" % (network, cc, tool), "%s/%s" % (network, tool), "%s/%s" % (network, cc)):
        if key in sizes:
            return sizes[key]
    return sizes[network]


def terminate(signal_number, frame):
    # Through the clean-up of main: namespaces, links and the file system.
    raise KeyboardInterrupt


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", default="4G", help="tree size on loopback (default 4G)")
    parser.add_argument("--tree-size", action="append", default=[], metavar="KEY=SIZE",
                        help="tree size of a network, network/cc, network/tool or network/cc/tool "
                             "(wan-a/cubic=2M); defaults: " +
                             ", ".join("%s=%s" % kv for kv in DEFAULT_SIZES.items() if kv[0] != "loopback"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--networks", default="loopback,wan-a,wan-b,wan-c")
    parser.add_argument("--cc", default="cubic,bbr", help="TCP congestion controls of the TCP tools on the "
                        "emulated links (default cubic,bbr)")
    parser.add_argument("--loopback-cc", default="cubic",
                        help="the same on loopback (default cubic: without loss or a bottleneck queue the "
                             "congestion control never acts)")
    parser.add_argument("--tools", default=",".join(TOOLS))
    parser.add_argument("--directions", default="up,down")
    parser.add_argument("--work", default="/var/tmp/veltrane-e2e",
                        help="where the trees, keys and logs are kept (a disk file system)")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"), help="build folder of the programs")
    parser.add_argument("--also-build", action="append", default=[], metavar="LABEL=FOLDER",
                        help="our tools run again from another build folder, as tool@LABEL, their runs taking "
                             "turns with the others' (before=/tmp/main/build)")
    parser.add_argument("--also-tools", default="veltrane-udp",
                        help="which of our tools --also-build runs (default veltrane-udp)")
    parser.add_argument("--wan-emu", default=os.environ.get("WAN_EMU", os.path.join(
        ROOT, "..", "shared", "tools", "wan-emu", "wan-emu")))
    parser.add_argument("--time-limit", type=int, default=600, help="seconds after which a run counts as failed")
    parser.add_argument("--table", nargs="+", metavar="RESULTS",
                        help="print the table of earlier results files, taken together, and stop")
    parser.add_argument("--only", choices=("table", "faults"), help="only the timed runs, or only the fault runs")
    parser.add_argument("--faults", type=int, default=100, help="fault runs of each kind (default 100)")
    parser.add_argument("--fault-size", default="72M",
                        help="tree of the fault runs: over two 32 MiB segments, so that the transfer still "
                             "moves after the first part file shows (default 72M)")
    parser.add_argument("--fault-bwlimit", default="100M",
                        help="DornavellCopy's --bwlimit in the fault runs, so that a run lasts long enough "
                             "to be cut after the first part file (default 100M)")
    parser.add_argument("--fault-seed", type=int, default=18, help="seed of the kill points")
    parser.add_argument("--fault-lanes", type=int, default=3, help="fault runs side by side (default 3)")
    args = parser.parse_args()

    if args.table:
        print_table([json.loads(line) for name in args.table for line in open(name)])
        return 0
    if os.geteuid() != 0:
        sys.exit("e2e_bench.py: needs root (namespaces, mounts, cache dropping)")
    captured = "veltrane-udp" in args.tools.split(",") and args.networks != "loopback"
    if captured and args.only != "faults" and shutil.which("tcpdump") is None:
        # The UDP channel's runs on the emulated links are captured.
        sys.exit("e2e_bench.py: needs tcpdump; bench/e2e/install-bench-deps.sh installs it")

    tools = our_programs(args, args.tools.split(","))
    if not (os.access(args.client, os.X_OK) and os.access(args.server, os.X_OK)):
        missing = [t for t in tools if t in OURS]
        tools = [t for t in tools if t not in OURS]
        if missing:
            log("Not found: %s or %s; runs of %s skipped." % (args.client, args.server, ", ".join(missing)))
    signal.signal(signal.SIGTERM, terminate)
    started = time.monotonic()
    if args.only != "faults":
        run_table(args, tools)
    if args.only != "table":
        if any(t in OURS for t in tools):
            fault_runs.run_faults(args, args.work)
        else:
            log("Fault runs skipped: they need DornavellCopy and veltrane-server.")
    log("Whole benchmark: %.0f minutes." % ((time.monotonic() - started) / 60))
    return 0


def run_table(args, tools):
    """The timed runs of every tool, and their table."""
    sizes = sizes_from(args)
    networks = args.networks.split(",")
    ccs = {}
    for network in networks:
        ccs[network] = []
        for cc in (args.loopback_cc if network == "loopback" else args.cc).split(","):
            if allow_congestion_control(cc):
                ccs[network].append(cc)
            else:
                log("TCP congestion control %s is not available on this kernel: its runs are skipped." % cc)

    setup = Setup(args)
    largest = max(size_for(sizes, n, cc, t) for n in networks for cc in ccs[n] for t in tools)
    ramdisk_size = (int(largest * 1.2) // MiB + 512) * MiB
    ramdisk = RamDisk(setup.recv, ramdisk_size)
    places = {"loopback": Loopback()}
    for name in WAN_LINKS:
        places[name] = Wan(name, os.path.abspath(args.wan_emu))
    results_file = os.path.join(args.work, "results-%s.jsonl" % time.strftime("%Y%m%d-%H%M%S"))
    results = []
    try:
        if any(t in OURS for t in tools):
            setup.init_veltrane()
        log("Receiving side: an ext4 file system in memory (%s), synced inside each run's time." % format_size(
            ramdisk_size))
        for network in networks:
            place = places[network]
            for cc in ccs[network]:
                log("== %s, TCP %s" % (NETWORK_TITLES[network], cc))
                place.up(cc)
                try:
                    # The runs of every tool and direction take turns, so
                    # that a change in the machine's load meets them alike.
                    trees = {}
                    for tool in tools:
                        # The UDP channel is the same whatever TCP's congestion control.
                        if not TOOLS[kind(tool)][1] and cc != ccs[network][0]:
                            continue
                        size = size_for(sizes, network, cc, tool)
                        tree_root = os.path.join(setup.data, "tree-%d" % size)
                        ensure_tree(tree_root, size)
                        trees[tool] = (tree_root, tree_bytes(os.path.join(tree_root, "tree")))
                        if size < sizes[network]:
                            log("  %s: tree scaled down to %s" % (tool, format_size(trees[tool][1])))
                    for index in range(args.runs):
                        for direction in args.directions.split(","):
                            for tool, (tree_root, real_size) in trees.items():
                                label = "%s-%s-%s-%s-%d" % (network, cc, direction, tool, index + 1)
                                r = one_run(setup, place, tool, direction, tree_root, label, args.time_limit)
                                r.update({"network": network, "cc": cc, "direction": direction, "tool": tool,
                                          "run": index + 1, "bytes": real_size})
                                results.append(r)
                                with open(results_file, "a") as f:
                                    f.write(json.dumps(r) + "\n")
                                if "wall" in r:
                                    again = ""
                                    if r.get("data_sent"):
                                        again = "  %.1f %% sent twice, %.1f %% socket overflow" % (
                                            100.0 * r["data_sent_again"] / r["data_sent"],
                                            100.0 * r["socket_overflows"] / r["data_sent"])
                                    log("  %-12s %-4s run %d: %7.2f s  %8.1f MB/s  %s%s  (load %.1f)" % (
                                        tool, direction, index + 1, r["wall"], real_size / r["wall"] / 1e6,
                                        "identical" if r["identical"] else "DIFFERS: " + r["difference"], again,
                                        r["load"]))
                                else:
                                    log("  %-12s %-4s run %d: FAILED: %s" % (tool, direction, index + 1,
                                                                            r["error"]))
                finally:
                    place.down()
    finally:
        ramdisk.close()
    log("")
    log("Results: " + results_file)
    log("MB/s are 10^6 bytes per second of wall time, client start to the receiving file system synced;")
    log("CPU is user + system of each side's whole process tree; peak RSS that of its largest process.")
    print_table(results)


if __name__ == "__main__":
    sys.exit(main())
