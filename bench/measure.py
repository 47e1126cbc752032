#!/usr/bin/env python3
"""Times each stage of the program beside the bare tool it wraps, on data made
here, and prints one table: medians of a few runs, both ratios, peak memory.

Started by bench/run, which builds the drivers first. A stage is a row group
of STAGES below: one or two bare tools and the program's commands. The bare
tools run with the switches the program's workers give them (recorded from
the workers themselves), so that the only difference is the program.
Commands of one stage run in turns within each round, so that a drift of the
machine touches all of them alike, and every run of every command is checked
by content before the next one.
"""

import argparse
import concurrent.futures
import hashlib
import os
import random
import shlex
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
    p.add_argument("--install-mib", type=int, default=128,
                   help="size of the installation on the whole update's card (default 128)")
    p.add_argument("--install-files", type=int, default=3350,
                   help="files of that installation, all but four of them small (default 3350)")
    p.add_argument("--only", action="append", default=[],
                   help="run only stages whose name holds this text (repeatable); \"writes\": the bytes written "
                        "to a real card alone")
    p.add_argument("--wants-writes", action="store_true",
                   help="exit 0 when the options run the bytes written to a real card, 1 otherwise (for bench/run)")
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


def make_extras(root, rng, links=True):
    """What real trees hold beside plain files: hidden entries, empty folders,
    names outside ASCII and (where the data may have them) links."""
    write_random(os.path.join(root, ".settings"), 300, rng)
    write_random(os.path.join(root, ".cache", "state.bin"), 5000, rng)
    os.makedirs(os.path.join(root, "Empty", "Deeper", "Deepest"), exist_ok=True)
    os.makedirs(os.path.join(root, ".emptyhidden"), exist_ok=True)
    write_random(os.path.join(root, "نقشه‌ها", "تهران.dat"), 20000, rng)
    write_random(os.path.join(root, "Résumé", "naïve café.txt"), 700, rng)
    write_random(os.path.join(root, "Résumé", "  blanks and 'quotes'.txt"), 10, rng)
    if links:
        # Without "..": 7-Zip refuses to unpack links that climb.
        os.symlink("naïve café.txt", os.path.join(root, "Résumé", "to a file"))
        os.symlink("نقشه‌ها", os.path.join(root, "to a folder"))
        os.symlink("nowhere", os.path.join(root, "Résumé", "dangling"))


def make_large(root, mib, rng):
    write_random(os.path.join(root, "map.img"), mib << 20, rng)


