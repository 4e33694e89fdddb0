#!/usr/bin/env python3
"""Carving benchmark. Builds a ground-truth image (1 GiB by default): baseline, progressive and bare
JPEGs (some with Exif thumbnails), TIFFs in both byte orders, PNG, GIF, BMP, ICO and PSD pictures,
TrueType fonts, sound (WAVE, AIFF, Sun audio and MP3 with and without ID3 tags, made by sox and lame),
video (AVI and MP4, built from their published layouts) and documents (PDF plain and linearized, zip, docx, xlsx, odt, doc, html, txt, xml
and rtf, made by the document fixture script) at 4096-byte cluster starts (or --align) in random filler. Then carves it with this engine (release
build) once with every format and once with JPEG and TIFF only, with a plain sequential read (cat
to /dev/null), with foremost in its normal and its quick (-q) mode and with scalpel (Debian
packages, run as black boxes with a configuration for the same formats; foremost takes its own
types for the formats it has one for). Each is run three times
and its best time counts.

Prints per tool: seconds, MB/s, bytes read per byte of the image and write calls (both from
/proc/PID/io of a shell that waited for the tool; the engine's own counts beside them), outputs,
recall, precision and the exact-length rate; then per tool and per format: planted files, outputs,
precision, recall, exact-length rate and output bytes against planted bytes. A planted file is
recovered when an output starting at its offset starts with its bytes; its length is exact when
the output is exactly as long.

Usage: run_carve_bench.py [--work DIR] [--size MiB] [--align BYTES] [--image PATH [--truth FILE]]
  --image carves an existing image instead of building one; --truth names its planted files, one
  line each: offset length format (the bytes are read from the image). Without --truth only
  time, reads and writes are printed. A built image's planted files are written that way to
  carve-bench.truth beside it, so that it can be carved again later.
Needs imagemagick, exiftool, fonts-dejavu-core, sox, lame, foremost, scalpel, cmake, clang-14 and the
document fixture tools.
"""
import argparse
import os
import random
import re
import resource
import shutil
import subprocess
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CLUSTER = 4096
RUNS = 3
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
WORK = None  # set by main()
# The documents of the document fixture script that the benchmark plants, with their format.
DOCUMENTS = {"plain.pdf": "pdf", "linearized.pdf": "pdf", "deflate.zip": "zip", "report.docx": "docx",
             "sheet.xlsx": "xlsx", "text.odt": "odt", "letter.doc": "doc", "page.html": "html", "report.txt": "txt",
             "data.xml": "xml", "letter.rtf": "rtf"}
# Output labels (the engine's extensions, the peers' folder names and extensions) of each format.
LABELS = {"jpg": {"jpg"}, "tif": {"tif"}, "png": {"png"}, "gif": {"gif"}, "bmp": {"bmp"}, "ico": {"ico"},
          "psd": {"psd"}, "ttf": {"ttf"}, "pdf": {"pdf"}, "zip": {"zip"}, "docx": {"docx"}, "xlsx": {"xlsx"},
          "odt": {"odt"}, "doc": {"doc", "ole"}, "html": {"html", "htm"}, "txt": {"txt"}, "xml": {"xml"},
          "rtf": {"rtf"}, "wav": {"wav"}, "aif": {"aif", "aiff"}, "au": {"au"}, "mp3": {"mp3"}, "avi": {"avi"},
          "mp4": {"mp4", "mov"}}
