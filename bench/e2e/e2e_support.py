"""What the end-to-end benchmark's table runs and fault runs share: the
generated trees and their comparison, the in-memory receiving file system,
the network namespaces, the measuring of each side, and the Veltrane server's
state folder."""

import os
import random
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
KiB, MiB, GiB = 1024, 1024 * 1024, 1024 * 1024 * 1024
PART_SUFFIX = ".veltrane_part"

SSH_PORT = 2222
RSYNC_PORT = 8730
CONTROL_PORT, DATA_PORT = 30303, 30304
ADMIN = "admin"

LOOPBACK_NS = "ve2e-lo"
# Its own namespaces, so that other users of wan-emu are left alone; another
# prefix lets a second benchmark run its links beside this one.
WAN_PREFIX = os.environ.get("E2E_WAN_PREFIX", "ve2e")
WAN_CLIENT, WAN_SERVER = "10.201.0.1", "10.201.0.2"

# name, rate, one-way delay, loss
WAN_LINKS = {
    "wan-a": ("1gbit", 50, 0.01),
    "wan-b": ("1gbit", 50, 0.0),
    "wan-c": ("100mbit", 10, 0.001),
}
NETWORK_TITLES = {
    "loopback": "loopback",
    "wan-a": "1 Gbit/s, 50 ms, 1 % loss",
    "wan-b": "1 Gbit/s, 50 ms, no loss",
    "wan-c": "100 Mbit/s, 10 ms, 0.1 % loss",
}

# tool -> (server it needs, whether its data goes over TCP)
TOOLS = {
    "veltrane-tcp": ("veltrane", True),
    "veltrane-udp": ("veltrane", False),
    "scp": ("sshd", True),
    "sftp": ("sshd", True),
    "rsyncd": ("rsyncd", True),
    "rsync-ssh": ("sshd", True),
}
OURS = ("veltrane-tcp", "veltrane-udp")


def kind(tool):
    """The tool of a run's tool name: one of ours may carry "@" and the
    label of another build (veltrane-udp@before)."""
    return tool.split("@")[0]


def percentile(values, p):
    """The p-th percentile of sorted values, interpolated between ranks."""
    rank = (len(values) - 1) * p / 100.0
    low = int(rank)
    high = min(low + 1, len(values) - 1)
    return values[low] + (values[high] - values[low]) * (rank - low)


def log(text):
    print(text, flush=True)


def parse_size(text):
    units = {"K": KiB, "M": MiB, "G": GiB}
    text = text.strip().upper().rstrip("B").rstrip("I")
    if text and text[-1] in units:
        return int(float(text[:-1]) * units[text[-1]])
    return int(text)


def format_size(size):
    if size >= GiB:
        return "%.2f GiB" % (size / GiB)
    if size >= MiB:
        return "%.1f MiB" % (size / MiB)
    return "%.0f KiB" % (size / KiB)


def run(argv, check=True, **kwargs):
    return subprocess.run(argv, check=check, **kwargs)


# ---------------------------------------------------------------- the tree

