#!/usr/bin/env python3
"""Carving benchmark: builds a 1 GiB ground-truth image (JPEG and TIFF pictures and documents:
PDF plain and linearized, zip, docx, xlsx, odt, doc, html, txt, xml and rtf, at 4096-byte cluster
starts in random filler), then carves it with this engine (release build) once with every format
and once with JPEG and TIFF only, with a plain sequential read (cat to /dev/null), and with
foremost and scalpel (Debian packages, run as black boxes with a configuration for the same
formats). Prints MB/s for each, then per format: precision, recall, the exact-length rate and
output bytes against planted bytes.

Usage: run_carve_bench.py [WORK_DIR] [--image PATH [--truth FILE]]
  --image carves an existing image instead; --truth names its planted files, one line each:
  offset length format (the bytes are read from the image).
Needs imagemagick, exiftool, foremost, scalpel, cmake, clang-14 and the document fixture tools.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ARGS = sys.argv[1:]


def option(name):
    if name not in ARGS:
        return None
    value = ARGS[ARGS.index(name) + 1]
    del ARGS[ARGS.index(name):ARGS.index(name) + 2]
    return value


IMAGE_ARG = option("--image")
TRUTH_ARG = option("--truth")
WORK = os.path.abspath(ARGS[0] if ARGS else os.path.join(ROOT, "build", "bench-carve"))
# The documents of the document fixture script that the benchmark plants, with their format.
DOCUMENTS = {"plain.pdf": "pdf", "linearized.pdf": "pdf", "deflate.zip": "zip", "report.docx": "docx",
             "sheet.xlsx": "xlsx", "text.odt": "odt", "letter.doc": "doc", "page.html": "html", "report.txt": "txt",
             "data.xml": "xml", "letter.rtf": "rtf"}
# Output labels (extensions, or the peers' folder names) that stand for each planted format.
LABELS = {"jpg": {"jpg"}, "tif": {"tif"}, "pdf": {"pdf"}, "zip": {"zip"}, "docx": {"docx"}, "xlsx": {"xlsx"},
          "odt": {"odt"}, "doc": {"doc"}, "html": {"html", "htm"}, "txt": {"txt"}, "xml": {"xml"}, "rtf": {"rtf"}}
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
        pictures.append((name, "jpg"))
    for k in range(16):
        w, h = rng.choice([(200, 150), (320, 240), (400, 300)])
        name = os.path.join(folder, "t%02d.tif" % k)
        endian = "LSB" if k % 2 == 0 else "MSB"
        run(CONVERT, "-size", "%dx%d" % (w, h), "-seed", str(200 + k), "plasma:", "-endian", endian, "-compress", "none",
            name)
        pictures.append((name, "tif"))
    return pictures


def make_documents(folder):
    """The documents, made by the tests' fixture script."""
    run("bash", os.path.join(ROOT, "engine", "formats", "fixtures", "make_document_files.sh"), folder,
        stdout=subprocess.DEVNULL)
    return [(os.path.join(folder, "documents", name), fmt) for name, fmt in DOCUMENTS.items()]


def make_image(path, sources):
    """Plants the files at cluster starts with random gaps of random filler; returns [(offset, bytes, format)]."""
    rng = random.Random(2)
    contents = [(open(p, "rb").read(), fmt) for p, fmt in sources]
    planted = []
    with open(path, "wb") as image:
        at = 0
        while True:
            gap = rng.randint(1, 64) * CLUSTER
            data, fmt = rng.choice(contents)
            start = at + gap
            if start + len(data) + CLUSTER > IMAGE_SIZE:
                break
            image.write(os.urandom(gap))
            image.write(data)
            planted.append((start, data, fmt))
            end = start + len(data)
            at = (end + CLUSTER - 1) // CLUSTER * CLUSTER
            image.write(os.urandom(at - end))
        image.write(os.urandom(IMAGE_SIZE - at))
    return planted


def score(outputs, planted):
    """outputs: [(offset, path, label)]. A file is recovered when an output at its offset starts with its
    bytes. Per format: outputs (at its planted offsets, or elsewhere under one of its labels), recovered,
    exact lengths, output bytes and planted bytes."""
    by_offset = {offset: (data, fmt) for offset, data, fmt in planted}
    rows = {}
    for _, data, fmt in planted:
        row = rows.setdefault(fmt, {"planted": 0, "planted_bytes": 0, "outputs": 0, "good": 0, "exact": 0, "bytes": 0})
        row["planted"] += 1
        row["planted_bytes"] += len(data)
    recovered = set()
    for offset, path, label in outputs:
        size = os.path.getsize(path)
        if offset in by_offset:
            data, fmt = by_offset[offset]
            row = rows[fmt]
            row["outputs"] += 1
            row["bytes"] += size
            with open(path, "rb") as f:
                if f.read(len(data)) == data and offset not in recovered:
                    recovered.add(offset)
                    row["good"] += 1
                    row["exact"] += size == len(data)
            continue
        for fmt, labels in LABELS.items():
            if label in labels and fmt in rows:
                rows[fmt]["outputs"] += 1
                rows[fmt]["bytes"] += size
    return rows


def timed(args, **kw):
    start = time.monotonic()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)
    return time.monotonic() - start


