#!/usr/bin/env python3
"""Carving benchmark: builds a 1 GiB ground-truth image (JPEG and TIFF pictures at 4096-byte
cluster starts in random filler), then carves it with this engine (release build), with a plain
sequential read (cat to /dev/null), and with foremost and scalpel (Debian packages, run as black
boxes with a configuration for the same two formats). Prints MB/s, files recovered and
precision/recall for each, and per format the outputs of exactly the planted length and the
output bytes against the planted bytes.

Usage: run_carve_bench.py [WORK_DIR]   (needs imagemagick, exiftool, foremost, scalpel, cmake, clang-14)
"""
import os
import random
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WORK = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench-carve"))
IMAGE_SIZE = 1 << 30
CLUSTER = 4096
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"


def run(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def make_pictures(folder):
    """A pool of distinct pictures of varied sizes: JPEGs (some with Exif thumbnails) and TIFFs in both byte orders."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(1)
    pictures = []
    for k in range(40):
        w, h = rng.choice([(320, 240), (640, 480), (1024, 768), (160, 120), (800, 600)])
        name = os.path.join(folder, "p%02d.jpg" % k)
        run(CONVERT, "-size", "%dx%d" % (w, h), "-seed", str(k), "plasma:", "-quality", str(rng.randint(60, 95)), name)
        if k % 3 == 0:
            thumb = os.path.join(folder, "thumb%02d.jpg" % k)
            run(CONVERT, "-size", "96x72", "-seed", str(100 + k), "plasma:", "-quality", "70", thumb)
            run("exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + thumb, name)
        pictures.append(name)
    for k in range(16):
        w, h = rng.choice([(200, 150), (320, 240), (400, 300)])
        name = os.path.join(folder, "t%02d.tif" % k)
        endian = "LSB" if k % 2 == 0 else "MSB"
        run(CONVERT, "-size", "%dx%d" % (w, h), "-seed", str(200 + k), "plasma:", "-endian", endian, "-compress", "none",
            name)
        pictures.append(name)
    return pictures


def make_image(path, pictures):
    """Plants pictures at cluster starts with random gaps of random filler; returns [(offset, bytes)]."""
    rng = random.Random(2)
    contents = [open(p, "rb").read() for p in pictures]
    planted = []
    with open(path, "wb") as image:
        at = 0
        while True:
            gap = rng.randint(1, 64) * CLUSTER
            data = rng.choice(contents)
            start = at + gap
            if start + len(data) + CLUSTER > IMAGE_SIZE:
                break
            image.write(os.urandom(gap))
            image.write(data)
            planted.append((start, data))
            end = start + len(data)
            at = (end + CLUSTER - 1) // CLUSTER * CLUSTER
            image.write(os.urandom(at - end))
        image.write(os.urandom(IMAGE_SIZE - at))
    return planted


def planted_format(data):
    return "jpg" if data[:2] == b"\xff\xd8" else "tif"


def output_format(path):
    return os.path.splitext(path)[1].lstrip(".").lower()


def score(outputs, planted):
    """outputs: [(offset, path)]. A file is recovered when an output at its offset starts with its bytes."""
    by_offset = {offset: data for offset, data in planted}
    correct = set()
    for offset, path in outputs:
        data = by_offset.get(offset)
        if data is None:
            continue
        with open(path, "rb") as f:
            if f.read(len(data)) == data:
                correct.add(offset)
    good_outputs = sum(1 for offset, _ in outputs if offset in correct)
    return len(correct), good_outputs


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


def timed(args, **kw):
    start = time.monotonic()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.monotonic() - start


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


def main():
    os.makedirs(WORK, exist_ok=True)
    build = os.path.join(WORK, "build")
    run("cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_C_COMPILER=clang-14",
        "-DCMAKE_CXX_COMPILER=clang++-14", stdout=subprocess.DEVNULL)
    run("cmake", "--build", build, "--target", "carve_bench", stdout=subprocess.DEVNULL)
    bench = os.path.join(build, "bench", "carve", "carve_bench")

    image = os.path.join(WORK, "carve-1g.img")
    pictures = make_pictures(os.path.join(WORK, "pictures"))
    planted = make_image(image, pictures)
    mb = IMAGE_SIZE / 1e6
    print("image: %d bytes, %d planted files (%d JPEG, %d TIFF)" % (
        IMAGE_SIZE, len(planted), sum(d[:2] == b"\xff\xd8" for _, d in planted),
        sum(d[:2] in (b"II", b"MM") for _, d in planted)))

    rows = []
    subprocess.run(["cat", image], stdout=subprocess.DEVNULL)  # warm the page cache like every run after it
    seconds = timed(["cat", image])
    rows.append(("cat > /dev/null", seconds, "-", "-", "-", "-"))
    formats = []

    out = os.path.join(WORK, "out-engine")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    seconds = timed([bench, image, out + "/"])
    found, thumbnails = outputs_of_engine(out)
    recovered, good = score(found, planted)
    rows.append(("korvalen carving", seconds, len(found), recovered, good, thumbnails))
    formats.append(("korvalen carving", per_format(found, planted)))

    conf = os.path.join(WORK, "jpg-tif.conf")
    with open(conf, "w") as f:
        # TIFF has no footer: these tools then write the maximum size for every header, so the
        # maximum is kept near the largest planted picture (1 MiB for TIFF, 20 MiB for JPEG).
        f.write("jpg y 20971520 \\xff\\xd8\\xff\\xe0 \\xff\\xd9\n")
        f.write("jpg y 20971520 \\xff\\xd8\\xff\\xe1 \\xff\\xd9\n")
        f.write("tif y 1048576 \\x49\\x49\\x2a\\x00\n")
        f.write("tif y 1048576 \\x4d\\x4d\\x00\\x2a\n")
    for tool, args, parse in (
            ("foremost", lambda o: ["foremost", "-q", "-c", conf, "-i", image, "-o", o], outputs_of_foremost),
            ("scalpel", lambda o: ["scalpel", "-c", conf, "-o", o, image], outputs_of_scalpel)):
        o = os.path.join(WORK, "out-" + tool)
        shutil.rmtree(o, ignore_errors=True)
        seconds = timed(args(o))
        found = parse(o)
        recovered, good = score(found, planted)
        rows.append((tool, seconds, len(found), recovered, good, "-"))
        formats.append((tool, per_format(found, planted)))

    print("%-18s %8s %8s %8s %10s %8s %9s %7s" % ("tool", "seconds", "MB/s", "outputs", "recovered", "recall",
                                                  "precision", "thumbs"))
    for name, seconds, outputs, recovered, good, thumbs in rows:
        recall = "%.3f" % (recovered / len(planted)) if recovered != "-" else "-"
        precision = "%.3f" % (good / outputs) if outputs not in ("-", 0) else "-"
        print("%-18s %8.2f %8.1f %8s %10s %8s %9s %7s" % (name, seconds, mb / seconds, outputs, recovered, recall,
                                                          precision, thumbs))

    print()
    print("%-18s %6s %8s %12s %14s %14s %8s" % ("tool", "format", "outputs", "exact length", "output bytes",
                                                "planted bytes", "ratio"))
    for name, figures in formats:
        for fmt in sorted(figures):
            outputs, exact, out_bytes, planted_bytes = figures[fmt]
            ratio = "%.2f" % (out_bytes / planted_bytes) if planted_bytes else "-"
            print("%-18s %6s %8d %12d %14d %14d %8s" % (name, fmt, outputs, exact, out_bytes, planted_bytes, ratio))
    for o in ("out-engine", "out-foremost", "out-scalpel"):
        shutil.rmtree(os.path.join(WORK, o), ignore_errors=True)


if __name__ == "__main__":
    main()