# The engine's formats in its JPEG and TIFF only run.
PICTURES_ONLY = "jpg,tif"
# The peers' configuration (foremost and scalpel read the same syntax): the engine's four JPEG
# headers, both TIFF byte orders, the other pictures and the planted documents (a PSD has no
# end after its sections in the engine either). Formats without a footer make these tools write
# their maximum size for every header, so each maximum is kept near the largest planted file of
# its format. TrueType is left out: these tools look for a signature at every byte, and its five
# bytes (00 01 00 00 00) then match inside other files thousands of times, a gigabyte of output
# per 64 MiB. An MP3 is given by its ID3 tag only: its frame header starts every frame, so each
# frame of each file would start another output of the maximum size.
PEER_CONF = [
    "jpg y 20971520 \\xff\\xd8\\xff\\xe0 \\xff\\xd9",
    "jpg y 20971520 \\xff\\xd8\\xff\\xe1 \\xff\\xd9",
    "jpg y 20971520 \\xff\\xd8\\xff\\xec \\xff\\xd9",
    "jpg y 20971520 \\xff\\xd8\\xff\\xfe \\xff\\xd9",
    "tif y 1048576 \\x49\\x49\\x2a\\x00",
    "tif y 1048576 \\x4d\\x4d\\x00\\x2a",
    "png y 1048576 \\x89PNG\\x0d\\x0a\\x1a\\x0a IEND\\xae\\x42\\x60\\x82",
    "gif y 1048576 GIF87a \\x00\\x3b",
    "gif y 1048576 GIF89a \\x00\\x3b",
    "bmp y 1048576 BM????\\x00\\x00\\x00\\x00",
    "ico y 16384 \\x00\\x00\\x01\\x00\\x01\\x00",
    "psd y 1048576 8BPS\\x00\\x01",
    "pdf y 1048576 %PDF- %%EOF\\x0a REVERSE",
    "zip y 1048576 PK\\x03\\x04 PK\\x05\\x06",
    "doc y 1048576 \\xd0\\xcf\\x11\\xe0\\xa1\\xb1\\x1a\\xe1",
    "htm n 1048576 <!doctype\\x20html </html>",
    "xml y 1048576 <?xml\\x20version",
    "rtf y 1048576 {\\\\rtf }\\x0a",
    "wav y 2097152 RIFF????WAVE",
    "avi y 4194304 RIFF????AVI\\x20",
    "mp4 y 4194304 \\x00\\x00\\x00?ftyp",
    "aif y 2097152 FORM????AIF",
    "au y 2097152 .snd\\x00\\x00\\x00",
    "mp3 y 1048576 ID3",
]
# foremost's own types, which take the place of its configuration lines for these formats.
FOREMOST_TYPES = {"png": "png", "gif": "gif", "bmp": "bmp", "wav": "wav", "avi": "avi", "mp4": "mov"}


def run(*args, **kw):
    return subprocess.run(args, check=True, **kw)


def bare(jpeg):
    """The same picture without its APP segments: FF D8 directly followed by its tables."""
    out, i = bytearray(jpeg[:2]), 2
    while jpeg[i] == 0xFF and 0xE0 <= jpeg[i + 1] <= 0xEF:
        i += 2 + int.from_bytes(jpeg[i + 2:i + 4], "big")
    return bytes(out + jpeg[i:])


def make_pictures(folder):
    """A pool of distinct pictures of varied sizes: baseline, progressive and bare JPEGs (some with
    Exif thumbnails), TIFFs in both byte orders, PNG, GIF, BMP (BMP2, BMP3, BMP4), ICO and PSD
    pictures and two DejaVu fonts; [(bytes, format)]."""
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
        files.append((bare(data) if k % 8 == 6 else data, "jpg"))
    for k in range(16):
        w, h = rng.choice([(200, 150), (320, 240), (400, 300)])
        name = os.path.join(folder, "t%02d.tif" % k)
        endian = "LSB" if k % 2 == 0 else "MSB"
        run(CONVERT, "-size", "%dx%d" % (w, h), "-seed", str(200 + k), "plasma:", "-endian", endian, "-compress", "none",
            name)
        files.append((open(name, "rb").read(), "tif"))
    others = [("png", []), ("png", []), ("gif", []), ("gif", ["-colors", "16"]), ("bmp", []), ("BMP3:bmp", []),
              ("BMP2:bmp", []), ("ico", ["-resize", "48x48!"]), ("ico", ["-resize", "32x32!"]), ("psd", [])]
    for k, (kind, extra) in enumerate(others):
        prefix, _, ext = kind.rpartition(":")
        name = os.path.join(folder, "o%02d.%s" % (k, ext))
        run(CONVERT, "-size", "300x200", "-seed", str(300 + k), "plasma:", *extra, (prefix + ":" if prefix else "") + name)
        files.append((open(name, "rb").read(), ext))
    for font in ("DejaVuSans.ttf", "DejaVuSerif-Bold.ttf"):
        files.append((open(os.path.join("/usr/share/fonts/truetype/dejavu", font), "rb").read(), "ttf"))
    return files