def make_small(root, count, rng):
    # 10 x 10 folders, the files spread over them, 0 to 8 KiB each.
    for i in range(count):
        folder = os.path.join(root, "d%02d" % (i % 10), "e%02d" % (i // 10 % 10))
        write_random(os.path.join(folder, "f%05d.dat" % i), rng.randrange(0, 8193), rng)
    make_extras(root, rng)


def make_mixed(root, mib, rng, base="Navngo", links=True):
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
    make_extras(root, rng, links)


KEY_TEXT = b"[license]\r\nDate@20190301101500+stamp\r\nIranKovimar@1398h2+release\r\nserial=0001\r\n"


def pack(folder, archive):
    # -snl keeps links as links; the level of the worker's own archives.
    subprocess.run(["7zz", "a", "-mx=1", "-snl", archive, "."], cwd=folder, check=True, stdout=subprocess.DEVNULL)


def make_archive(path, mixed):
    os.makedirs(path)
    pack(mixed, os.path.join(path, "update.7z"))


def make_update(root, mib):
    """An update archive of the Navngo layout (root/update.7z): the mixed
    tree's files (no links: a card holds none), as they go into the
    installation folder, with a newer program and key file; root/tree keeps
    the unpacked files for the checks."""
    tree = os.path.join(root, "tree")
    make_mixed(tree, mib, random.Random(3), base="", links=False)
    with open(os.path.join(tree, "Navngo.exe"), "wb") as f:
        f.write(b"MZ new")
    with open(os.path.join(tree, "Map", "NEW.key"), "wb") as f:
        f.write(KEY_TEXT.replace(b"20190301101500", b"20240101000000").replace(b"1398h2", b"1400h1"))
    pack(tree, os.path.join(root, "update.7z"))


def make_empty_files(folder, count, prefix):
    os.makedirs(folder, exist_ok=True)
    for i in range(count):
        open(os.path.join(folder, "%s%06d.dat" % (prefix, i)), "wb").close()


def make_installation(root):
    os.makedirs(os.path.join(root, "Navngo", "Map"), exist_ok=True)
    with open(os.path.join(root, "Navngo", "Navngo.exe"), "wb") as f:
        f.write(b"MZ")
    with open(os.path.join(root, "Navngo", "Map", "CARD01.key"), "wb") as f:
        f.write(KEY_TEXT)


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


KEPT_LIMIT = 5 << 20  # the largest file the format keeps


def make_card_installed(root, mib, files, rng):
    """A card as owners bring it: an installation of mib MiB in files files,
    all but four of them small (at most 5 MiB, 18 % of the size, most of
    them a few KiB), the four large map files the rest; and the owner's
    music, photos and a hidden folder."""
    make_installation(root)
    install = os.path.join(root, "Navngo")
    total = mib << 20
    small_total = total * 23 // 128
    small = files - 2 - 4
    # Mostly a few KiB, now and then up to 5 MiB, as map tiles and
    # resources are; scaled to small_total.
    weights = [rng.lognormvariate(0, 1.6) for _ in range(small)]
    scale = small_total / sum(weights)
    sizes = [min(KEPT_LIMIT, int(w * scale)) for w in weights]
    for i, size in enumerate(sizes):
        if i % 3:
            folder = os.path.join(install, "Res", "r%02d" % (i % 40), "s%d" % (i // 40 % 4))
        else:
            folder = os.path.join(install, "Content", "c%d" % (i % 12))
        write_random(os.path.join(folder, "t%05d.dat" % i), size, rng)
    large = (total - sum(sizes)) // 4
    for name in ("asia", "europe", "iran", "tehran"):
        write_random(os.path.join(install, "Map", name + ".fbl"), max(large, KEPT_LIMIT + 1), rng)
    for i in range(10):
        write_random(os.path.join(root, "Music", "song%02d.mp3" % i), 40000, rng)
    for i in range(20):
        write_random(os.path.join(root, "Photos", "photo%02d.jpg" % i), 30000, rng)
    write_random(os.path.join(root, ".Trashes", "old.bin"), 1000, rng)
    write_random(os.path.join(root, "یادداشت", "فهرست.txt"), 500, rng)


def demo_installation(folder, date, release, rng):
    """The demo's installation of the navigation software in one release, as
    scripts/demo makes it: a program, a key file, two maps of 4 and 2 MB, 40
    points-of-interest files and 60 skin files."""
    os.makedirs(os.path.join(folder, "Map"))
    with open(os.path.join(folder, "Navngo.exe"), "wb") as f:
        f.write(b"MZ" + rng.randbytes(200000))
    with open(os.path.join(folder, "Map", "CARD01.key"), "wb") as f:
        f.write(b"[license]\r\nDate@%s+stamp\r\nIranKovimar@%s+release\r\nserial=0001\r\n"
                % (date.encode(), release.encode()))
    write_random(os.path.join(folder, "Map", "iran.fbl"), 4000000, rng)
    write_random(os.path.join(folder, "Map", "tehran.fbl"), 2000000, rng)
    for i in range(1, 41):
        write_random(os.path.join(folder, "Content", "poi", "p%d.poi" % i), i * 1000, rng)
    for i in range(1, 61):
        write_random(os.path.join(folder, "Res", "skin", "s%d" % (i % 6), "r%d.bin" % i), 300, rng)
    with open(os.path.join(folder, "release.txt"), "w") as f:
        f.write(release + "\n")


def make_demo(root):
    """The card of the bytes written: the demo's installation of 1398h1 and
    the owner's small files (root/card); the 1400h1 release (root/release)
    and its update archive (root/update.7z); what a format keeps of the
    card (root/kept: every file of at most 5 MiB below no font, image, photo
    or sound folder)."""
    rng = random.Random(5)
    card = os.path.join(root, "card")
    demo_installation(os.path.join(card, "Navngo"), "20190301101500", "1398h1", rng)
    for name, text in (("NOTES.TXT", "the owner's notes\r\n"), ("OWNER/ROUTES.TXT", "home, work\r\n"),
                       ("یادداشت.txt", "یادداشت های مالک\r\n"), ("مسیرها/خانه تا کار.TXT", "home, work\r\n"),
                       ("Music/song.mp3", "a song"), ("Photos/trip.jpg", "a photo")):
        os.makedirs(os.path.dirname(os.path.join(card, name)), exist_ok=True)
        with open(os.path.join(card, name), "w", encoding="utf-8") as f:
            f.write(text)
    demo_installation(os.path.join(root, "release"), "20240101000000", "1400h1", rng)
    pack(os.path.join(root, "release"), os.path.join(root, "update.7z"))
    for folder, _, files in os.walk(card):
        rel = os.path.relpath(folder, card)
        if any(part.lower() in ("font", "image", "photo", "sound") for part in rel.split(os.sep)):
            continue
        for name in files:
            if os.path.getsize(os.path.join(folder, name)) <= KEPT_LIMIT:
                os.makedirs(os.path.join(root, "kept", rel), exist_ok=True)
                shutil.copy2(os.path.join(folder, name), os.path.join(root, "kept", rel, name))


def generate(args, data, timing=True):
    """Makes what is missing; a changed size option (or maker) makes that item
    anew. Without timing, only the card of the bytes written."""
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

    # The second figure tells this shape of the data from earlier ones.
    os.makedirs(data, exist_ok=True)
    item("demo", 1, make_demo)
    if not timing:
        return made
    item("large", (args.large_mib, 2), lambda p: make_large(p, args.large_mib, random.Random(1)))
    item("small", (args.small_files, 3), lambda p: make_small(p, args.small_files, random.Random(2)))
    mixed = item("mixed", (args.mixed_mib, 3), lambda p: make_mixed(p, args.mixed_mib, random.Random(3)))
    item("archive", (args.mixed_mib, 3), lambda p: make_archive(p, mixed))
    item("update", (args.mixed_mib, 2), lambda p: make_update(p, args.mixed_mib))
    item("card-typical", 1, make_card_typical)
    item("card-root", args.card_files, lambda p: make_card_root(p, args.card_files))
    item("card-keys", args.card_files, lambda p: make_card_keys(p, args.card_files))
    item("card-installed", (args.install_mib, args.install_files, 1),
         lambda p: make_card_installed(p, args.install_mib, args.install_files, random.Random(4)))
    return made


# --- checks ----------------------------------------------------------------

def file_digest(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        while True:
            block = f.read(1 << 20)
            if not block:
                return h.hexdigest()
            h.update(block)


_pool = concurrent.futures.ThreadPoolExecutor(4)


def manifest(root, skip_hidden=False, select=None):
    """Every entry below root by its path: ("d",) for a folder, ("l", target)
    for a link, ("f", mode, mtime in ms, digest) for a file. Links are never
    followed. skip_hidden leaves out names that start with "." (and what
    they hold); select(relpath, lstat) picks the files to list."""
    entries, files = {}, []

    def walk(folder, rel):
        for entry in os.scandir(folder):
            if skip_hidden and entry.name.startswith("."):
                continue
            path = os.path.join(rel, entry.name) if rel else entry.name
            st = entry.stat(follow_symlinks=False)
            if entry.is_symlink():
                entries[path] = ("l", os.readlink(entry.path))
            elif entry.is_dir(follow_symlinks=False):
                if select is None:
                    entries[path] = ("d",)
                walk(entry.path, path)
            elif select is None or select(path, st):
                files.append((path, entry.path, st))

    walk(root, "")
    for (path, _, st), digest in zip(files, _pool.map(file_digest, [full for _, full, _ in files])):
        entries[path] = ("f", st.st_mode & 0o7777, st.st_mtime_ns // 1000000, digest)
    return entries


_manifests = {}


def source_manifest(root, skip_hidden=False):
    key = (root, skip_hidden)
    if key not in _manifests:
        _manifests[key] = manifest(root, skip_hidden)
    return _manifests[key]


def differences(want, have, limit=5):
    found = []
    for path in sorted(set(want) | set(have)):
        if want.get(path) != have.get(path):
            found.append("%s: expected %s, found %s" % (path, want.get(path), have.get(path)))
            if len(found) == limit:
                break
    return found


def plain(entry):
    """A file's entry without mode and time: for copies that keep neither."""
    return entry[:1] + entry[3:] if entry[0] == "f" else entry


def same_tree(source, copy, skip_hidden=False, keeps_meta=True):
    """The copy holds exactly the source's entries (without the hidden ones
    when skip_hidden): folders, links and files, with their content, and
    their mode and time when keeps_meta."""
    def check(_):
        want = source_manifest(source, skip_hidden)
        have = manifest(copy)
        if not keeps_meta:
            want = {k: plain(v) for k, v in want.items()}
            have = {k: plain(v) for k, v in have.items()}
        found = differences(want, have)
        return "; ".join(found) if found else None
    return check


def holds_tree(tree, folder):
    """Every entry of tree is in folder, files with their content."""
    def check(_):
        want = {k: plain(v) for k, v in source_manifest(tree).items()}
        have = {k: plain(v) for k, v in manifest(folder).items()}
        found = differences(want, {k: v for k, v in have.items() if k in want})
        return "; ".join(found) if found else None
    return check


_digests = {}


def same_digest(source, copy):
    """copy holds exactly the bytes of the file source."""
    def check(_):
        if source not in _digests:
            _digests[source] = file_digest(source)
        if not os.path.isfile(copy):
            return "%s is missing" % copy
        return None if file_digest(copy) == _digests[source] else "%s differs from %s" % (copy, source)
    return check


def expect_in_output(text):
    def check(out):
        return None if text in out else "output lacks %r:\n%s" % (text, out[-500:])
    return check


def all_of(*checks):
    def check(out):
        for c in checks:
            problem = c(out)
            if problem:
                return problem
        return None
    return check


# --- running ---------------------------------------------------------------

class Command:
    def __init__(self, label, argv, prepare=None, check=None, env=None):
        self.label = label
        self.argv = argv
        self.prepare = prepare  # run before each timing, untimed
        self.check = check      # (stdout) -> error text or None, after every run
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
    if cmd.check:
        problem = cmd.check(out)
        if problem:
            raise SystemExit("%s, run %d: %s" % (cmd.label, len(cmd.times) + 1, problem))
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
    # A shell's marks: each step lasts until the next mark, and its run
    # from the first mark to the last (the shell's own start left out).
    for (name, when), (_, after) in zip(marks, marks[1:]):
        cmd.steps.setdefault(name, []).append(after - when)
    if marks:
        stage = marks[-1][1] - marks[0][1]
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


def remove(*paths):
    def prepare():
        for path in paths:
            if os.path.exists(path):
                os.remove(path)
    return prepare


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


# --- the workers' own command lines ------------------------------------------

# One file per run, named by its start: the whole update runs 7-Zip twice at
# the same time (the unpacking, and the archive of the format's kept files).
RECORDER = """#!/bin/sh
run=$(mktemp %s/$(date +%%s%%N).XXXXXX)
for a in "$@"; do printf '%%s\\0' "$a"; done > "$run"
exec %s "$@"
"""


def recorded_runs(work, real_tool, driver_argv, tool_place=None, env=None):
    """The command lines a driver's worker gives its tool: the driver runs
    once with a recorder in the tool's place (which then runs the tool).
    The driver is told so with --tool, or, for a driver whose workers only
    find their tools beside the program, tool_place names the tool below
    "external tools" ("7z/7z") and the driver runs from a folder of its own
    where that place holds the recorder and the rest leads to the real
    tools."""
    folder = tempfile.mkdtemp(prefix="record-", dir=work)
    record = os.path.join(folder, "runs")
    os.makedirs(record)
    recorder = os.path.join(folder, "tool")
    with open(recorder, "w") as f:
        f.write(RECORDER % (shlex.quote(record), shlex.quote(real_tool)))
    os.chmod(recorder, 0o755)
    if tool_place:
        argv = [in_own_folder(driver_argv[0], tool_place, recorder, os.path.join(folder, "bin"))] + driver_argv[1:]
    else:
        argv = driver_argv[:1] + ["--tool", recorder] + driver_argv[1:]
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          env=dict(os.environ, **env) if env else None)
    if done.returncode != 0:
        raise SystemExit("recording %s failed:\n%s" % (" ".join(driver_argv), done.stdout.decode()[-2000:]))
    runs = []
    for name in sorted(os.listdir(record)):
        with open(os.path.join(record, name), "rb") as f:
            runs.append([a.decode() for a in f.read().split(b"\0")[:-1]])
    shutil.rmtree(folder)
    return runs


def in_own_folder(driver, tool_place, recorder, folder):
    """The driver in folder (a hard link, or a copy), beside links to what
    its own folder holds, but with the recorder at "external tools/" +
    tool_place: a program finds its tools beside itself."""
    source = os.path.dirname(driver)
    tools = os.path.join(source, "external tools")
    own_tools = os.path.join(folder, "external tools")
    os.makedirs(own_tools)
    for name in os.listdir(source):
        if name not in ("external tools", os.path.basename(driver)):
            os.symlink(os.path.join(source, name), os.path.join(folder, name))
    replaced = tool_place.split("/")[0]
    for name in os.listdir(tools):
        if name != replaced:
            os.symlink(os.path.join(tools, name), os.path.join(own_tools, name))
    os.makedirs(os.path.dirname(os.path.join(own_tools, tool_place)), exist_ok=True)
    os.symlink(recorder, os.path.join(own_tools, tool_place))
    own = os.path.join(folder, os.path.basename(driver))
    try:
        os.link(driver, own)
    except OSError:
        shutil.copy2(driver, own)
    return own


def substitute(argv, replacements):
    return [replacements.get(a, a) for a in argv]


class ToolLines:
    """The bare tools' command lines, as the workers give them: Wget's with
    its output file and address, 7-Zip's unpacking with its archive and
    destination, to be put in."""

    def __init__(self, bin_dir, data, work, server):
        archive = os.path.join(data["archive"], "update.7z")
        part = os.path.join(work, "record.7z.part")
        url = server.url("archive/update.7z")
        runs = recorded_runs(work, shutil.which("wget"),
                             [os.path.join(bin_dir, "bench_download"), url, os.path.join(work, "record.7z")])
        self.wget = runs[-1][:]
        self.wget_part, self.wget_url = part, url
        out = os.path.join(work, "record-unpacked")
        os.makedirs(out)
        runs = recorded_runs(work, shutil.which("7zz"), [os.path.join(bin_dir, "bench_extract"), archive, out])
        unpack = [r for r in runs if r and r[0] == "x"]
        if len(unpack) != 1:
            raise SystemExit("the extractor's 7-Zip runs were not recognised: %r" % runs)
        self.unpack = unpack[0]
        self.unpack_archive, self.unpack_out = archive, out
        shutil.rmtree(out)
        for path in (os.path.join(work, "record.7z"), part):
            if os.path.exists(path):
                os.remove(path)

    def wget_argv(self, part, url):
        return ["wget"] + substitute(self.wget, {self.wget_part: part, self.wget_url: url})

    def unpack_argv(self, archive, out):
        return ["7zz"] + [a.replace(self.unpack_out, out) if a.startswith("-o") else a
                          for a in substitute(self.unpack, {self.unpack_archive: archive})]


# --- the stages --------------------------------------------------------------

CP_DR = "cp -dR --preserve=mode,timestamps"


def copy_stage(bin_dir, tree, work, name):
    dst = os.path.join(work, "copy-" + name)
    tool = os.path.join(bin_dir, "external tools", "ifileop copy", "copy")
    driver = os.path.join(bin_dir, "bench_copy")
    check = same_tree(tree, dst)
    bare = [
        Command("cp -a", ["cp", "-a", tree + "/.", dst + "/"], fresh(dst), check),
        Command(CP_DR, ["cp", "-dR", "--preserve=mode,timestamps", tree + "/.", dst + "/"], fresh(dst), check),
    ]
    return bare, [
        Command("copy tool", [tool, tree, dst], fresh(dst), check),
        Command("copy-tool copier", [driver, "tool", tree, dst], fresh(dst), check),
        Command("shell copier", [driver, "shell", tree, dst], fresh(dst), check),
        # Leaves hidden entries out by design.
        Command("built-in copier", [driver, "simple", tree, dst], fresh(dst), same_tree(tree, dst, skip_hidden=True)),
    ]


def stages(args, bin_dir, data, work, server, lines):
    archive = os.path.join(data["archive"], "update.7z")
    archive_md5 = md5_of(archive)
    out = os.path.join(work, "unpacked")
    download = os.path.join(work, "download.7z")
    url = server.url("archive/update.7z")
    # 7-Zip keeps times to the 100 ns and modes: the unpacked tree is the
    # packed one.
    unpack_check = same_tree(data["mixed"], out)
    yield ("copy: one large file (%d MiB)" % args.large_mib,) + copy_stage(bin_dir, data["large"], work, "large")
    yield ("copy: %d small files" % args.small_files,) + copy_stage(bin_dir, data["small"], work, "small")
    yield ("copy: mixed tree (%d MiB)" % args.mixed_mib,) + copy_stage(bin_dir, data["mixed"], work, "mixed")
    yield "md5 of the archive", [
        Command("md5sum", ["md5sum", archive], check=expect_in_output(archive_md5)),
    ], [
        Command("md5 check", [os.path.join(bin_dir, "bench_md5"), archive], check=expect_in_output(archive_md5)),
    ]
    yield "unpacking the archive", [
        Command("7zz x", lines.unpack_argv(archive, out), fresh(out), unpack_check),
    ], [
        Command("extractor", [os.path.join(bin_dir, "bench_extract"), archive, out], fresh(out), unpack_check),
    ]
    # The downloader takes the archive's digest while Wget writes it: the
    # second bare side does both, one after the other.
    download_then_md5 = bare_script(bare_download(lines, url))
    yield "download of the archive (loopback)", [
        Command("wget", lines.wget_argv(download + ".part", url), remove(download, download + ".part"),
                same_digest(archive, download + ".part")),
        Command("wget, md5sum", ["bash", "-c", download_then_md5, "bash", download + ".part"],
                remove(download, download + ".part"),
                all_of(same_digest(archive, download + ".part"), expect_in_output(archive_md5))),
    ], [
        Command("downloader", [os.path.join(bin_dir, "bench_download"), url, download],
                remove(download, download + ".part"), same_digest(archive, download)),
    ]
    for name, card, check in (
            ("recognition: a typical card", "card-typical", expect_in_output("matches 1")),
            ("recognition: %d files in the card root" % args.card_files, "card-root", expect_in_output("matches 1")),
            ("full recognition: %d files in the key folder" % args.card_files, "card-keys",
             expect_in_output("CARD01.key"))):
        full = ["--full"] if name.startswith("full") else []
        yield name, [
            Command("find", ["find", data[card], "-name", "*.key"],
                    check=expect_in_output(os.path.join(data[card], "Navngo", "Map", "CARD01.key"))),
        ], [
            Command(name.split(":")[0], [os.path.join(bin_dir, "bench_recognize")] + full + [data[card]],
                    check=all_of(check, expect_in_output("matches 1"))),
        ]
    # Made only when it runs: it records one whole update first.
    name = "whole update of a card (%d MiB archive, %d MiB installation)" % (args.mixed_mib, args.install_mib)
    if selected(args, name):
        yield (name,) + update_stage(bin_dir, data, work, server, lines)


def selected(args, name):
    return not args.only or any(o in name for o in args.only)


def md5_of(path):
    h = hashlib.md5()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def shell_words(argv):
    """argv as words of a bash script, where "$N" (alone, at the start of a
    path or right after -o) stands for the script's Nth argument."""
    def word(a):
        for prefix in ("", "-o"):
            rest = a[len(prefix):]
            if a.startswith(prefix + "$") and rest[1:2].isdigit():
                return prefix + '"%s"' % rest[:2] + (shlex.quote(rest[2:]) if rest[2:] else "")
        return shlex.quote(a)
    return " ".join(map(word, argv))


def bare_script(steps):
    """A bash script of bare steps, (name, command) each, marked with bash's
    clock, which costs no process of its own."""
    lines = ["set -e"]
    for name, command in steps + [("end", None)]:
        lines.append('echo "mark %s $EPOCHREALTIME"' % name)
        if command:
            lines.append(command)
    return "\n".join(lines) + "\n"


# The bare steps, with Wget's and 7-Zip's command lines as the workers give
# them; "$1" is the archive's partial file, "$2" the folder to unpack into,
# "$3" the installation; for the format's work "$4" is the card, "$5" the
# folder for the kept files and "$6" the one for their archive.
def bare_download(lines, url):
    return [("download", shell_words(lines.wget_argv("$1", url)) + " 2>/dev/null"), ("md5", 'md5sum "$1"')]


def bare_update(lines, url):
    return bare_download(lines, url) + [
        ("unpack", shell_words(lines.unpack_argv("$1", "$2")) + " >/dev/null 2>&1"),
        ("copy", 'cp -a "$2/." "$3/"'),
    ]


# The files the format keeps, as its selector picks them
# (WinFormatMemoryCardPrepairer::WfmcpFileSelector), found from the card's
# root: what the recognition needs of this layout (the key folder's key
# files, the installation's program; package.lst only in the other layout)
# whatever its size, else every file or link of at most 5 MiB outside
# hidden entries (the copy aside leaves them out) and font, image, photo
# and sound folders in any letter case; NUL-separated.
KEPT_FIND = ("find . -mindepth 1"
             " \\( -ipath './Navngo/Map/*.key' ! -ipath './Navngo/Map/*/*'"
             " -o -ipath './Navngo/*.exe' ! -ipath './Navngo/*/*' \\) ! -type d -print0"
             " -o \\( -name '.*' -o -type d \\( -iname font -o -iname image -o -iname photo -o -iname sound \\) \\)"
             " -prune -o \\( -type f -o -type l \\) -size -%dc -print0" % (KEPT_LIMIT + 1))


def bare_format_update(lines, url, archive_argv):
    """The bare pipeline with the format's work between the unpacking and
    the copy, in the update's order: the kept files copied aside and stored
    (7-Zip's switches as the format gives them, the archive then moved into
    its folder), the card emptied as the format stand-in does (its entries
    moved at once into a hidden folder beside it, removed by a process left
    running), the kept files back onto the card and written out to it (the
    update's put-back counts as done only then) and their copy removed,
    then the update's copy and the unpacked folder removed, as the update
    removes its temporary folders, and the card written out, as the update
    writes it out before the kept files' set ends."""
    return bare_download(lines, url) + [
        ("unpack", shell_words(lines.unpack_argv("$1", "$2")) + " >/dev/null 2>&1"),
        ("keep", 'mkdir -p "$5/files"; (set -o pipefail; cd "$4"; %s | xargs -0 -r cp -a --parents -t "$5/files")'
         % KEPT_FIND),
        ("archive", shell_words(archive_argv("$5/kept.part.7z", "$5/files")) + " >/dev/null 2>&1; "
         'mkdir -p "$6"; mv "$5/kept.part.7z" "$6/kept.7z"'),
        ("format", 'away=$(mktemp -d "$(dirname "$4")/.$(basename "$4").bare-XXXXXX"); shopt -s dotglob; '
         'mv -t "$away" -- "$4"/*; shopt -u dotglob; rm -rf "$away" </dev/null >/dev/null 2>&1 &'),
        ("put-back", 'cp -a "$5/files/." "$4/" && sync -f "$4"'),
        ("remove-kept", 'rm -rf "$5"'),
        ("copy", 'cp -a "$2/." "$3/"'),
        ("remove-unpacked", 'rm -rf "$2"'),
        ("write-out", 'sync -f "$4"'),
    ]


def kept_by_format(card, update_tree, install):
    """What the format keeps of the card (not hidden, at most 5 MiB, outside
    font, image, photo and sound folders), less what the update (the tree
    update_tree, when given, into the folder install) replaces."""
    replaced = set(source_manifest(update_tree)) if update_tree else set()
    prefix = install + "/"

    def select(rel, st):
        if st.st_size > KEPT_LIMIT or not os.path.isfile(os.path.join(card, rel)):
            return False
        if any(part.lower() in ("font", "image", "photo", "sound") for part in rel.split("/")[:-1]):
            return False
        return not (rel.startswith(prefix) and rel[len(prefix):] in replaced)
    return {k: plain(v) for k, v in manifest(card, skip_hidden=True, select=select).items()}


def kept_archive_line(bin_dir, work, driver_argv, prepare, env):
    """7-Zip's archiving of the format's kept files, as the format gives it:
    recorded from one whole update; argv(archive, files) puts in the
    archive and the folder whose entries it stores."""
    prepare()
    runs = recorded_runs(work, shutil.which("7zz"), driver_argv, "7z/7z", env)
    archiving = [r for r in runs if r and r[0] == "a"]
    paths = [a for a in archiving[-1][1:] if not a.startswith("-")] if archiving else []
    if len(paths) != 2 or not paths[1].endswith("/*"):
        raise SystemExit("the format's 7-Zip runs were not recognised: %r" % runs)
    run = archiving[-1]

    def argv(archive, files):
        return ["7zz"] + substitute(run, {paths[0]: archive, paths[1]: files + "/*"})
    return argv


def gone_beside(folder, prefix, seconds=120):
    """Waits until nothing beside folder starts with prefix: the emptied
    entries of a run's format, removed by a process that outlives the run,
    are gone before the next run starts."""
    parent = os.path.dirname(folder)
    deadline = time.monotonic() + seconds
    while any(name.startswith(prefix) for name in os.listdir(parent)):
        if time.monotonic() > deadline:
            raise SystemExit("the emptied entries of %s are still beside it after %d s" % (folder, seconds))
        time.sleep(0.01)


def archive_holds(folder, kept):
    """folder holds one archive, and it lists every kept file."""
    def check(_):
        archives = os.listdir(folder) if os.path.isdir(folder) else []
        if len(archives) != 1:
            return "expected one archive in %s, found %r" % (folder, archives)
        listing = subprocess.run(["7zz", "l", "-ba", "-slt", os.path.join(folder, archives[0])],
                                 stdout=subprocess.PIPE, check=True).stdout.decode(errors="replace")
        names = {line[len("Path = "):] for line in listing.splitlines() if line.startswith("Path = ")}
        missing = sorted(set(kept) - names)
        return "archive lacks %s" % ", ".join(missing[:5]) if missing else None
    return check


def update_stage(bin_dir, data, work, server, lines):
    """The card holds an installation shaped like a real one (thousands of
    small files, a few large ones) and the owner's files before each run; the
    program updates it through the update process, the bare pipeline
    downloads, checks, unpacks and copies the same archive onto it, and the
    second one does the format's work as well."""
    archive = os.path.join(data["update"], "update.7z")
    digest = md5_of(archive)
    url = server.url("update/update.7z")
    card = os.path.join(work, "update-card")
    table = os.path.join(work, "cards.json")
    program_data = os.path.join(work, "update-data")
    program_tmp = os.path.join(work, "update-tmp")
    program_cache = os.path.join(work, "update-cache")
    bare_part = os.path.join(work, "bare-update.7z.part")
    bare_unpacked = os.path.join(work, "bare-unpacked")
    bare_kept = os.path.join(work, "bare-kept")
    bare_backup = os.path.join(work, "bare-data", "licensebackup")
    source_card = data["card-installed"]
    tree = os.path.join(data["update"], "tree")
    kept = kept_by_format(source_card, tree, "Navngo")
    # All that the format keeps of the card, what the update replaces
    # included: the archive's content.
    archived = kept_by_format(source_card, None, "Navngo")
    # After the format the card holds the kept files and the update, nothing
    # else (hidden entries and large files of the card are gone).
    allowed = set(kept) | {os.path.join("Navngo", k) for k, v in source_manifest(tree).items() if v[0] != "d"}

    def prepare():
        gone_beside(card, "." + os.path.basename(card) + ".")
        shutil.rmtree(card, ignore_errors=True)
        shutil.copytree(source_card, card, symlinks=True)
        with open(table, "w") as f:
            f.write('[{"root": "%s", "label": "NAVI", "readOnly": false, "ready": true}]' % card)
        for folder in (program_data, program_tmp, program_cache, bare_unpacked, bare_kept,
                       os.path.dirname(bare_backup)):
            shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(program_tmp)
        if os.path.exists(bare_part):
            os.remove(bare_part)

    def kept_files_back(_):
        have = {k: plain(v) for k, v in manifest(card, skip_hidden=True).items()}
        found = differences(kept, {k: v for k, v in have.items() if k in kept})
        return "kept files: " + "; ".join(found) if found else None

    def emptied(_):
        left = sorted(k for k, v in manifest(card).items() if v[0] != "d" and k not in allowed)
        return "not emptied by the format: " + ", ".join(left[:5]) if left else None

    env = {"VELMOR_CARDS": table, "VELMOR_DISKPREP_AWAY_MS": "0", "XDG_DATA_HOME": program_data,
           "TMPDIR": program_tmp, "XDG_CACHE_HOME": program_cache}
    installed = os.path.join(card, "Navngo")
    update_argv = [os.path.join(bin_dir, "bench_update"), url, digest, card]
    script = bare_script(bare_update(lines, url))
    format_script = bare_script(bare_format_update(
        lines, url, kept_archive_line(bin_dir, work, update_argv, prepare, env)))
    return [
        Command("bare pipeline", ["bash", "-c", script, "bash", bare_part, bare_unpacked, installed], prepare,
                all_of(holds_tree(tree, installed), expect_in_output(digest))),
        Command("bare pipeline with the format's work",
                ["bash", "-c", format_script, "bash", bare_part, bare_unpacked, installed, card, bare_kept,
                 bare_backup], prepare,
                all_of(holds_tree(tree, installed), expect_in_output(digest), kept_files_back, emptied,
                       archive_holds(bare_backup, archived))),
    ], [
        Command("update process", update_argv, prepare,
                all_of(holds_tree(tree, installed), kept_files_back, emptied,
                       archive_holds(os.path.join(program_data, "VelmorUpdater", "licensebackup"), archived)),
                env),
    ]


# --- bytes written to a real card ------------------------------------------

WRITES = "writes: bytes written to a real card by the whole update"

# Runs inside realcard run --kernel (root, Debian's kernel, cards mounted by
# its vfat): BIN DEMO WORK MD5. Each pipeline gets a card of 1 GiB of its
# own, filled with the demo's card through udisks and mounted again, and
# prints the bytes the block layer counted on its partition from then until
# its card is unmounted; the cards are read back only after that.
WRITES_SCRIPT = r"""
set -euo pipefail
bin="$1" demo="$2" work="$3" md5="$4" rc="$REALCARD"
written() { awk '{ print $7 * 512 }' "/sys/class/block/$(basename "$("$rc" device "$1")")/stat"; }
filled() {
  "$rc" card "$1" 1024 NAVI >/dev/null
  local point
  point="$("$rc" mount "$1")"
  cp -r "$demo/card/." "$point/"
  "$rc" unmount "$1"
  "$rc" mount "$1"
}
same() { # the card NAME mounted again holds the release and the owner's files
  local point
  point="$("$rc" mount "$1")"
  diff -r "$demo/release" "$point/Navngo" >&2
  (cd "$demo/card" && find . -path ./Navngo -prune -o -type f -print0 | xargs -0 -I{} cmp {} "$point/{}") >&2
  "$rc" unmount "$1"
}
# The bare pipeline: mkfs.fat, the kept files and the release copied with
# cp -r, the card mounted by the kernel's vfat with its own options
# ("kernel") or as udisks mounts it ("udisks": flush among its options).
bare() {
  local name="$1" how="$2" dev point before
  filled "$name" >/dev/null
  dev="$("$rc" device "$name")"
  before="$(written "$name")"
  "$rc" unmount "$name"
  mkfs.fat -F 32 -n NAVI "$dev" >/dev/null
  if [ "$how" = kernel ]; then
    point="$work/$name"
    mkdir -p "$point"
    mount -t vfat -o shortname=mixed,utf8 "$dev" "$point"
  else
    point="$("$rc" mount "$name")"
  fi
  cp -r "$demo/kept/." "$point/"
  cp -r "$demo/release/." "$point/Navngo/"
  if [ "$how" = kernel ]; then umount "$point"; else "$rc" unmount "$name"; fi
  echo "bytes bare-$how $(( $(written "$name") - before ))"
  same "$name"
}
bare bare1 kernel
bare bare2 udisks
point="$(filled update)"
dev="$("$rc" device update)"
mkdir -p "$work/data/VelmorUpdater" "$work/cache" "$work/tmp"
cp "$demo/update.7z" "$work/data/VelmorUpdater/update.7z"
before="$(written update)"
LC_ALL=C.UTF-8 XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" TMPDIR="$work/tmp" windir="$bin/standins" \
  "$bin/bench_update" --bytes-of "$dev" http://127.0.0.1:9/update.7z "$md5" "$point" >"$work/update.out" \
  2>"$work/update.log" || { tail -n 30 "$work/update.log" >&2; cat "$work/update.out" >&2; exit 1; }
grep -qx ok "$work/update.out" || { cat "$work/update.out" >&2; exit 1; }
"$rc" unmount update
echo "bytes update $(( $(written update) - before ))"
grep '^step-bytes ' "$work/update.out"
same update
"""


def run_writes(args, build, bin_dir, data):
    """The bytes written: the lines of WRITES_SCRIPT as a dict, the update's
    steps in their order under "steps"; None, saying why, where the machine
    cannot run a virtual machine with Debian's kernel."""
    realcard = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "realcard", "realcard")
    if os.geteuid() != 0:
        print("writes: skipped, the real-card environment runs as root only", flush=True)
        return None
    work = "/tmp/velmor-bench-writes"
    md5 = md5_of(os.path.join(data["demo"], "update.7z"))
    print("running %s (a virtual machine, some minutes) ..." % WRITES, flush=True)
    run = subprocess.run([realcard, "run", "--kernel", os.path.join(build, "realcard-kernel"), "--timeout", "1500",
                          "--", "bash", "-c", WRITES_SCRIPT, "bash", bin_dir, data["demo"], work, md5],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out = run.stdout.decode(errors="replace")
    if run.returncode == 77:
        print("writes: skipped: " + run.stderr.decode(errors="replace").strip().splitlines()[-1], flush=True)
        return None
    if run.returncode != 0:
        sys.stderr.write(run.stderr.decode(errors="replace")[-6000:])
        raise SystemExit("the bytes written were not measured (exit code %d)" % run.returncode)
    found = {"steps": []}
    for line in out.splitlines():
        words = line.split()
        if len(words) == 3 and words[0] == "bytes":
            found[words[1]] = int(words[2])
        elif len(words) == 3 and words[0] == "step-bytes":
            found["steps"].append((words[1], int(words[2])))
    return found


def print_writes(found):
    mib = 1 << 20
    bare = found["bare-kernel"]
    print()
    print("Bytes written to the card (the block layer's count on its partition, from the filled card mounted until")
    print("it is unmounted), a card of 1 GiB on Debian's kernel (its vfat): the demo's installation of 1398h1 and")
    print("the owner's small files, updated to 1400h1. Ratio: / the bare pipeline on the kernel's own options.")
    print()
    print("| pipeline | written (MiB) | ratio |")
    print("|---|---:|---:|")
    for label, key in (("update process", "update"),
                       ("bare pipeline: mkfs.fat, cp -r of the kept files, cp -r of the release", "bare-kernel"),
                       ("the same bare pipeline on the card as udisks mounts it (flush)", "bare-udisks")):
        print("| %s | %.2f | %.3f |" % (label, found[key] / mib, found[key] / bare))
    print()
    print("The update's steps (MiB; a step lasts until the next status; \"end\": from the update's end until the")
    print("card is unmounted):")
    print()
    print("| step | written (MiB) |")
    print("|---|---:|")
    steps = found["steps"] + [("end", found["update"] - sum(n for _, n in found["steps"]))]
    for name, n in steps:
        print("| %s | %.2f |" % (name, n / mib))


# --- the table ---------------------------------------------------------------

def timing_wanted(args):
    return not args.only or any("writes" not in o for o in args.only)


def main():
    args = parse_args()
    if args.wants_writes:
        sys.exit(0 if selected(args, WRITES) else 1)
    build = os.path.abspath(args.build)
    bin_dir = os.path.join(build, "bin")
    data_dir = os.path.abspath(args.data or os.path.join(args.build, "bench-data"))
    data = generate(args, data_dir, timing_wanted(args))
    rows = []
    if timing_wanted(args):
        work = tempfile.mkdtemp(prefix="velmor-bench-", dir=data_dir)
        mem_file = os.path.join(work, "peak")
        server = Server(data_dir)
        load_before = os.getloadavg()
        started = time.perf_counter()
        try:
            lines = ToolLines(bin_dir, data, work, server)
            for name, bare, ours in stages(args, bin_dir, data, work, server, lines):
                if not selected(args, name):
                    continue
                print("running %s ..." % name, flush=True)
                run_stage(bare + ours, args.runs, mem_file)
                rows.append((name, bare, ours))
        finally:
            server.stop()
            shutil.rmtree(work, ignore_errors=True)
    writes = run_writes(args, build, bin_dir, data) if selected(args, WRITES) else None
    if rows:
        print_table(rows, args.runs, load_before, os.getloadavg(), time.perf_counter() - started)
    if writes:
        print_writes(writes)


def median(values):
    return statistics.median(values)


def cells(values, fmt):
    return " / ".join(fmt % v for v in values)


def print_table(rows, runs, load_before, load_after, seconds):
    print()
    print("Medians of %d runs, each checked by content; %d CPUs, load average (1 min) %.1f at the start and"
          % (runs, os.cpu_count(), load_before[0]))
    print("%.1f at the end, %.0f s in all. \"stage\": for a driver, the worker's run inside it (the program's"
          % (load_after[0], seconds))
    print("start-up left out); for a bare pipeline, from its first step to its end; for a tool, its whole")
    print("process. \"process\": the whole process of each side. Ratios: ours / bare (two figures where")
    print("a row has two bare tools or pipelines). Peak: largest resident set (MiB), tools started by a")
    print("driver included. Own CPU: the driver's, without its tools.")
    print()
    print("| stage | ours | bare tool | stage ours (s) | stage bare (s) | stage ratio | process ours (s) "
          "| process bare (s) | process ratio | peak ours | peak bare | own CPU (s) |")
    print("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name, bare, ours in rows:
        bare_stage = [median(b.times) for b in bare]
        bare_wall = [median(b.walls) for b in bare]
        for c in ours:
            t, w = median(c.times), median(c.walls)
            cpu = "%.3f" % median(c.self_cpu) if c.self_cpu else ""
            print("| %s | %s | %s | %.4f | %s | %s | %.4f | %s | %s | %.1f | %s | %s |" % (
                name, c.label, " / ".join(b.label for b in bare), t, cells(bare_stage, "%.4f"),
                cells([t / b for b in bare_stage], "%.2f"), w, cells(bare_wall, "%.4f"),
                cells([w / b for b in bare_wall], "%.2f"), max(c.peaks) / 1024,
                cells([max(b.peaks) / 1024 for b in bare], "%.1f"), cpu))
    for name, bare, ours in rows:
        commands = ours + bare
        if all(c.steps for c in commands):
            print_steps(name, commands)


def print_steps(name, commands):
    """Where the time of a stage goes, step by step (medians)."""
    # Each command's steps in its order: a step the earlier commands lack
    # comes before its command's next step that they have, else last.
    names = []
    for c in commands:
        steps = list(c.steps)
        for i, n in enumerate(steps):
            if n in names:
                continue
            later = [names.index(m) for m in steps[i + 1:] if m in names]
            names.insert(later[0] if later else len(names), n)
    print()
    print("Steps of \"%s\" (medians, s; a step lasts until the next begins):" % name)
    print()
    print("| step | " + " | ".join(c.label for c in commands) + " |")
    print("|---|" + "---:|" * len(commands))
    for step in names:
        row = ["%.4f" % median(c.steps[step]) if step in c.steps else "" for c in commands]
        print("| %s | %s |" % (step, " | ".join(row)))


if __name__ == "__main__":
    main()
