#!/usr/bin/env python3
"""Checks that product code includes only what its layer may use.

Reads every quoted #include of product code under the source root, maps each file's folder to a layer
of layers.txt (longest folder prefix wins) and fails on
  - an include of a layer that the including layer may not use,
  - an include of test code from product code,
  - a product folder in no layer,
  - an include cycle between folders (even inside one layer),
naming the file and line of each offending include.

Usage: check_layers.py SOURCE_ROOT [--graph]   (--graph also prints every folder-to-folder use)
"""
import os
import re
import sys
from collections import defaultdict

# Folders that hold no product code, and the folder names that mark test code anywhere.
NOT_PRODUCT_ROOTS = {"build", "bench", "testing", "resources", "scripts", "cmake", ".git", ".ci"}
TEST_FOLDERS = {"fuzz", "sim", "fixtures", "corpus", "tests"}
TEST_SUFFIXES = ("_test", "_fuzz", "_test_support")
SOURCE_EXTENSIONS = (".h", ".hpp", ".inc", ".c", ".cpp", ".rc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def is_test_code(path):
    parts = path.split("/")
    if parts[0] in NOT_PRODUCT_ROOTS or TEST_FOLDERS.intersection(parts[:-1]):
        return True
    stem = os.path.splitext(parts[-1])[0]
    return stem.endswith(TEST_SUFFIXES)


def read_layers(table_path):
    """Returns [(layer, folders, uses)] in table order."""
    layers = []
    with open(table_path, encoding="utf-8") as table:
        for line in table:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, rest = line.split(":", 1)
            left, _, right = rest.partition("->")
            layers.append((name.strip(), left.split(), set(right.split())))
    return layers


def layer_of(folder, layers):
    best, best_len = None, -1
    for name, folders, _ in layers:
        for prefix in folders:
            if (folder == prefix or folder.startswith(prefix + "/")) and len(prefix) > best_len:
                best, best_len = name, len(prefix)
    return best


def source_files(root):
    files = set()
    for folder, subfolders, names in os.walk(root):
        rel = os.path.relpath(folder, root).replace(os.sep, "/")
        if rel.split("/")[0] in NOT_PRODUCT_ROOTS:
            subfolders[:] = []
            continue
        for name in names:
            if name.endswith(SOURCE_EXTENSIONS):
                files.add(name if rel == "." else rel + "/" + name)
    return files


def resolve(include, from_file, files):
    here = os.path.dirname(from_file)
    for candidate in (os.path.normpath(os.path.join(here, include)), os.path.normpath(include)):
        candidate = candidate.replace(os.sep, "/")
        if candidate in files:
            return candidate
    return None  # a system, dependency or generated header


def include_edges(root, files):
    """Yields (file, line, included file) for every include of product code that names one of ours."""
    for path in sorted(files):
        if is_test_code(path):
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as source:
            for number, text in enumerate(source, 1):
                match = INCLUDE.match(text)
                if match:
                    target = resolve(match.group(1), path, files)
                    if target:
                        yield path, number, target


def folder_cycles(uses):
    """Strongly connected components of more than one folder (iterative Tarjan)."""
    index, low, on_stack, stack, cycles = {}, {}, set(), [], []
    counter = 0
    for start in sorted(uses):
        if start in index:
            continue
        work = [(start, iter(sorted(uses[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for successor in successors:
                if successor not in index:
                    index[successor] = low[successor] = counter
                    counter += 1
                    stack.append(successor)
                    on_stack.add(successor)
                    work.append((successor, iter(sorted(uses.get(successor, ())))))
                    advanced = True
                    break
                if successor in on_stack:
                    low[node] = min(low[node], index[successor])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    cycles.append(sorted(component))
    return cycles


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    root = argv[1]
    layers = read_layers(os.path.join(os.path.dirname(os.path.abspath(__file__)), "layers.txt"))
    known = {name for name, _, _ in layers}
    allowed = {name: uses for name, _, uses in layers}
    problems = []
    for name, _, uses in layers:
        for used in sorted(uses - known):
            problems.append(f"layers.txt: layer {name} uses unknown layer {used}")

    files = source_files(root)
    folders = sorted({os.path.dirname(path) for path in files if not is_test_code(path)})
    for folder in folders:
        if layer_of(folder, layers) is None:
            problems.append(f"{folder or '.'}: a folder of product code in no layer of layers.txt")

    uses = defaultdict(set)
    where = defaultdict(list)
    count = 0
    for path, line, target in include_edges(root, files):
        count += 1
        if is_test_code(target):
            problems.append(f"{path}:{line}: product code includes test code {target}")
            continue
        source_folder, target_folder = os.path.dirname(path), os.path.dirname(target)
        if source_folder == target_folder:
            continue
        source_layer, target_layer = layer_of(source_folder, layers), layer_of(target_folder, layers)
        uses[source_folder].add(target_folder)
        where[(source_folder, target_folder)].append(f"{path}:{line}")
        if source_layer and target_layer and source_layer != target_layer \
                and target_layer not in allowed[source_layer]:
            problems.append(f"{path}:{line}: {source_layer} may not use {target_layer} ({target})")

    for cycle in folder_cycles(uses):
        problems.append("include cycle between folders: " + ", ".join(cycle))
        for source_folder in cycle:
            for target_folder in sorted(uses[source_folder]):
                if target_folder in cycle:
                    problems.append(f"    {source_folder} -> {target_folder}: "
                                    + ", ".join(where[(source_folder, target_folder)][:3]))

    if "--graph" in argv:
        for source_folder in sorted(uses):
            for target_folder in sorted(uses[source_folder]):
                print(f"{source_folder} -> {target_folder} ({len(where[(source_folder, target_folder)])})")
    product = sum(1 for path in files if not is_test_code(path))
    print(f"{product} product files in {len(folders)} folders, {count} includes of our own headers, "
          f"{sum(len(targets) for targets in uses.values())} folder-to-folder uses, "
          f"{len(layers)} layers")
    for problem in problems:
        print(problem)
    print(f"{len(problems)} problems" if problems else "no upward include, no include cycle between folders")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