def chunk(kind, data):
    """A RIFF chunk: identifier, little-endian size, data padded to an even length."""
    return kind + len(data).to_bytes(4, "little") + data + b"\0" * (len(data) % 2)


def atom(kind, data):
    """A QuickTime atom: big-endian size, type, data."""
    return (len(data) + 8).to_bytes(4, "big") + kind + data


def avi(rng, frames, frame_size):
    """An AVI: a header list, a movi list of video frames and its idx1 index."""
    avih = bytearray(56)
    avih[0:4] = (40000).to_bytes(4, "little")
    avih[24:28] = frames.to_bytes(4, "little")
    movi, index = b"movi", b""
    for _ in range(frames):
        index += b"00db" + (0x10).to_bytes(4, "little") + len(movi).to_bytes(4, "little") + \
            frame_size.to_bytes(4, "little")
        movi += chunk(b"00db", rng.randbytes(frame_size))
    body = b"hdrl" + chunk(b"avih", bytes(avih))
    return chunk(b"RIFF", b"AVI " + chunk(b"LIST", body) + chunk(b"LIST", movi) + chunk(b"idx1", index))


def mp4(rng, media_size):
    """An MP4: ftyp (isom), moov, free, mdat and uuid atoms."""
    return (atom(b"ftyp", b"isom" + bytes(12)) + atom(b"moov", atom(b"trak", rng.randbytes(600))) +
            atom(b"free", bytes(40)) + atom(b"mdat", rng.randbytes(media_size)) + atom(b"uuid", rng.randbytes(40)))


def make_media(folder):
    """Sound made by sox (WAVE, AIFF, Sun audio) and lame (MP3 with an ID3v2 tag, an ID3v1 tag or
    none), and AVI and MP4 videos built byte by byte; [(bytes, format)]."""
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(3)
    files = []
    for k in range(8):
        rate, channels = rng.choice([(8000, 1), (22050, 1), (22050, 2), (44100, 2)])
        seconds = rng.choice([0.5, 1, 2, 3])
        wav = os.path.join(folder, "s%02d.wav" % k)
        run("sox", "-q", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", wav, "synth", str(seconds), "sine",
            "%d-%d" % (200 + 50 * k, 500 + 70 * k), "sine", str(300 + 30 * k), "gain", "-3")
        files.append((open(wav, "rb").read(), "wav"))
        kind, fmt = ("aiff", "aif") if k % 2 == 0 else ("au", "au")
        other = os.path.join(folder, "s%02d.%s" % (k, kind))
        run("sox", "-q", wav, other)
        files.append((open(other, "rb").read(), fmt))
        tags = [["--add-id3v2", "--tt", "Sample %d" % k, "--ta", "Korvalen"], ["--tt", "Sample %d" % k], []][k % 3]
        mp3 = os.path.join(folder, "s%02d.mp3" % k)
        run("lame", "--quiet", *tags, wav, mp3)
        files.append((open(mp3, "rb").read(), "mp3"))
    for _ in range(4):
        files.append((avi(rng, rng.randint(10, 200), rng.choice([1500, 6000, 12000])), "avi"))
        files.append((mp4(rng, rng.randint(50000, 3000000)), "mp4"))
    return files