def tree_layout(total):
    """The data channel benchmark's shape: half of the bytes in large files
    (a quarter of the total each), a quarter in files of an eighth of that,
    15 % in 1 MiB files and 10 % in 16 KiB files."""
    large = max(total // 4, MiB)
    medium = max(large // 8, MiB)
    return [
        ("large", large, max(total // 2 // large, 1)),
        ("medium", medium, total // 4 // medium),
        ("small", MiB, total * 15 // 100 // MiB),
        ("tiny", 16 * KiB, total // 10 // (16 * KiB)),
    ]


def ensure_tree(root, total, layout=None, empty_folders=()):
    """Makes root/tree once (random bytes, at most 1000 files per folder) in
    the data channel benchmark's shape for the total, or in the layout given
    ((folder, size, count) each), with the empty folders; a marker tells
    later runs that it is complete."""
    text = str(total) if layout is None else repr((layout, list(empty_folders)))
    marker = os.path.join(root, ".complete")
    if os.path.exists(marker) and open(marker).read().strip() == text:
        return
    shutil.rmtree(root, ignore_errors=True)
    layout = layout or tree_layout(total)
    log("Generating a tree of %s in %s ..." % (format_size(sum(s * n for _, s, n in layout)), root))
    chunk = 4 * MiB
    for folder, size, count in layout:
        for i in range(count):
            path = os.path.join(root, "tree", folder, str(i // 1000), "file %d.bin" % i)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as out:
                left = size
                while left:
                    n = min(chunk, left)
                    out.write(os.urandom(n))
                    left -= n
    for folder in empty_folders:
        os.makedirs(os.path.join(root, "tree", folder))
    run(["sync", "-f", root])
    with open(marker, "w") as out:
        out.write(text + "\n")


def tree_bytes(root):
    total = 0
    for folder, _, files in os.walk(root):
        for name in files:
            total += os.path.getsize(os.path.join(folder, name))
    return total


def compare_trees(expected, actual, times=False):
    """None when actual holds exactly the files of expected, byte for byte
    (and with the same modification times in whole seconds when times is
    set); else what differs."""
    if not os.path.isdir(actual):
        return "missing folder " + actual
    seen = set()
    for folder, _, files in os.walk(expected):
        for name in files:
            relative = os.path.relpath(os.path.join(folder, name), expected)
            seen.add(relative)
            a, b = os.path.join(expected, relative), os.path.join(actual, relative)
            if not os.path.isfile(b):
                return "missing file " + relative
            if os.path.getsize(a) != os.path.getsize(b):
                return "size of %s: %d, expected %d" % (relative, os.path.getsize(b), os.path.getsize(a))
            if times and int(os.path.getmtime(a)) != int(os.path.getmtime(b)):
                return "modification time of %s: %d, expected %d" % (relative, int(os.path.getmtime(b)),
                                                                     int(os.path.getmtime(a)))
            with open(a, "rb") as fa, open(b, "rb") as fb:
                while True:
                    x, y = fa.read(4 * MiB), fb.read(4 * MiB)
                    if x != y:
                        return "content of " + relative
                    if not x:
                        break
    for folder, _, files in os.walk(actual):
        for name in files:
            relative = os.path.relpath(os.path.join(folder, name), actual)
            if relative not in seen:
                return "unexpected file " + relative
    return None


def drop_caches():
    run(["sync"])
    try:
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return True
    except OSError:
        return False


# ------------------------------------------------ the receiving file system

class RamDisk:
    """An ext4 file system on a loop device over a file in /dev/shm: the
    receiving side writes through a real block file system (page cache,
    writeback, direct I/O) without the shared machine's disk in the figures.
    With preallocate the memory is taken at once, so that no timed run pays
    for the file system's first use of it."""

    def __init__(self, mount_point, size, preallocate=False):
        self.mount_point = mount_point
        # One image per mount point, so that benchmarks with other work
        # folders can run beside this one.
        self.image = "/dev/shm/veltrane-e2e-%s.img" % mount_point.strip("/").replace("/", "-")
        self.device = None
        os.makedirs(mount_point, exist_ok=True)
        if os.path.ismount(mount_point):
            run(["umount", mount_point])
        with open(self.image, "wb") as f:
            if preallocate:
                os.posix_fallocate(f.fileno(), 0, size)
            else:
                f.truncate(size)
        run(["mkfs.ext4", "-q", "-F", "-m", "0", "-E", "lazy_itable_init=0,lazy_journal_init=0", self.image])
        self.device = run(["losetup", "-f", "--show", self.image], stdout=subprocess.PIPE,
                          text=True).stdout.strip()
        run(["mount", self.device, mount_point])

    def close(self):
        if os.path.ismount(self.mount_point):
            run(["umount", self.mount_point], check=False)
        if self.device:
            run(["losetup", "-d", self.device], check=False)
        if os.path.exists(self.image):
            os.remove(self.image)


# -------------------------------------------------------------- the places

def allow_congestion_control(cc):
    available = open("/proc/sys/net/ipv4/tcp_available_congestion_control").read().split()
    if cc not in available:
        run(["modprobe", "tcp_" + cc], check=False, stderr=subprocess.DEVNULL)
        available = open("/proc/sys/net/ipv4/tcp_available_congestion_control").read().split()
        if cc not in available:
            return False
    allowed = open("/proc/sys/net/ipv4/tcp_allowed_congestion_control").read().split()
    if cc not in allowed:
        run(["sysctl", "-qw", "net.ipv4.tcp_allowed_congestion_control=" + " ".join(allowed + [cc])])
    return True


class Loopback:
    """One plain network namespace: client and server both on 127.0.0.1."""

    client_address = server_address = "127.0.0.1"

    def __init__(self, ns=LOOPBACK_NS):
        self.name = "loopback"
        self.client_ns = self.server_ns = ns

    def up(self, cc):
        self.down()
        run(["ip", "netns", "add", self.client_ns])
        run(["ip", "-n", self.client_ns, "link", "set", "lo", "up"])
        run(["ip", "netns", "exec", self.client_ns, "sysctl", "-qw", "net.ipv4.tcp_congestion_control=" + cc])

    def down(self):
        run(["ip", "netns", "del", self.client_ns], check=False, stderr=subprocess.DEVNULL)


class Wan:
    """Two namespaces joined by wan-emu: the client in side A, the server in
    side B."""

    client_address, server_address = WAN_CLIENT, WAN_SERVER
    client_ns, server_ns = WAN_PREFIX + "A", WAN_PREFIX + "B"
    client_device, server_device = WAN_PREFIX + "a", WAN_PREFIX + "b"  # the link's ends

    def __init__(self, name, tool):
        self.name = name
        self.tool = tool
        self.env = dict(os.environ, WAN_EMU_PREFIX=WAN_PREFIX,
                        WAN_EMU_STATE=os.path.join("/tmp", WAN_PREFIX + "-state"))

    def up(self, cc):
        rate, delay, loss = WAN_LINKS[self.name]
        run([self.tool, "up", "--rate", rate, "--delay-ms", str(delay), "--loss", str(loss), "--seed", "18",
             "--tcp-cc", cc], env=self.env, stdout=subprocess.DEVNULL)
        # The link is one thread that releases each packet at its time. On a
        # machine shared with other work, pre-empted, it released the
        # packets due meanwhile back to back: a 1 Gbit/s link delivered most
        # of its packets under 10 us apart, where it allows no less than
        # 11.3 us, and every receiver measured rates of 2 to 4 Gbit/s. A
        # higher priority keeps it on time.
        with open(os.path.join(self.env["WAN_EMU_STATE"], "pid")) as f:
            run(["renice", "-n", "-15", "-p", f.read().strip()], stdout=subprocess.DEVNULL)

    def down(self):
        run([self.tool, "down"], env=self.env, check=False)


def in_ns(ns, argv):
    return ["ip", "netns", "exec", ns] + argv


def wait_listening(ns, port, udp=False, timeout=20):
    deadline = time.monotonic() + timeout
    flags = "-Hlun" if udp else "-Hltn"
    while time.monotonic() < deadline:
        out = run(in_ns(ns, ["ss", flags, "sport = :%d" % port]), stdout=subprocess.PIPE, text=True).stdout
        if out.strip():
            return
        time.sleep(0.05)
    raise RuntimeError("nothing listens on port %d in %s after %d s" % (port, ns, timeout))


# ---------------------------------------------------------------- measuring

class Measured:
    """A process run under the measuring helper: its tree's CPU time and the
    peak RSS of its largest process, once it has ended."""

    def __init__(self, helper, result_file, argv, **kwargs):
        self.result_file = result_file
        if os.path.exists(result_file):
            os.remove(result_file)
        self.process = subprocess.Popen([helper, result_file] + argv, **kwargs)

    def stop(self, timeout=30):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        return self.usage()

    def wait(self, timeout):
        self.process.wait(timeout)
        return self.usage()

    def usage(self):
        user, system, rss, status = open(self.result_file).read().split()
        return {"cpu": float(user) + float(system), "rss_kib": int(rss), "status": int(status)}



# ------------------------------------------------------- the Veltrane server

def our_programs(args, tools):
    """Sets args.client, args.server and args.builds (label -> the client and
    server of another build folder, from --also-build) and returns the tools
    with those of --also-tools added for each other build."""
    def programs(folder):
        return (os.path.join(folder, "apps", "transfer-client", "DornavellCopy"),
                os.path.join(folder, "apps", "server-host", "veltrane-server"))
    args.client, args.server = programs(args.build)
    args.builds = {}
    added = []
    for item in args.also_build:
        label, _, folder = item.partition("=")
        args.builds[label] = programs(folder)
        added += ["%s@%s" % (t, label) for t in args.also_tools.split(",") if t in tools]
    return tools + added


def veltrane_environment(folder):
    """The server's machine-wide data folder and the client's per-user one
    inside folder: the server uses its state folder's certificate, and the
    client pins that certificate there, not in the machine's or the user's
    own data (a new state folder has a new certificate)."""
    return dict(os.environ, VELTRANE_MACHINE_DATA_DIR=os.path.join(folder, "machine-data"),
                XDG_DATA_HOME=os.path.join(folder, "user-data"))


def init_veltrane(server, folder, storage, password_file):
    """A fresh state folder folder/state whose share "Files" is storage; the
    environment for the server and the client."""
    for name in ("state", "machine-data", "user-data"):
        shutil.rmtree(os.path.join(folder, name), ignore_errors=True)
    os.makedirs(folder, exist_ok=True)
    env = veltrane_environment(folder)
    state = os.path.join(folder, "state")
    run([server, "init", state, "--admin", ADMIN, "--password-file", password_file, "--storage", storage],
        stdout=subprocess.DEVNULL, env=env)
    return state, env


def write_password_file(path):
    # Made readable by its owner only before the secret is in it.
    if os.path.exists(path):
        os.remove(path)
    with os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600), "w") as f:
        f.write("e2e-%016x\n" % random.getrandbits(64))


def part_files(folder):
    found = []
    for where, _, files in os.walk(folder):
        found += [os.path.join(where, name) for name in files if name.endswith(PART_SUFFIX)]
    return found