def outputs_of_engine(folder):
    found = []
    for name in os.listdir(folder):
        m = re.match(r"f(\d+)[^.]*\.(.*)$", name)
        if m:
            found.append((int(m.group(1)) * 512, os.path.join(folder, name), m.group(2)))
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
                found.append((int(m.group(1)) * 512, os.path.join(subdir, name), sub))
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
            found.append((int(parts[1]), paths[parts[0]], parts[0].rsplit(".", 1)[-1]))
    return found


def read_truth(image, truth):
    planted = []
    with open(image, "rb") as f:
        for line in open(truth):
            offset, length, fmt = line.split()[:3]
            f.seek(int(offset))
            planted.append((int(offset), f.read(int(length)), fmt))
    return planted


PEER_CONF = [
    # TIFF has no footer: these tools then write the maximum size for every header, so the
    # maximum is kept near the largest planted file.
    "jpg y 20971520 \\xff\\xd8\\xff\\xe0 \\xff\\xd9",
    "jpg y 20971520 \\xff\\xd8\\xff\\xe1 \\xff\\xd9",
    "tif y 1048576 \\x49\\x49\\x2a\\x00",
    "tif y 1048576 \\x4d\\x4d\\x00\\x2a",
    "pdf y 1048576 %PDF- %%EOF\\x0a REVERSE",
    "zip y 1048576 PK\\x03\\x04 PK\\x05\\x06",
    "doc y 1048576 \\xd0\\xcf\\x11\\xe0\\xa1\\xb1\\x1a\\xe1",
    "htm n 1048576 <!doctype\\x20html </html>",
    "xml y 1048576 <?xml\\x20version",
    "rtf y 1048576 {\\\\rtf }\\x0a",
]


def main():
    os.makedirs(WORK, exist_ok=True)
    build = os.path.join(WORK, "build")
    run("cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_C_COMPILER=clang-14",
        "-DCMAKE_CXX_COMPILER=clang++-14", stdout=subprocess.DEVNULL)
    run("cmake", "--build", build, "--target", "carve_bench", stdout=subprocess.DEVNULL)
    bench = os.path.join(build, "bench", "carve", "carve_bench")

    if IMAGE_ARG:
        image = os.path.abspath(IMAGE_ARG)
        planted = read_truth(image, TRUTH_ARG) if TRUTH_ARG else []
    else:
        image = os.path.join(WORK, "carve-1g.img")
        sources = make_pictures(os.path.join(WORK, "pictures")) + make_documents(os.path.join(WORK, "documents"))
        planted = make_image(image, sources)
    size = os.path.getsize(image)
    mb = size / 1e6
    counts = {}
    for _, _, fmt in planted:
        counts[fmt] = counts.get(fmt, 0) + 1
    print("image: %d bytes, %d planted files (%s)" % (size, len(planted),
                                                       ", ".join("%d %s" % (n, f) for f, n in sorted(counts.items()))))

    subprocess.run(["cat", image], stdout=subprocess.DEVNULL)  # warm the page cache like every run after it
    speeds = [("cat > /dev/null", timed(["cat", image]))]
    results = []
    for name, extra in (("korvalen jpg+tif", ["jpg,tif"]), ("korvalen", [])):
        out = os.path.join(WORK, "out-engine")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        speeds.append((name, timed([bench, image, out + "/"] + extra)))
        if not extra:
            found, _ = outputs_of_engine(out)
            results.append((name, score(found, planted)))

    conf = os.path.join(WORK, "peers.conf")
    with open(conf, "w") as f:
        f.write("\n".join(PEER_CONF) + "\n")
    for tool, args, parse in (
            ("foremost", lambda o: ["foremost", "-q", "-c", conf, "-i", image, "-o", o], outputs_of_foremost),
            ("scalpel", lambda o: ["scalpel", "-c", conf, "-o", o, image], outputs_of_scalpel)):
        o = os.path.join(WORK, "out-" + tool)
        shutil.rmtree(o, ignore_errors=True)
        speeds.append((tool, timed(args(o))))
        results.append((tool, score(parse(o), planted)))

    for o in ("out-engine", "out-foremost", "out-scalpel"):
        shutil.rmtree(os.path.join(WORK, o), ignore_errors=True)
    print("%-18s %8s %8s" % ("run", "seconds", "MB/s"))
    for name, seconds in speeds:
        print("%-18s %8.2f %8.1f" % (name, seconds, mb / seconds))
    jpg_tif = dict(speeds)["korvalen jpg+tif"]
    print("all formats against JPEG and TIFF only: MB/s %+.1f%%" % ((jpg_tif / dict(speeds)["korvalen"] - 1) * 100))
    print()
    print("%-10s %-6s %7s %8s %9s %8s %6s %12s %12s %6s" % ("tool", "format", "planted", "outputs", "precision",
                                                             "recall", "exact", "out bytes", "planted", "ratio"))
    for tool, rows in results:
        for fmt, r in sorted(rows.items()):
            precision = "%.3f" % (r["good"] / r["outputs"]) if r["outputs"] else "-"
            exact = "%.3f" % (r["exact"] / r["good"]) if r["good"] else "-"
            print("%-10s %-6s %7d %8d %9s %8.3f %6s %12d %12d %6.2f" % (
                tool, fmt, r["planted"], r["outputs"], precision, r["good"] / r["planted"], exact, r["bytes"],
                r["planted_bytes"], r["bytes"] / r["planted_bytes"]))


if __name__ == "__main__":
    main()