def make_documents(folder):
    """The documents, made by the tests' fixture script; [(bytes, format)]."""
    run("bash", os.path.join(ROOT, "engine", "formats", "fixtures", "make_document_files.sh"), folder,
        stdout=subprocess.DEVNULL)
    return [(open(os.path.join(folder, "documents", name), "rb").read(), fmt) for name, fmt in DOCUMENTS.items()]


def make_image(path, contents, size, align):
    """Plants files at multiples of align with random gaps of random filler (on average as long
    whatever the alignment); returns [(offset, bytes, format)]."""
    rng = random.Random(2)
    planted = []
    with open(path, "wb") as image:
        at = 0
        while True:
            gap = rng.randint(1, 64 * CLUSTER // align) * align
            data, fmt = rng.choice(contents)
            start = at + gap
            if start + len(data) + CLUSTER > size:
                break
            image.write(os.urandom(gap))
            image.write(data)
            planted.append((start, data, fmt))
            end = start + len(data)
            at = (end + align - 1) // align * align
            image.write(os.urandom(at - end))
        image.write(os.urandom(size - at))
    return planted


def read_truth(image, truth):
    planted = []
    with open(image, "rb") as f:
        for line in open(truth):
            offset, length, fmt = line.split()[:3]
            f.seek(int(offset))
            planted.append((int(offset), f.read(int(length)), fmt))
    return planted


def score(outputs, planted):
    """outputs: [(offset, path, label)]. Per format: planted files and bytes, outputs (at its planted
    offsets, or elsewhere under one of its labels), outputs that recovered a file, exact lengths and
    output bytes. Outputs that belong to no planted format count under "other"."""
    by_offset = {offset: (data, fmt) for offset, data, fmt in planted}
    rows = {}

    def row(fmt):
        return rows.setdefault(fmt, {"planted": 0, "planted_bytes": 0, "outputs": 0, "good": 0, "exact": 0,
                                     "bytes": 0})
    for _, data, fmt in planted:
        row(fmt)["planted"] += 1
        row(fmt)["planted_bytes"] += len(data)
    recovered = set()
    for offset, path, label in outputs:
        size = os.path.getsize(path)
        if offset in by_offset:
            data, fmt = by_offset[offset]
            r = row(fmt)
            r["outputs"] += 1
            r["bytes"] += size
            with open(path, "rb") as f:
                if f.read(len(data)) == data and offset not in recovered:
                    recovered.add(offset)
                    r["good"] += 1
                    r["exact"] += size == len(data)
            continue
        fmt = next((f for f, labels in LABELS.items() if label in labels and f in rows), "other")
        row(fmt)["outputs"] += 1
        row(fmt)["bytes"] += size
    return rows


def cpu_seconds():
    """User and system time of the waited-for children so far."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def measured(args, out_file):
    """Runs args under a shell that then prints its own /proc io, which includes the waited-for tool:
    (seconds, CPU seconds, bytes read, write calls, the tool's standard output, kept in out_file).
    The CPU seconds hardly change with the load other programs put on a shared machine."""
    script = '"$@" > "$OUT" 2>/dev/null; cat /proc/$$/io'
    start, cpu_start = time.monotonic(), cpu_seconds()
    result = subprocess.run(["bash", "-c", script, "bash", *args], check=True, capture_output=True, text=True,
                            env=dict(os.environ, OUT=out_file))
    seconds, cpu = time.monotonic() - start, cpu_seconds() - cpu_start
    counters = dict(line.split(": ") for line in result.stdout.splitlines() if ": " in line)
    return seconds, cpu, int(counters["rchar"]), int(counters["syscw"]), open(out_file, errors="replace").read()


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
        m = re.match(r"f(\d+)[^.]*\.?(.*)$", name)
        if m:
            found.append((int(m.group(1)) * 512, os.path.join(folder, name), m.group(2).lower()))
    return found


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
            found.append((int(parts[1]), paths[parts[0]], parts[0].rsplit(".", 1)[-1].lower()))
    return found


def fresh(folder, create):
    """Empties the output folder; the peers create theirs, the engine writes into an existing one."""
    def prepare():
        shutil.rmtree(folder, ignore_errors=True)
        if create:
            os.makedirs(folder)
    return prepare


def carve_all(bench, confs, image, planted):
    """Every tool on one image; returns the table rows and the per-format figures."""
    size = os.path.getsize(image)
    subprocess.run(["cat", image], stdout=subprocess.DEVNULL)  # warm the page cache like every run after it
    rows, formats = [], []
    seconds, cpu, read, writes, _ = best_of(["cat", image], lambda: None, "/dev/null")
    rows.append(("cat > /dev/null", seconds, cpu, read / size, writes, None))
    foremost_args = ["-t", ",".join(sorted(set(FOREMOST_TYPES.values()))), "-c", confs["foremost"]]
    tools = (
        ("korvalen", lambda o: [bench, image, o + "/"], outputs_of_engine),
        ("korvalen jpg+tif", lambda o: [bench, image, o + "/", PICTURES_ONLY], outputs_of_engine),
        ("foremost", lambda o: ["foremost", *foremost_args, "-i", image, "-o", o], outputs_of_foremost),
        ("foremost -q", lambda o: ["foremost", "-q", *foremost_args, "-i", image, "-o", o], outputs_of_foremost),
        ("scalpel", lambda o: ["scalpel", "-c", confs["scalpel"], "-o", o, image], outputs_of_scalpel),
    )
    for name, args, parse in tools:
        out = os.path.join(WORK, "out-" + re.sub(r"\W", "", name))
        seconds, cpu, read, writes, stdout = best_of(args(out), fresh(out, name.startswith("korvalen")),
                                                     os.path.join(WORK, "tool-stdout.txt"))
        if name.startswith("korvalen"):
            own = dict(zip(stdout.split()[::2], stdout.split()[1::2]))
            print("%s, engine's own counts: %s bytes read (%.3f per byte), %s write calls, %s bytes written "
                  "for %s bytes of output (%s)" % (
                      name, own["bytes_read"], int(own["bytes_read"]) / size, own["write_calls"], own["bytes_written"],
                      own["output_bytes"], own["written_per_output"]))
        rows_of_formats = score(parse(out), planted) if planted else None
        rows.append((name, seconds, cpu, read / size, writes, rows_of_formats))
        if planted:
            formats.append((name, rows_of_formats))
        shutil.rmtree(out, ignore_errors=True)
    return rows, formats


def ratio(part, whole):
    return "%.3f" % (part / whole) if whole else "-"


def print_table(size, rows):
    mb = size / 1e6
    print("%-18s %8s %8s %8s %10s %11s %8s %8s %8s %9s %6s" % (
        "tool", "seconds", "MB/s", "CPU s", "reads/byte", "write calls", "outputs", "out MB", "recall", "precision",
        "exact"))
    for name, seconds, cpu, reads, writes, formats in rows:
        outputs = written = recall = precision = exact = "-"
        if formats:
            total = {k: sum(r[k] for r in formats.values()) for k in ("planted", "outputs", "good", "exact", "bytes")}
            outputs, written = total["outputs"], "%.1f" % (total["bytes"] / 1e6)
            recall, precision = ratio(total["good"], total["planted"]), ratio(total["good"], total["outputs"])
            exact = ratio(total["exact"], total["planted"])
        print("%-18s %8.2f %8.1f %8.2f %10.3f %11d %8s %8s %8s %9s %6s" % (
            name, seconds, mb / seconds, cpu, reads, writes, outputs, written, recall, precision, exact))
    times = {name: (seconds, cpu) for name, seconds, cpu, _, _, _ in rows}
    print("all formats against JPEG and TIFF only: MB/s %+.1f%%, CPU seconds %+.1f%%" % (
        (times["korvalen jpg+tif"][0] / times["korvalen"][0] - 1) * 100,
        (times["korvalen"][1] / times["korvalen jpg+tif"][1] - 1) * 100))


def print_formats(formats):
    print("%-18s %-6s %7s %8s %9s %7s %6s %12s %12s %6s" % ("tool", "format", "planted", "outputs", "precision",
                                                             "recall", "exact", "out bytes", "planted", "ratio"))
    for tool, rows in formats:
        for fmt, r in sorted(rows.items()):
            print("%-18s %-6s %7d %8d %9s %7s %6s %12d %12d %6s" % (
                tool, fmt, r["planted"], r["outputs"], ratio(r["good"], r["outputs"]), ratio(r["good"], r["planted"]),
                ratio(r["exact"], r["planted"]), r["bytes"], r["planted_bytes"], ratio(r["bytes"], r["planted_bytes"])))


def main():
    global WORK
    parser = argparse.ArgumentParser(description="Carving benchmark against cat, foremost and scalpel.")
    parser.add_argument("--work", default=os.path.join(ROOT, "build", "bench-carve"))
    parser.add_argument("--size", type=int, default=1024, help="size of the built image in MiB")
    parser.add_argument("--align", type=int, default=CLUSTER, help="planted files start at multiples of this")
    parser.add_argument("--image", help="carve this image instead of building one")
    parser.add_argument("--truth", help="the image's planted files: offset length format, one a line")
    options = parser.parse_args()
    if options.truth and not options.image:
        parser.error("--truth needs --image")
    WORK = os.path.abspath(options.work)
    os.makedirs(WORK, exist_ok=True)
    build = os.path.join(WORK, "build")
    run("cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DCMAKE_C_COMPILER=clang-14",
        "-DCMAKE_CXX_COMPILER=clang++-14", stdout=subprocess.DEVNULL)
    run("cmake", "--build", build, "--target", "carve_bench", stdout=subprocess.DEVNULL)
    bench = os.path.join(build, "bench", "carve", "carve_bench")
    confs = {"scalpel": os.path.join(WORK, "scalpel.conf"), "foremost": os.path.join(WORK, "foremost.conf")}
    with open(confs["scalpel"], "w") as f:
        f.write("\n".join(PEER_CONF) + "\n")
    with open(confs["foremost"], "w") as f:
        f.write("\n".join(line for line in PEER_CONF if line.split()[0] not in FOREMOST_TYPES) + "\n")

    if options.image:
        image = os.path.abspath(options.image)
        planted = read_truth(image, options.truth) if options.truth else []
    else:
        image = os.path.join(WORK, "carve-bench.img")
        sources = (make_pictures(os.path.join(WORK, "pictures")) + make_media(os.path.join(WORK, "media")) +
                   make_documents(os.path.join(WORK, "documents")))
        planted = make_image(image, sources, options.size << 20, options.align)
        with open(os.path.join(WORK, "carve-bench.truth"), "w") as truth:
            truth.writelines("%d %d %s\n" % (offset, len(data), fmt) for offset, data, fmt in planted)
    size = os.path.getsize(image)
    counts = {}
    for _, _, fmt in planted:
        counts[fmt] = counts.get(fmt, 0) + 1
    progressive = sum(1 for _, d, f in planted if f == "jpg" and b"\xff\xc2" in d[:4096])
    bare_jpegs = sum(1 for _, d, f in planted if f == "jpg" and d[:3] == b"\xff\xd8\xff" and not 0xE0 <= d[3] <= 0xEF)
    print("image: %s, %d bytes, %d planted files (%s; of the JPEGs %d progressive, %d bare)" % (
        image, size, len(planted), ", ".join("%d %s" % (n, f) for f, n in sorted(counts.items())), progressive,
        bare_jpegs))
    rows, formats = carve_all(bench, confs, image, planted)
    print_table(size, rows)
    if formats:
        print()
        print_formats(formats)


if __name__ == "__main__":
    main()
