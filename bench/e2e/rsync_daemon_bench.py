#!/usr/bin/env python3
"""DornavellCopy against the rsync daemon over a veth pair, side by side.

The client and the server each run in a network namespace of their own,
joined by a veth pair, the whole run pinned to two processors. One table in
one run:

- a tree of 943 MiB in 2,405 files (one of 256 MiB, four of 64 MiB, 400 of
  1 MiB, 2,000 of 16 KiB, and a nested empty folder), uploaded and
  downloaded by each tool in turns; before every run the page cache is
  dropped, and the time runs from the client's start until it has ended and
  `sync -f` of the receiving file system has returned;
- in the same turns, `cp -a` of the tree from its folder into the receiving
  file system, the local limit (cache dropped, `sync -f` timed alike);
- one file of 1 KiB, uploaded and downloaded against a server that keeps
  running, ten times each, in turns.

With --just-written every run sends what was written a moment before: the
tree's files are given the current time as their modification time, and the
1 KiB file is written afresh, just before the client starts.

It prints the summary (MB/s up and down, each end's CPU per GiB moved, peak
RSS), then each tool's median, spread, CPU of both ends and peak RSS, and our
speed as a share of the rsync daemon's, also per turn. Needs root (see
bench/README.md).
"""

import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no cache folder next to the scripts

from e2e_support import *  # noqa: F401,F403 (the shared helpers and constants)
import e2e_bench

# The tree of the table: (folder, size, count).
LAYOUT = [("large", 256 * MiB, 1), ("medium", 64 * MiB, 4), ("small", MiB, 400), ("tiny", 16 * KiB, 2000)]
EMPTY_FOLDER = os.path.join("nested", "empty")
SMALL_FILE = 1024
# The local copy's name in the results and tables.
LOCAL_COPY = "cp-a"

VETH_CLIENT_NS, VETH_SERVER_NS = "ve2e-vc", "ve2e-vs"
VETH_CLIENT, VETH_SERVER = "10.203.0.1", "10.203.0.2"


class VethPair:
    """Two namespaces joined by a veth pair: the client in one, the server in
    the other."""

    name = "veth"
    client_ns, server_ns = VETH_CLIENT_NS, VETH_SERVER_NS
    client_address, server_address = VETH_CLIENT, VETH_SERVER

    def up(self, cc):
        self.down()
        allow_congestion_control(cc)
        for ns, device, address in ((self.client_ns, "vc0", self.client_address),
                                    (self.server_ns, "vs0", self.server_address)):
            run(["ip", "netns", "add", ns])
            run(["ip", "-n", ns, "link", "set", "lo", "up"])
            run(["ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv4.tcp_congestion_control=" + cc])
        run(["ip", "link", "add", "vc0", "netns", self.client_ns, "type", "veth", "peer", "name", "vs0", "netns",
             self.server_ns])
        for ns, device, address in ((self.client_ns, "vc0", self.client_address),
                                    (self.server_ns, "vs0", self.server_address)):
            run(["ip", "-n", ns, "addr", "add", address + "/24", "dev", device])
            run(["ip", "-n", ns, "link", "set", device, "up"])

    def down(self):
        for ns in (self.client_ns, self.server_ns):
            run(["ip", "netns", "del", ns], check=False, stderr=subprocess.DEVNULL)


def ensure_small_file(root, afresh=False):
    """root/tree/small.bin, one file of 1 KiB; written again when afresh."""
    path = os.path.join(root, "tree", "small.bin")
    if afresh or not (os.path.isfile(path) and os.path.getsize(path) == SMALL_FILE):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(os.urandom(SMALL_FILE))
    return path


def touch_tree(root):
    """Every file below root takes the current time as its modification
    time, as a tree written just now would have."""
    for folder, _, files in os.walk(root):
        for name in files:
            os.utime(os.path.join(folder, name))


