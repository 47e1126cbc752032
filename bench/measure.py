#!/usr/bin/env python3
"""Times each stage of the program beside the bare tool it wraps, on data made
here, and prints one table: medians of a few runs, their ratio, peak memory.

Started by bench/run, which builds the drivers first. Stages are rows of
STAGES below; a stage is a list of commands of which the first is the bare
tool. Commands of one stage run in turns within each round, so that a drift
of the machine touches all of them alike.
"""

import argparse
import os
import random
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request


def parse_args():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", required=True, help="build folder holding bin/")
    p.add_argument("--data", help="where the generated data lives (default: BUILD/bench-data)")
    p.add_argument("--runs", type=int, default=11, help="runs per command; the median counts (default 11)")
    p.add_argument("--large-mib", type=int, default=256, help="size of the one large file (default 256)")
    p.add_argument("--small-files", type=int, default=10000, help="number of small files (default 10000)")
    p.add_argument("--mixed-mib", type=int, default=128,
                   help="size of the mixed tree, and of the whole update's archive of the same files (default 128)")
    p.add_argument("--card-files", type=int, default=100000,
                   help="files in the card root and in the key folder (default 100000)")
    p.add_argument("--only", action="append", default=[],
                   help="run only stages whose name holds this text (repeatable)")
    return p.parse_args()


# --- data ------------------------------------------------------------------

def write_random(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, 1 << 20)
            f.write(rng.randbytes(n))
            left -= n


def make_large(root, mib, rng):
    write_random(os.path.join(root, "map.img"), mib << 20, rng)


