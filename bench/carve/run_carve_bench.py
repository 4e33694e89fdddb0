#!/usr/bin/env python3
"""Carving benchmark. Builds a ground-truth image (1 GiB by default): baseline, progressive and bare
JPEGs (some with Exif thumbnails) and TIFFs in both byte orders at 4096-byte cluster starts, with
PNG, GIF, BMP and ZIP files planted among them, in random filler. Then carves it, and every
image path given, with this engine (release build), with a plain sequential read (cat to
/dev/null), with foremost in its normal and its quick (-q) mode and with scalpel (Debian
packages, run as black boxes with a configuration for the same formats: the engine's four JPEG
headers and the two TIFF byte orders). Each is run three times and its best time counts.

Prints per tool: seconds, MB/s, bytes read per byte of the image and write calls (both from
/proc/PID/io of a shell that waited for the tool; the engine's own counts beside them), outputs,
recall, precision and outputs of exactly the planted length; and per format the outputs of
exactly the planted length and output bytes against planted bytes. Images given on the command
line have no ground truth: only time, reads and writes are printed for them.

Usage: run_carve_bench.py [--work DIR] [--size MiB] [IMAGE ...]
       (needs imagemagick, exiftool, foremost, scalpel, cmake, clang-14)
"""
import argparse
import io
import os
import random
import re
import shutil
import subprocess
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLUSTER = 4096
RUNS = 3
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
WORK = None  # set by main()