def table_run(setup, place, tool, direction, tree_root, label, time_limit, just_written):
    """One timed run of the tree (e2e_bench's, with the empty folder checked)."""
    tree = os.path.join(tree_root, "tree")
    r = e2e_bench.one_run(setup, place, tool, direction, tree_root, label, time_limit,
                          (lambda: touch_tree(tree)) if just_written else None)
    if "wall" in r:
        received = os.path.join(setup.up_dir if direction == "up" else setup.down_dir, "tree")
        if not os.path.isdir(os.path.join(received, EMPTY_FOLDER)):
            r["identical"] = False
            r["difference"] = "missing folder " + EMPTY_FOLDER
    return r


def local_copy_run(setup, tree_root, label):
    """One timed `cp -a` of the tree into the receiving file system: the
    rate the disks and the file system allow without a network."""
    setup.clear_received()
    cold = drop_caches()
    base = os.path.join(setup.results, label)
    received = os.path.join(setup.up_dir, "tree")
    with open(base + ".client.log", "w") as log_file:
        start = time.monotonic()
        copy = Measured(setup.helper, base + ".client", ["cp", "-a", os.path.join(tree_root, "tree"), received],
                        stdout=log_file, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        usage = copy.wait(None)
        run(["sync", "-f", setup.recv])
        wall = time.monotonic() - start
    if usage["status"] != 0:
        return {"error": "cp exit status %d, see %s.client.log" % (usage["status"], base)}
    difference = compare_trees(os.path.join(tree_root, "tree"), received)
    return {"wall": wall, "client_cpu": usage["cpu"], "server_cpu": 0.0, "client_rss_kib": usage["rss_kib"],
            "server_rss_kib": 0, "identical": difference is None, "difference": difference, "cold": cold,
            "load": os.getloadavg()[0]}


def small_command(setup, tool, place, direction, source, tree_root):
    """The client's command for the one file, and where it lands."""
    address = place.server_address
    if direction == "up":
        received = os.path.join(setup.up_dir, "small.bin")
    else:
        received = os.path.join(setup.down_dir, "small.bin")
    if kind(tool) in OURS:
        _, _, label = tool.partition("@")
        client = setup.builds[label][0] if label else setup.client
        common = [client, "--nobanner", "--passwordFile", setup.password_file,
                  "--udp" if kind(tool) == "veltrane-udp" else "--tcp"]
        if direction == "up":
            return common + [source, "%s@%s:/Files/recv/up" % (ADMIN, address)], received
        remote = "/" + os.path.relpath(source, setup.store)
        return common + ["%s@%s:/Files%s" % (ADMIN, address, remote), setup.down_dir], received
    if direction == "up":
        return ["rsync", "-a", "--whole-file", source, "rsync://%s:%d/up/" % (address, RSYNC_PORT)], received
    return ["rsync", "-a", "--whole-file", "rsync://%s:%d/down/%s/tree/small.bin" % (
        address, RSYNC_PORT, os.path.basename(tree_root)), setup.down_dir + "/"], received


def small_runs(setup, place, tools, runs, tree_root, results_file, just_written):
    """The one file up and down, `runs` times each, the tools in turns. The
    server is started before each run (two builds of ours cannot listen at
    once) and the caches stay warm: the time is the client's, against a
    running server. With just_written the file is written afresh just
    before the client starts."""
    source = ensure_small_file(tree_root)
    results = []
    for index in range(runs):
        for direction in ("up", "down"):
            for tool in tools:
                setup.clear_received()
                _, _, label = tool.partition("@")
                base = os.path.join(setup.results, "small-%s-%s-%d" % (direction, tool, index + 1))
                server = setup.start_server(label or TOOLS[kind(tool)][0], place, base + ".server")
                try:
                    argv, received = small_command(setup, tool, place, direction, source, tree_root)
                    if just_written:
                        ensure_small_file(tree_root, afresh=True)
                    start = time.monotonic()
                    done = subprocess.run(in_ns(place.client_ns, argv), stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, text=True,
                                          env=setup.veltrane_env, timeout=60)
                    run(["sync", "-f", setup.recv])
                    wall = time.monotonic() - start
                finally:
                    server.stop()
                r = {"network": "veth", "cc": "small", "direction": direction, "tool": tool, "run": index + 1,
                     "wall": wall, "status": done.returncode, "load": os.getloadavg()[0],
                     "identical": done.returncode == 0 and os.path.isfile(received) and open(
                         received, "rb").read() == open(source, "rb").read(), "output": done.stdout}
                results.append(r)
                with open(results_file, "a") as f:
                    f.write(json.dumps(r) + "\n")
                log("  1 KiB %-20s %-4s run %2d: %6.3f s  %s  (load %.1f)" % (
                    tool, direction, index + 1, wall, "identical" if r["identical"] else "FAILED", r["load"]))
    return results


def spread(values):
    return "%.2f / %.2f / %.2f" % (min(values), statistics.median(values), max(values))


def good_runs(results):
    """The runs that ended and delivered, by direction and tool."""
    grouped = {}
    for r in results:
        if "wall" in r and r.get("identical", True) and r.get("status", 0) == 0:
            grouped.setdefault((r["direction"], r["tool"]), []).append(r)
    return grouped


def print_summary(table, out=sys.stdout):
    """One row per tool: median MB/s up and down, each end's CPU time per GiB
    moved (medians), and the peak RSS of each end over all its runs."""
    grouped = good_runs(table)
    tools = []
    for _, tool in sorted(grouped, key=lambda key: (key[1] != LOCAL_COPY, key[1] == "rsyncd", key[1])):
        if tool not in tools:
            tools.append(tool)
    if not tools:
        return
    out.write("| veth | up | down | client CPU per GiB, up / down | server CPU per GiB, up / down | "
              "peak RSS client / server |\n|---|---|---|---|---|---|\n")

    def each(tool, what):
        values = []
        for direction in ("up", "down"):
            runs = grouped.get((direction, tool))
            values.append(what(runs) if runs else "")
        return values

    def speed(runs):
        return "%.1f MB/s" % (runs[0]["bytes"] / statistics.median(r["wall"] for r in runs) / 1e6)

    def per_gib(side):
        return lambda runs: "%.2f" % (statistics.median(r[side + "_cpu"] for r in runs) / (runs[0]["bytes"] / GiB))

    for tool in tools:
        up, down = each(tool, speed)
        runs = grouped.get(("up", tool), []) + grouped.get(("down", tool), [])
        name = "`cp -a` of the tree (the local limit)" if tool == LOCAL_COPY else tool
        rss = "%.0f / %s" % (max(r["client_rss_kib"] for r in runs) / 1024, "-" if tool in (LOCAL_COPY, "rsyncd")
                             else "%.0f" % (max(r["server_rss_kib"] for r in runs) / 1024))
        if tool == LOCAL_COPY:
            out.write("| %s | %s | | | | |\n" % (name, up))
            continue
        out.write("| %s | %s | %s | %s s | %s s | %s MiB |\n" % (
            name, up, down, " / ".join(each(tool, per_gib("client"))), " / ".join(each(tool, per_gib("server"))), rss))
    for tool in tools:
        if tool != LOCAL_COPY and kind(tool) in OURS and not tool.startswith("veltrane-tcp"):
            _, _, label = tool.partition("@")
            tcp = "veltrane-tcp" + ("@" + label if label else "")
            shares = []
            for direction in ("up", "down"):
                ours, theirs = grouped.get((direction, tool)), grouped.get((direction, tcp))
                if ours and theirs:
                    shares.append("%s %.2f" % (direction, statistics.median(r["wall"] for r in theirs)
                                               / statistics.median(r["wall"] for r in ours)))
            if shares:
                out.write("\n%s to %s (median walls): %s" % (tool, tcp, ", ".join(shares)))
    loads = [r["load"] for runs in grouped.values() for r in runs]
    out.write("\nLoad (1-minute average at the end of each run): %.1f to %.1f\n\n" % (min(loads), max(loads)))


def print_tables(table, small, reference, out=sys.stdout):
    """Medians per tool and direction, and each of ours against the reference
    tool, by medians and per turn."""
    print_summary(table, out)
    grouped = good_runs(table)
    if grouped:
        out.write("| direction | tool | runs | wall s min / median / max | MB/s median | to %s (medians) | "
                  "to %s per turn, min / median / max | CPU s client / server | peak RSS MiB client / server | "
                  "load |\n" % (reference, reference))
        out.write("|" + "---|" * 10 + "\n")
        for (direction, tool), runs in sorted(grouped.items(), key=lambda kv: (kv[0][0] != "up", kv[0][1])):
            walls = [r["wall"] for r in runs]
            base = grouped.get((direction, reference))
            ratio = turns = "-"
            if base and tool != reference:
                ratio = "%.2f" % (statistics.median(r["wall"] for r in base) / statistics.median(walls))
                by_turn = {r["run"]: r["wall"] for r in base}
                per_turn = [by_turn[r["run"]] / r["wall"] for r in runs if r["run"] in by_turn]
                if per_turn:
                    turns = spread(per_turn)
            out.write("| %s | %s | %d | %s | %.0f | %s | %s | %.1f / %.1f | %.0f / %.0f | %.1f-%.1f |\n" % (
                direction, tool, len(runs), spread(walls), runs[0]["bytes"] / statistics.median(walls) / 1e6, ratio,
                turns, statistics.median(r["client_cpu"] for r in runs),
                statistics.median(r["server_cpu"] for r in runs), max(r["client_rss_kib"] for r in runs) / 1024,
                max(r["server_rss_kib"] for r in runs) / 1024, min(r["load"] for r in runs),
                max(r["load"] for r in runs)))
    grouped = good_runs(small)
    if grouped:
        out.write("\n| 1 KiB file | tool | runs | wall s min / median / max | load |\n|---|---|---|---|---|\n")
        for (direction, tool), runs in sorted(grouped.items(), key=lambda kv: (kv[0][0] != "up", kv[0][1])):
            walls = [r["wall"] for r in runs]
            out.write("| %s | %s | %d | %.3f / %.3f / %.3f | %.1f-%.1f |\n" % (
                direction, tool, len(runs), min(walls), statistics.median(walls), max(walls),
                min(r["load"] for r in runs), max(r["load"] for r in runs)))
    failed = [r for r in table + small if "wall" not in r or not r.get("identical", True) or r.get("status", 0)]
    if failed:
        out.write("\n%d runs failed or differed.\n" % len(failed))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=3, help="runs of the tree per tool and direction (3)")
    parser.add_argument("--small-runs", type=int, default=10, help="runs of the 1 KiB file (10)")
    parser.add_argument("--tools", default="veltrane-tcp,veltrane-udp,rsyncd")
    parser.add_argument("--directions", default="up,down")
    parser.add_argument("--no-local-copy", action="store_true", help="leave out the runs of cp -a")
    parser.add_argument("--cpus", default="6,7", help="the processors of the whole run (6,7)")
    parser.add_argument("--work", default="/var/tmp/veltrane-e2e")
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--also-build", action="append", default=[], metavar="LABEL=FOLDER",
                        help="our tools of another build too, as tool@LABEL, in the same turns")
    parser.add_argument("--also-tools", default="veltrane-tcp")
    parser.add_argument("--only", choices=("table", "small"))
    parser.add_argument("--just-written", action="store_true",
                        help="send what was written a moment before: the tree touched, the file written afresh")
    parser.add_argument("--time-limit", type=int, default=300)
    parser.add_argument("--table", nargs="+", metavar="RESULTS", help="print the tables of earlier results")
    args = parser.parse_args()

    if args.table:
        results = [json.loads(line) for name in args.table for line in open(name)]
        print_tables([r for r in results if r["cc"] != "small"], [r for r in results if r["cc"] == "small"], "rsyncd")
        return 0
    if os.geteuid() != 0:
        sys.exit("rsync_daemon_bench.py: needs root (namespaces, mounts, cache dropping)")
    os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})
    # Through the clean-up below: namespaces and the file system.
    signal.signal(signal.SIGTERM, e2e_bench.terminate)
    tools = our_programs(args, args.tools.split(","))

    setup = e2e_bench.Setup(args)
    tree_root = os.path.join(setup.data, "tree-rsync-daemon")
    small_root = os.path.join(setup.data, "tree-one-file")
    ensure_tree(tree_root, sum(s * n for _, s, n in LAYOUT), LAYOUT, [EMPTY_FOLDER])
    size = tree_bytes(os.path.join(tree_root, "tree"))
    ramdisk = RamDisk(setup.recv, (int(size * 1.2) // MiB + 512) * MiB, preallocate=True)
    place = VethPair()
    results_file = os.path.join(args.work, "rsync-daemon-%s.jsonl" % time.strftime("%Y%m%d-%H%M%S"))
    table, small = [], []

    def keep(result):
        """Into the table and, at once, the results file."""
        table.append(result)
        with open(results_file, "a") as f:
            f.write(json.dumps(result) + "\n")

    try:
        setup.init_veltrane()
        place.up("cubic")
        log("Processors %s; receiving side: ext4 in memory; results in %s" % (args.cpus, results_file))
        if args.only != "small":
            for index in range(args.runs):
                if not args.no_local_copy:
                    r = local_copy_run(setup, tree_root, "local-cp-a-%d" % (index + 1))
                    r.update({"network": "local", "cc": "cubic", "direction": "up", "tool": LOCAL_COPY,
                              "run": index + 1, "bytes": size})
                    keep(r)
                    if "wall" in r:
                        log("  %-20s %-4s run %d: %6.2f s  %6.1f MB/s  CPU %.1f s  %s  (load %.1f)" % (
                            LOCAL_COPY, "", index + 1, r["wall"], size / r["wall"] / 1e6, r["client_cpu"],
                            "identical" if r["identical"] else "DIFFERS: " + r["difference"], r["load"]))
                    else:
                        log("  %-20s run %d: FAILED: %s" % (LOCAL_COPY, index + 1, r["error"]))
                for direction in args.directions.split(","):
                    for tool in tools:
                        label = "veth-%s-%s-%d" % (direction, tool, index + 1)
                        r = table_run(setup, place, tool, direction, tree_root, label, args.time_limit,
                                      args.just_written)
                        r.update({"network": "veth", "cc": "cubic", "direction": direction, "tool": tool,
                                  "run": index + 1, "bytes": size})
                        keep(r)
                        if "wall" in r:
                            log("  %-20s %-4s run %d: %6.2f s  %6.1f MB/s  CPU %.1f / %.1f s  %s  (load %.1f)" % (
                                tool, direction, index + 1, r["wall"], size / r["wall"] / 1e6, r["client_cpu"],
                                r["server_cpu"], "identical" if r["identical"] else "DIFFERS: " + r["difference"],
                                r["load"]))
                        else:
                            log("  %-20s %-4s run %d: FAILED: %s" % (tool, direction, index + 1, r["error"]))
        if args.only != "table":
            small = small_runs(setup, place, tools, args.small_runs, small_root, results_file, args.just_written)
    finally:
        place.down()
        ramdisk.close()
    log("")
    log("Tree: %s in %d files; MB/s are 10^6 bytes per second of wall time, client start to the receiving "
        "file system synced. Results: %s" % (format_size(size), sum(n for _, _, n in LAYOUT), results_file))
    print_tables(table, small, "rsyncd")
    return 0


if __name__ == "__main__":
    sys.exit(main())