def make_small(root, count, rng):
    # 10 x 10 folders, the files spread over them, 0 to 8 KiB each.
    for i in range(count):
        folder = os.path.join(root, "d%02d" % (i % 10), "e%02d" % (i // 10 % 10))
        write_random(os.path.join(folder, "f%05d.dat" % i), rng.randrange(0, 8193), rng)


def make_mixed(root, mib, rng, base="Navngo"):
    # Like an unpacked update: two large map files, medium files, and a
    # couple of thousand small ones, three levels deep below base.
    root = os.path.join(root, base)
    total = mib << 20
    big = total // 8
    write_random(os.path.join(root, "Map", "iran.fbl"), big, rng)
    write_random(os.path.join(root, "Map", "tehran.fbl"), big, rng)
    left = total - 2 * big
    i = 0
    while left > total // 10:
        size = min(left, rng.randrange(64 << 10, 4 << 20))
        write_random(os.path.join(root, "Content", "c%d" % (i % 8), "m%04d.poi" % i), size, rng)
        left -= size
        i += 1
    i = 0
    while left > 0:
        size = min(left, rng.randrange(0, 16 << 10))
        folder = os.path.join(root, "Res", "r%d" % (i % 20), "s%d" % (i // 20 % 5))
        write_random(os.path.join(folder, "x%05d.bin" % i), size, rng)
        left -= size
        i += 1


KEY_TEXT = b"[license]\r\nDate@20190301101500+stamp\r\nIranKovimar@1398h2+release\r\nserial=0001\r\n"


def make_installation(root):
    os.makedirs(os.path.join(root, "Navngo", "Map"), exist_ok=True)
    with open(os.path.join(root, "Navngo", "Navngo.exe"), "wb") as f:
        f.write(b"MZ")
    with open(os.path.join(root, "Navngo", "Map", "CARD01.key"), "wb") as f:
        f.write(KEY_TEXT)


def make_update(root, mib):
    """An update archive of the Navngo layout (root/update.7z): the mixed
    tree's files, as they go into the installation folder, with a newer
    program and key file; root/tree keeps the unpacked files for the checks."""
    tree = os.path.join(root, "tree")
    make_mixed(tree, mib, random.Random(3), base="")
    with open(os.path.join(tree, "Navngo.exe"), "wb") as f:
        f.write(b"MZ new")
    with open(os.path.join(tree, "Map", "NEW.key"), "wb") as f:
        f.write(KEY_TEXT.replace(b"20190301101500", b"20240101000000").replace(b"1398h2", b"1400h1"))
    subprocess.run(["7zz", "a", "-mx=1", os.path.join(root, "update.7z"), "."], cwd=tree, check=True,
                   stdout=subprocess.DEVNULL)


def make_empty_files(folder, count, prefix):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        open(os.path.join(folder, "%s%06d.dat" % (prefix, i)), "wb").close()


def make_card_root(root, count):
    make_installation(root)
    make_empty_files(root, count, "photo")


def make_card_typical(root):
    # One installation, a few folders of map data and the owner's files.
    make_installation(root)
    for folder in ("Navngo/Content", "Navngo/Res", "Music", "Photos"):
        make_empty_files(os.path.join(root, folder), 20, "item")


def make_card_keys(root, count):
    make_installation(root)
    keys = os.path.join(root, "Navngo", "Map")
    make_empty_files(keys, count - 3, "tile")
    for i, date in enumerate(("20180101", "20170505")):
        with open(os.path.join(keys, "OLD%d.key" % i), "wb") as f:
            f.write(KEY_TEXT.replace(b"20190301101500", date.encode()))
    os.makedirs(os.path.join(root, "Navngo", "User"), exist_ok=True)


def generate(args, data):
    """Makes what is missing; a changed size option makes that item anew."""
    made = {}

    def item(name, params, maker):
        path = os.path.join(data, name)
        stamp = path + ".stamp"
        if os.path.exists(stamp) and open(stamp).read() == repr(params):
            made[name] = path
            return path
        shutil.rmtree(path, ignore_errors=True)
        if os.path.exists(path):
            os.remove(path)
        print("generating %s ..." % name, flush=True)
        maker(path)
        with open(stamp, "w") as f:
            f.write(repr(params))
        made[name] = path
        return path

    os.makedirs(data, exist_ok=True)
    item("large", args.large_mib, lambda p: make_large(p, args.large_mib, random.Random(1)))
    item("small", args.small_files, lambda p: make_small(p, args.small_files, random.Random(2)))
    mixed = item("mixed", args.mixed_mib, lambda p: make_mixed(p, args.mixed_mib, random.Random(3)))

    def archive(path):
        os.makedirs(path)
        subprocess.run(["7zz", "a", "-mx=1", os.path.join(path, "update.7z"), "."], cwd=mixed, check=True,
                       stdout=subprocess.DEVNULL)
    item("archive", args.mixed_mib, archive)
    item("update", args.mixed_mib, lambda p: make_update(p, args.mixed_mib))
    item("card-typical", 1, make_card_typical)
    item("card-root", args.card_files, lambda p: make_card_root(p, args.card_files))
    item("card-keys", args.card_files, lambda p: make_card_keys(p, args.card_files))
    return made


# --- running ---------------------------------------------------------------

class Command:
    def __init__(self, label, argv, prepare=None, check=None, env=None):
        self.label = label
        self.argv = argv
        self.prepare = prepare  # run before each timing, untimed
        self.check = check      # (stdout) -> error text or None, after the first run
        self.env = env          # added to the environment
        self.steps = {}       # step name -> seconds of each run, where the command says
        self.times = []       # the stage: the worker's run where a driver says it, else the process
        self.walls = []       # the whole process
        self.peaks = []
        self.self_cpu = []


def run_timed(cmd, mem_file):
    if cmd.prepare:
        cmd.prepare()
    os.sync()
    start = time.perf_counter()
    env = dict(os.environ, **cmd.env) if cmd.env else None
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", mem_file] + cmd.argv,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
    elapsed = time.perf_counter() - start
    out = done.stdout.decode(errors="replace")
    if done.returncode != 0:
        raise SystemExit("%s failed (exit %d):\n%s" % (" ".join(cmd.argv), done.returncode, out[-2000:]))
    if cmd.check and not cmd.times:
        problem = cmd.check(out)
        if problem:
            raise SystemExit("%s: %s" % (cmd.label, problem))
    cmd.walls.append(elapsed)
    stage = elapsed
    with open(mem_file) as f:
        cmd.peaks.append(int(f.read().split()[-1]))
    marks = []
    for line in out.splitlines():
        if line.startswith("self-cpu "):
            cmd.self_cpu.append(float(line.split()[1]))
        elif line.startswith("stage-seconds "):
            stage = float(line.split()[1])
        elif line.startswith("step "):
            _, name, seconds = line.split()
            cmd.steps.setdefault(name, []).append(float(seconds))
        elif line.startswith("mark "):
            _, name, when = line.split()
            marks.append((name, float(when)))
    # A shell's marks: each step lasts until the next mark.
    for (name, when), (_, after) in zip(marks, marks[1:]):
        cmd.steps.setdefault(name, []).append(after - when)
    cmd.times.append(stage)


def run_stage(commands, runs, mem_file):
    for r in range(runs):
        # Turns rotate, so that no command always runs right after another.
        for i in range(len(commands)):
            run_timed(commands[(i + r) % len(commands)], mem_file)


def fresh(folder):
    def prepare():
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
    return prepare


def remove(path):
    def prepare():
        if os.path.exists(path):
            os.remove(path)
        if os.path.exists(path + ".part"):
            os.remove(path + ".part")
    return prepare


def tree_summary(root):
    files, size = 0, 0
    for folder, _, names in os.walk(root):
        for n in names:
            files += 1
            size += os.lstat(os.path.join(folder, n)).st_size
    return files, size


def same_tree(source, copy):
    def check(_):
        a, b = tree_summary(source), tree_summary(copy)
        return None if a == b else "copy holds %d files, %d bytes; source %d files, %d bytes" % (b + a)
    return check


def same_file_size(source, copy):
    def check(_):
        a, b = os.path.getsize(source), (os.path.getsize(copy) if os.path.exists(copy) else -1)
        return None if a == b else "%s holds %d bytes, %s %d" % (copy, b, source, a)
    return check


def expect_in_output(text):
    def check(out):
        return None if text in out else "output lacks %r:\n%s" % (text, out[-500:])
    return check


class Server:
    """A plain HTTP server on 127.0.0.1 that serves one folder."""

    def __init__(self, folder):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.process = subprocess.Popen(
            [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", folder, str(self.port)],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            try:
                urllib.request.urlopen(self.url(""), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("the loopback server did not start")

    def url(self, name):
        return "http://127.0.0.1:%d/%s" % (self.port, name)

    def stop(self):
        self.process.terminate()
        self.process.wait()


# --- the stages --------------------------------------------------------------

def copy_stage(bin_dir, tree, work, name):
    dst = os.path.join(work, "copy-" + name)
    tool = os.path.join(bin_dir, "external tools", "ifileop copy", "copy")
    driver = os.path.join(bin_dir, "bench_copy")
    check = same_tree(tree, dst)
    return [
        Command("cp -a", ["cp", "-a", tree + "/.", dst + "/"], fresh(dst), check),
        Command("copy tool", [tool, tree, dst], fresh(dst), check),
        Command("copy-tool copier", [driver, "tool", tree, dst], fresh(dst), check),
        Command("shell copier", [driver, "shell", tree, dst], fresh(dst), check),
        Command("built-in copier", [driver, "simple", tree, dst], fresh(dst), check),
    ]


def stages(args, bin_dir, data, work, server):
    archive = os.path.join(data["archive"], "update.7z")
    out = os.path.join(work, "unpacked")
    download = os.path.join(work, "download.7z")
    unpack_check = same_tree(data["mixed"], out)
    yield "copy: one large file (%d MiB)" % args.large_mib, copy_stage(bin_dir, data["large"], work, "large")
    yield "copy: %d small files" % args.small_files, copy_stage(bin_dir, data["small"], work, "small")
    yield "copy: mixed tree (%d MiB)" % args.mixed_mib, copy_stage(bin_dir, data["mixed"], work, "mixed")
    yield "md5 of the archive", [
        Command("md5sum", ["md5sum", archive]),
        Command("md5 check", [os.path.join(bin_dir, "bench_md5"), archive]),
    ]
    yield "unpacking the archive", [
        Command("7zz x", ["7zz", "x", archive, "-o" + out, "-y"], fresh(out), unpack_check),
        Command("extractor", [os.path.join(bin_dir, "bench_extract"), archive, out], fresh(out), unpack_check),
    ]
    yield "download of the archive (loopback)", [
        Command("wget", ["wget", "-O", download, "--", server.url("archive/update.7z")], remove(download),
                same_file_size(archive, download)),
        Command("downloader", [os.path.join(bin_dir, "bench_download"), server.url("archive/update.7z"), download],
                remove(download), same_file_size(archive, download)),
    ]
    yield "recognition: a typical card", [
        Command("find", ["find", data["card-typical"], "-name", "*.key"]),
        Command("recognition", [os.path.join(bin_dir, "bench_recognize"), data["card-typical"]],
                check=expect_in_output("matches 1")),
    ]
    yield "recognition: %d files in the card root" % args.card_files, [
        Command("find", ["find", data["card-root"], "-name", "*.key"]),
        Command("recognition", [os.path.join(bin_dir, "bench_recognize"), data["card-root"]],
                check=expect_in_output("matches 1")),
    ]
    yield "full recognition: %d files in the key folder" % args.card_files, [
        Command("find", ["find", data["card-keys"], "-name", "*.key"]),
        Command("full recognition", [os.path.join(bin_dir, "bench_recognize"), "--full", data["card-keys"]],
                check=expect_in_output("CARD01.key")),
    ]
    yield "whole update of a card (%d MiB archive)" % args.mixed_mib, update_stage(bin_dir, data, work, server)


# The bare pipeline of an update; each step marked with bash's clock, which
# costs no process of its own.
BARE_UPDATE = r"""set -e
echo "mark download $EPOCHREALTIME"
wget -O "$1" -- "$2"
echo "mark md5 $EPOCHREALTIME"
md5sum "$1"
echo "mark unpack $EPOCHREALTIME"
7zz x "$1" -o"$3" -y >/dev/null
echo "mark copy $EPOCHREALTIME"
cp -a "$3/." "$4/"
echo "mark end $EPOCHREALTIME"
"""


def holds_tree(tree, folder):
    """Every file of tree is in folder with its size."""
    def check(_):
        for parent, _, names in os.walk(tree):
            for n in names:
                rel = os.path.relpath(os.path.join(parent, n), tree)
                there = os.path.join(folder, rel)
                if not os.path.isfile(there) or os.path.getsize(there) != os.path.getsize(os.path.join(tree, rel)):
                    return "%s is missing or differs" % there
        return None
    return check


def update_stage(bin_dir, data, work, server):
    """The card holds the typical card's older installation before each run;
    the program updates it through the update process, the bare pipeline
    downloads, checks, unpacks and copies the same archive onto it."""
    archive = os.path.join(data["update"], "update.7z")
    digest = subprocess.run(["md5sum", archive], check=True, stdout=subprocess.PIPE).stdout.split()[0].decode()
    card = os.path.join(work, "update-card")
    table = os.path.join(work, "cards.json")
    program_data = os.path.join(work, "update-data")
    program_tmp = os.path.join(work, "update-tmp")
    bare_file = os.path.join(work, "bare-update.7z")
    bare_unpacked = os.path.join(work, "bare-unpacked")

    def prepare():
        shutil.rmtree(card, ignore_errors=True)
        shutil.copytree(data["card-typical"], card, symlinks=True)
        with open(table, "w") as f:
            f.write('[{"root": "%s", "label": "NAVI", "readOnly": false, "ready": true}]' % card)
        for folder in (program_data, program_tmp, bare_unpacked):
            shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(program_tmp)
        if os.path.exists(bare_file):
            os.remove(bare_file)

    env = {"VELMOR_CARDS": table, "VELMOR_DISKPREP_AWAY_MS": "0", "XDG_DATA_HOME": program_data,
           "TMPDIR": program_tmp}
    installed = os.path.join(card, "Navngo")
    check = holds_tree(os.path.join(data["update"], "tree"), installed)
    return [
        Command("bare pipeline", ["bash", "-c", BARE_UPDATE, "bash", bare_file, server.url("update/update.7z"),
                                  bare_unpacked, installed], prepare, check),
        Command("update process", [os.path.join(bin_dir, "bench_update"), server.url("update/update.7z"), digest,
                                   card], prepare, check, env),
    ]


def main():
    args = parse_args()
    bin_dir = os.path.join(os.path.abspath(args.build), "bin")
    data_dir = os.path.abspath(args.data or os.path.join(args.build, "bench-data"))
    data = generate(args, data_dir)
    work = tempfile.mkdtemp(prefix="velmor-bench-", dir=data_dir)
    mem_file = os.path.join(work, "peak")
    server = Server(data_dir)
    rows = []
    try:
        for name, commands in stages(args, bin_dir, data, work, server):
            if args.only and not any(o in name for o in args.only):
                continue
            print("running %s ..." % name, flush=True)
            run_stage(commands, args.runs, mem_file)
            rows.append((name, commands))
    finally:
        server.stop()
        shutil.rmtree(work, ignore_errors=True)
    print_table(rows, args.runs)


def print_table(rows, runs):
    print()
    print("Medians of %d runs; ratio = ours / bare tool. \"ours\" is the stage itself: for a driver, the" % runs)
    print("worker's run inside it (the program's start-up left out; \"process\" is the driver's whole run);")
    print("the copy tool and the bare tools: the whole process. Peak: largest resident set (MiB), tools")
    print("started by a driver included. Own CPU: the driver's, without its tools.")
    print()
    print("| stage | ours | bare tool | ours (s) | bare (s) | ratio | process (s) | peak ours | peak bare | own CPU (s) |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|")
    for name, commands in rows:
        bare = commands[0]
        bare_time = statistics.median(bare.times)
        for ours in commands[1:]:
            t = statistics.median(ours.times)
            cpu = "%.3f" % statistics.median(ours.self_cpu) if ours.self_cpu else ""
            print("| %s | %s | %s | %.4f | %.4f | %.2f | %.4f | %.1f | %.1f | %s |" % (
                name, ours.label, bare.label, t, bare_time, t / bare_time, statistics.median(ours.walls),
                max(ours.peaks) / 1024, max(bare.peaks) / 1024, cpu))
    for name, commands in rows:
        if all(c.steps for c in commands):
            print_steps(name, commands)


def print_steps(name, commands):
    """Where the time of a stage goes, step by step (medians)."""
    names = []
    for c in reversed(commands):
        names += [n for n in c.steps if n not in names]
    print()
    print("Steps of \"%s\" (medians, s; a step lasts until the next begins):" % name)
    print()
    print("| step | " + " | ".join(c.label for c in reversed(commands)) + " |")
    print("|---|" + "---:|" * len(commands))
    for step in names:
        cells = ["%.4f" % statistics.median(c.steps[step]) if step in c.steps else "" for c in reversed(commands)]
        print("| %s | %s |" % (step, " | ".join(cells)))


if __name__ == "__main__":
    main()
