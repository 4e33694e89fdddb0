#!/usr/bin/env python3
"""Undelete benchmark image: a 1 GiB FAT32 volume (mkfs.fat, filled by mtools, nothing mounted)
with 10,000 files (FILES=N) of 0 B to 256 KiB in nested folders and one folder of a fifth of
them; a known half is deleted. CHURN=N then writes N more files over the freed space. Writes IMAGE, IMAGE.truth
("state<TAB>path<TAB>source", as the test fixtures) and the sources under IMAGE.src/.

Usage: make_fat_bench_image.py IMAGE   (needs dosfstools and mtools)"""
import os, random, shutil, subprocess, sys

image = os.path.abspath(sys.argv[1])
src = image + ".src"
churn = int(os.environ.get("CHURN", "0"))
count = int(os.environ.get("FILES", "10000"))
rng = random.Random(15)
env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8", PATH=os.environ["PATH"] + ":/usr/sbin:/sbin")
shutil.rmtree(src, ignore_errors=True)
tree = os.path.join(src, "tree")
os.makedirs(tree)
if os.path.exists(image):
    os.remove(image)
subprocess.run(["mkfs.fat", "-C", "-F", "32", "-n", "UNDELBENCH", image, str(1 << 20)], check=True,
               stdout=subprocess.DEVNULL, env=env)

files = []
def plant(path):
    size = min(256 << 10, int(rng.expovariate(1 / 40000)))
    full = os.path.join(tree, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(rng.randbytes(size))
    files.append(path)

for n in range(count // 5):
    plant("big folder/file %04d.dat" % n)
for n in range(count - count // 5):
    plant("folder %02d/sub %d/file %04d.bin" % (n % 40, n % 7, n))
subprocess.run(["mcopy", "-s", "-m", "-i", image] + [os.path.join(tree, d) for d in sorted(os.listdir(tree))] + ["::/"],
               check=True, env=env, stdin=subprocess.DEVNULL)
deleted = set(rng.sample(files, len(files) // 2))
batch = sorted(deleted)
for i in range(0, len(batch), 500):
    subprocess.run(["mdel", "-i", image] + ["::/" + p for p in batch[i:i + 500]], check=True, env=env,
                   stdin=subprocess.DEVNULL)
churned = []
if churn:
    extra = os.path.join(src, "churn")
    os.makedirs(extra)
    for n in range(churn):
        with open(os.path.join(extra, "new %05d.bin" % n), "wb") as f:
            f.write(rng.randbytes(min(256 << 10, int(rng.expovariate(1 / 40000)))))
        churned.append("churn/new %05d.bin" % n)
    subprocess.run(["mcopy", "-s", "-m", "-i", image, extra, "::/"], check=True, env=env, stdin=subprocess.DEVNULL)
with open(image + ".truth", "w") as truth:
    for p in files + churned:
        source = os.path.join("tree", p) if p in set(files) else p
        truth.write("%s\t/%s\t%s\n" % ("deleted" if p in deleted else "live", p, source))
