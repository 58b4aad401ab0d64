"""Fault runs of the end-to-end benchmark: the client killed with SIGKILL in
the middle of an upload or of a download, or the server killed and started
again in the middle of an upload, then the client's command run once more; a
run counts as intact when the tree then arrived byte for byte, with its
modification times, and no part file was left.

The kill comes by observation, not by the clock alone: the receiving end
writes whole 32 MiB segments, so the first part file shows once the first
segment has crossed; the kill follows after a delay drawn with the seed from
0 to KILL_WINDOW. With the limit pacing the first segment and pausing after
the second, a tree of three segments is still moving then. A run counts as
killed mid-transfer when the received tree was not yet whole after the kill
(a segment's files may all be finished, so there need not be a part file).

Each lane is a loopback namespace of its own with its own server (the client
always uses the fixed ports), so several lanes run side by side."""

import os
import random
import shutil
import signal
import subprocess
import threading
import time

from e2e_support import (ADMIN, CONTROL_PORT, DATA_PORT, MiB, Loopback, RamDisk, compare_trees, ensure_tree,
                         format_size, in_ns, init_veltrane, log, parse_size, part_files, tree_bytes,
                         wait_listening, write_password_file)

KINDS = ("client-up", "client-down", "server-up")
CHANNELS = ("tcp", "udp")
# Room for the client to end by itself after its server went away, and for
# the command run again.
END_PATIENCE = 60
# Seconds after the first part file within which the kill comes.
KILL_WINDOW = 1.0