def run(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def bare(jpeg):
    """The same picture without its APP segments: FF D8 directly followed by its tables."""
    out, i = bytearray(jpeg[:2]), 2
    while jpeg[i] == 0xFF and 0xE0 <= jpeg[i + 1] <= 0xEF:
        i += 2 + int.from_bytes(jpeg[i + 2:i + 4], "big")
    return bytes(out + jpeg[i:])


def make_pictures(folder):
    """A pool of distinct files of varied sizes: baseline, progressive and bare JPEGs (some with Exif
    thumbnails), TIFFs in both byte orders, and PNG, GIF, BMP and ZIP files no tool is asked for."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(1)
    files = []
    for k in range(40):
        w, h = rng.choice([(320, 240), (640, 480), (1024, 768), (160, 120), (800, 600)])
        name = os.path.join(folder, "p%02d.jpg" % k)
        interlace = ["-interlace", "Plane"] if k % 4 == 1 else []
        run(CONVERT, "-size", "%dx%d" % (w, h), "-seed", str(k), "plasma:", "-quality", str(rng.randint(60, 95)),
            *interlace, name)
        if k % 3 == 0:
            thumb = os.path.join(folder, "thumb%02d.jpg" % k)
            run(CONVERT, "-size", "96x72", "-seed", str(100 + k), "plasma:", "-quality", "70", thumb)
            run("exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, name)
        data = open(name, "rb").read()
        files.append(bare(data) if k % 8 == 6 else data)
    for k in range(16):
        w, h = rng.choice([(200, 150), (320, 240), (400, 300)])
        name = os.path.join(folder, "t%02d.tif" % k)
        endian = "LSB" if k % 2 == 0 else "MSB"
        run(CONVERT, "-size", "%dx%d" % (w, h), "-seed", str(200 + k), "plasma:", "-endian", endian, "-compress", "none",
            name)
        files.append(open(name, "rb").read())
    for k, ext in enumerate(["png", "gif", "bmp", "png"]):
        name = os.path.join(folder, "o%02d.%s" % (k, ext))
        run(CONVERT, "-size", "300x200", "-seed", str(300 + k), "plasma:", name)
        files.append(open(name, "rb").read())
    packed = io.BytesIO()
    with zipfile.ZipFile(packed, "w") as z:
        z.writestr("noise.bin", random.Random(3).randbytes(200000))
    files.append(packed.getvalue())
    return files


def make_image(path, contents, size):
    """Plants files at cluster starts with random gaps of random filler; returns [(offset, bytes)]."""
    rng = random.Random(2)
    planted = []
    with open(path, "wb") as image:
        at = 0
        while True:
            gap = rng.randint(1, 64) * CLUSTER
            data = rng.choice(contents)
            start = at + gap
            if start + len(data) + CLUSTER > size:
                break
            image.write(os.urandom(gap))
            image.write(data)
            planted.append((start, data))
            end = start + len(data)
            at = (end + CLUSTER - 1) // CLUSTER * CLUSTER
            image.write(os.urandom(at - end))
        image.write(os.urandom(size - at))
    return planted


def planted_format(data):
    if data[:2] == b"\xff\xd8":
        return "jpg"
    if data[:4] in (b"II*\x00", b"MM\x00*"):
        return "tif"
    return "other"


def output_format(path):
    return os.path.splitext(path)[1].lstrip(".").lower()


def score(outputs, planted):
    """outputs: [(offset, path)]. A JPEG or TIFF is recovered when an output at its offset starts with
    its bytes; returns (recovered, outputs that recovered one, outputs of exactly its length)."""
    by_offset = {offset: data for offset, data in planted if planted_format(data) != "other"}
    correct = set()
    exact = 0
    for offset, path in outputs:
        data = by_offset.get(offset)
        if data is None:
            continue
        with open(path, "rb") as f:
            if f.read(len(data)) == data:
                correct.add(offset)
                exact += os.path.getsize(path) == len(data)
    good_outputs = sum(1 for offset, _ in outputs if offset in correct)
    return len(correct), good_outputs, exact


def per_format(outputs, planted):
    """{format: (outputs, outputs of exactly the planted length, output bytes, planted bytes)}."""
    by_offset = {offset: data for offset, data in planted}
    figures = {}
    for _, data in planted:
        f = figures.setdefault(planted_format(data), [0, 0, 0, 0])
        f[3] += len(data)
    for offset, path in outputs:
        f = figures.setdefault(output_format(path), [0, 0, 0, 0])
        size = os.path.getsize(path)
        f[0] += 1
        f[2] += size
        data = by_offset.get(offset)
        if data is not None and size == len(data):
            f[1] += 1
    return figures


def measured(args, out_file):
    """Runs args under a shell that then prints its own /proc io, which includes the waited-for tool:
    (seconds, bytes read, write calls, the tool's standard output, kept in out_file)."""
    script = '"$@" > "$OUT" 2>/dev/null; cat /proc/$$/io'
    start = time.monotonic()
    result = subprocess.run(["bash", "-c", script, "bash", *args], check=True, capture_output=True, text=True,
                            env=dict(os.environ, OUT=out_file))
    seconds = time.monotonic() - start
    counters = dict(line.split(": ") for line in result.stdout.splitlines() if ": " in line)
    return seconds, int(counters["rchar"]), int(counters["syscw"]), open(out_file, errors="replace").read()


def best_of(args, prepare, out_file):
    """The fastest of RUNS runs; prepare() empties the output folder before each."""
    best = None
    for _ in range(RUNS):
        prepare()
        figures = measured(args, out_file)
        if best is None or figures[0] < best[0]:
            best = figures
    return best


def outputs_of_engine(folder):
    found = []
    for name in os.listdir(folder):
        m = re.match(r"f(\d+)\.", name)
        if m:
            found.append((int(m.group(1)) * 512, os.path.join(folder, name)))
    return found, sum(1 for n in os.listdir(folder) if n.startswith("t"))


def outputs_of_foremost(folder):
    found = []
    for sub in os.listdir(folder):
        subdir = os.path.join(folder, sub)
        if not os.path.isdir(subdir):
            continue
        for name in os.listdir(subdir):
            m = re.match(r"(\d+)", name)
            if m:
                found.append((int(m.group(1)) * 512, os.path.join(subdir, name)))
    return found


def outputs_of_scalpel(folder):
    found = []
    paths = {}
    for dirpath, _, names in os.walk(folder):
        for name in names:
            paths[name] = os.path.join(dirpath, name)
    audit = os.path.join(folder, "audit.txt")
    for line in open(audit, errors="replace"):
        parts = line.split()
        if len(parts) >= 4 and parts[0] in paths and parts[1].isdigit():
            found.append((int(parts[1]), paths[parts[0]]))
    return found


def fresh(folder, create):
    """Empties the output folder; the peers create theirs, the engine writes into an existing one."""
    def prepare():
        shutil.rmtree(folder, ignore_errors=True)
        if create:
            os.makedirs(folder)
    return prepare


def write_peer_config(path):
    # TIFF has no footer: these tools then write the maximum size for every header, so the maximum
    # is kept near the largest planted picture (1 MiB for TIFF, 20 MiB for JPEG).
    with open(path, "w") as f:
        for marker in ("e0", "e1", "ec", "fe"):
            f.write("jpg y 20971520 \\xff\\xd8\\xff\\x%s \\xff\\xd9\n" % marker)
        f.write("tif y 1048576 \\x49\\x49\\x2a\\x00\n")
        f.write("tif y 1048576 \\x4d\\x4d\\x00\\x2a\n")


def carve_all(bench, conf, image, planted):
    """Every tool on one image; returns the table rows and the per-format figures."""
    size = os.path.getsize(image)
    subprocess.run(["cat", image], stdout=subprocess.DEVNULL)  # warm the page cache like every run after it
    rows, formats = [], []
    seconds, read, writes, _ = best_of(["cat", image], lambda: None, "/dev/null")
    rows.append(("cat > /dev/null", seconds, read / size, writes, None))
    tools = (
        ("korvalen carving", lambda o: [bench, image, o + "/"], outputs_of_engine),
        ("foremost", lambda o: ["foremost", "-c", conf, "-i", image, "-o", o], outputs_of_foremost),
        ("foremost -q", lambda o: ["foremost", "-q", "-c", conf, "-i", image, "-o", o], outputs_of_foremost),
        ("scalpel", lambda o: ["scalpel", "-c", conf, "-o", o, image], outputs_of_scalpel),
    )
    for name, args, parse in tools:
        out = os.path.join(WORK, "out-" + name.replace(" ", ""))
        seconds, read, writes, stdout = best_of(args(out), fresh(out, name == "korvalen carving"),
                                                os.path.join(WORK, "tool-stdout.txt"))
        if name == "korvalen carving":
            own = dict(zip(stdout.split()[::2], stdout.split()[1::2]))
            print("engine's own counts: %s bytes read (%.3f per byte), %s write calls" % (
                own["bytes_read"], int(own["bytes_read"]) / size, own["write_calls"]))
        found = parse(out)
        if isinstance(found, tuple):
            found = found[0]
        scores = score(found, planted) if planted else None
        rows.append((name, seconds, read / size, writes, (len(found),) + scores if scores else None))
        if planted:
            formats.append((name, per_format(found, planted)))
        shutil.rmtree(out, ignore_errors=True)
    return rows, formats


def print_table(size, rows, targets):
    mb = size / 1e6
    print("%-18s %8s %8s %10s %11s %8s %8s %9s %6s" % ("tool", "seconds", "MB/s", "reads/byte", "write calls",
                                                      "outputs", "recall", "precision", "exact"))
    for name, seconds, reads, writes, scores in rows:
        outputs = recall = precision = exact = "-"
        if scores:
            outputs, recovered, good, exact = scores
            recall = "%.3f" % (recovered / targets)
            precision = "%.3f" % (good / outputs) if outputs else "-"
        print("%-18s %8.2f %8.1f %10.3f %11d %8s %8s %9s %6s" % (name, seconds, mb / seconds, reads, writes, outputs,
                                                                recall, precision, exact))


def main():
    global WORK
    parser = argparse.ArgumentParser(description="Carving benchmark against cat, foremost and scalpel.")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-carve"))
    parser.add_argument("--size", type=int, default=1024, help="size of the built image in MiB")
    parser.add_argument("images", nargs="*", help="more images to carve (no ground truth)")
    options = parser.parse_args()
    WORK = os.path.abspath(options.work)
    os.makedirs(WORK, exist_ok=True)
    build = os.path.join(WORK, "build")
    run("cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_C_COMPILER=clang-14",
        "-DCMAKE_CXX_COMPILER=clang++-14", stdout=subprocess.DEVNULL)
    run("cmake", "--build", build, "--target", "carve_bench", stdout=subprocess.DEVNULL)
    bench = os.path.join(build, "bench", "carve", "carve_bench")
    conf = os.path.join(WORK, "peers.conf")
    write_peer_config(conf)

    image = os.path.join(WORK, "carve-bench.img")
    size = options.size << 20
    planted = make_image(image, make_pictures(os.path.join(WORK, "pictures")), size)
    kinds = [planted_format(d) for _, d in planted]
    progressive = sum(1 for _, d in planted if planted_format(d) == "jpg" and b"\xff\xc2" in d[:4096])
    bare_jpegs = sum(1 for _, d in planted if d[:3] == b"\xff\xd8\xff" and not 0xE0 <= d[3] <= 0xEF)
    print("image: %d bytes, %d planted files: %d JPEG (%d progressive, %d bare), %d TIFF, %d others" % (
        size, len(planted), kinds.count("jpg"), progressive, bare_jpegs, kinds.count("tif"), kinds.count("other")))
    rows, formats = carve_all(bench, conf, image, planted)
    print_table(size, rows, kinds.count("jpg") + kinds.count("tif"))
    print()
    print("%-18s %6s %8s %12s %14s %14s %8s" % ("tool", "format", "outputs", "exact length", "output bytes",
                                                "planted bytes", "ratio"))
    for name, figures in formats:
        for fmt in sorted(figures):
            outputs, exact, out_bytes, planted_bytes = figures[fmt]
            ratio = "%.2f" % (out_bytes / planted_bytes) if planted_bytes else "-"
            print("%-18s %6s %8d %12d %14d %14d %8s" % (name, fmt, outputs, exact, out_bytes, planted_bytes, ratio))
    for other in options.images:
        print()
        print("image: %s, %d bytes" % (other, os.path.getsize(other)))
        rows, _ = carve_all(bench, conf, other, None)
        print_table(os.path.getsize(other), rows, 0)


if __name__ == "__main__":
    main()