class Lane:
    """One namespace, one server state folder and storage on the in-memory
    file system: storage/data/tree is what is downloaded, storage/recv what
    receives."""

    def __init__(self, index, args, base, tree):
        self.index = index
        self.client = args.client
        self.server_program = args.server
        self.bwlimit = args.fault_bwlimit
        self.folder = os.path.join(base, "lane%d" % index)
        self.storage = os.path.join(self.folder, "storage")
        self.recv = os.path.join(self.storage, "recv")
        self.tree = os.path.join(self.storage, "data", "tree")
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.recv)
        shutil.copytree(tree, self.tree)
        self.password_file = os.path.join(self.folder, "password")
        write_password_file(self.password_file)
        self.state, self.env = init_veltrane(self.server_program, self.folder, self.storage, self.password_file)
        self.place = Loopback("ve2e-f%d" % index)
        self.place.up("cubic")
        self.server = None

    def close(self):
        self.stop_server()
        self.place.down()

    def start_server(self):
        self.server = subprocess.Popen(in_ns(self.place.server_ns, [self.server_program, "run", self.state]),
                                       env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(self.folder, "server.log"), "a"))
        wait_listening(self.place.server_ns, CONTROL_PORT)
        wait_listening(self.place.server_ns, DATA_PORT)

    def stop_server(self, sig=signal.SIGTERM):
        if self.server is None:
            return
        self.server.send_signal(sig)
        try:
            self.server.wait(10)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        self.server = None

    def command(self, kind, channel):
        common = [self.client, "--nobanner", "--passwordFile", self.password_file, "--" + channel,
                  "--bwlimit", self.bwlimit, "-r"]
        if kind == "client-down":
            return common + ["%s@127.0.0.1:/Files/data/tree" % ADMIN, self.recv], os.path.join(self.recv, "tree")
        return common + [self.tree, "%s@127.0.0.1:/Files/recv" % ADMIN], os.path.join(self.recv, "tree")

    def start_client(self, argv):
        return subprocess.Popen(in_ns(self.place.client_ns, argv), env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def clear(self):
        shutil.rmtree(self.recv, ignore_errors=True)
        os.makedirs(self.recv)

    def one(self, kind, channel, delay):
        """One fault run; what happened."""
        self.clear()
        argv, received = self.command(kind, channel)
        client = self.start_client(argv)
        deadline = time.monotonic() + END_PATIENCE
        while not part_files(self.recv) and client.poll() is None and time.monotonic() < deadline:
            time.sleep(0.005)
        seen = bool(part_files(self.recv))
        if seen:
            time.sleep(delay)
        if kind == "server-up":
            self.stop_server(signal.SIGKILL)
            cut = compare_trees(self.tree, received) is not None
            self.start_server()
        else:
            client.kill()
            client.wait()
            cut = compare_trees(self.tree, received) is not None
        try:
            client.wait(END_PATIENCE)
            hung = False
        except subprocess.TimeoutExpired:
            client.kill()
            client.wait()
            hung = True
        again = self.start_client(argv)
        try:
            again_status = again.wait(END_PATIENCE)
        except subprocess.TimeoutExpired:
            again.kill()
            again.wait()
            again_status = "no end"
        difference = compare_trees(self.tree, received, times=True)
        parts = part_files(self.recv) + part_files(self.tree)
        return {"kind": kind, "channel": channel, "delay": delay, "seen": seen, "cut": cut, "hung": hung,
                "again_status": again_status, "difference": difference, "parts": len(parts),
                "intact": difference is None and not parts and again_status == 0}


def run_faults(args, work):
    """args.faults runs of each kind, spread over args.fault_lanes lanes."""
    size = parse_size(args.fault_size)
    base = os.path.join(work, "faults")
    os.makedirs(base, exist_ok=True)
    source_root = os.path.join(work, "store", "data", "fault-tree-%d" % size)
    ensure_tree(source_root, size)
    tree = os.path.join(source_root, "tree")
    lanes_count = max(1, args.fault_lanes)
    ramdisk = RamDisk(base + "/mem", (lanes_count * 3 * tree_bytes(tree) // MiB + 256) * MiB)
    lanes = []
    results = []
    lock = threading.Lock()
    try:
        for index in range(lanes_count):
            lanes.append(Lane(index, args, ramdisk.mount_point, tree))
        for lane in lanes:
            lane.start_server()
        rng = random.Random(args.fault_seed)
        plan = []
        for kind in KINDS:
            for i in range(args.faults):
                plan.append((kind, CHANNELS[i % len(CHANNELS)], rng.uniform(0, KILL_WINDOW)))
        log("Fault runs: %d of each kind, tree of %s at --bwlimit %s, seed %d, %d lanes; the kill from 0 to "
            "%.1f s after the first part file" % (args.faults, format_size(tree_bytes(tree)), args.fault_bwlimit,
                                                  args.fault_seed, lanes_count, KILL_WINDOW))
        queue = list(enumerate(plan))

        def work_lane(lane):
            while True:
                with lock:
                    if not queue:
                        return
                    number, (kind, channel, delay) = queue.pop(0)
                r = lane.one(kind, channel, delay)
                with lock:
                    results.append(r)
                    if not r["intact"]:
                        log("  run %d %s/%s killed %.2f s after the first part file: NOT INTACT: %s" % (
                            number, kind, channel, delay, r["difference"] or "%d part files, exit %s" % (
                                r["parts"], r["again_status"])))
                    if len(results) % 25 == 0:
                        log("  %d of %d fault runs done" % (len(results), len(plan)))

        threads = [threading.Thread(target=work_lane, args=(lane,)) for lane in lanes]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        for lane in lanes:
            lane.close()
        ramdisk.close()
    print_fault_table(results)
    return results


def print_fault_table(results):
    log("")
    log("| fault | channel | runs | killed mid-transfer | client ended by itself after the kill | "
        "byte-identical, no part file |")
    log("|---|---|---|---|---|---|")
    for kind in KINDS:
        for channel in CHANNELS:
            rows = [r for r in results if r["kind"] == kind and r["channel"] == channel]
            if not rows:
                continue
            mid = sum(1 for r in rows if r["cut"])
            ended = "-" if kind != "server-up" else "%d" % sum(1 for r in rows if not r["hung"])
            log("| %s | %s | %d | %d | %s | %d |" % (kind, channel, len(rows), mid, ended,
                                                     sum(1 for r in rows if r["intact"])))
