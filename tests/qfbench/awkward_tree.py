#!/usr/bin/env python3
"""qfbench over a tree of awkward names, twice.

The tree holds 2,000 entries: names with every control character, NFC/NFD
twins (one name in composed and decomposed form, two different files),
255-byte names in one-, two- and three-byte characters, folders 40 deep, a
FIFO, a folder link back to an ancestor and a link to itself. The first run
must copy every regular file with its bytes and its modification time (to the
millisecond) and nothing else; the second must copy nothing.

Usage: awkward_tree.py QFBENCH
"""
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile
import unicodedata

TOTAL_ENTRIES = 2000


class Tree:
    def __init__(self, root):
        self.root = root
        self.entries = 0
        self.rng = random.Random(11)

    def folder(self, rel):
        os.makedirs(os.path.join(self.root, rel), exist_ok=True)
        self.entries += 1

    def file(self, rel, size=None):
        path = os.path.join(self.root, rel)
        if size is None:
            size = self.rng.choice([0, 1, 17, 4096, 70000])
        with open(path, "wb") as out:
            out.write(self.rng.randbytes(size))
        # A time with milliseconds (and nanoseconds beyond them).
        ns = (1500000000 + self.rng.randrange(200000000)) * 10**9 + self.rng.randrange(10**9)
        os.utime(path, ns=(ns, ns))
        self.entries += 1


def make_tree(root):
    t = Tree(root)
    # Control characters (no NUL, no "/").
    t.folder("ctrl")
    for code in list(range(1, 32)) + [127]:
        t.file("ctrl/c%s%02x.txt" % (chr(code), code))
    t.folder("ctrl/\x01folder\x1f")
    t.file("ctrl/\x01folder\x1f/inside\n.txt")
    # NFC/NFD twins: the same name in two normal forms, two different files.
    t.folder("twins")
    for word in ["café", "naïve", "Ångström", "mañana", "Über", "résumé", "piñata", "crème brûlée"]:
        nfc = unicodedata.normalize("NFC", word)
        nfd = unicodedata.normalize("NFD", word)
        assert nfc.encode() != nfd.encode()
        t.file("twins/%s.txt" % nfc)
        t.file("twins/%s.txt" % nfd)
        t.folder("twins/%s" % nfc)
        t.folder("twins/%s" % nfd)
        t.file("twins/%s/in-nfc" % nfc)
        t.file("twins/%s/in-nfd" % nfd)
    # Names of exactly 255 bytes.
    t.folder("long")
    for name in ["a" * 251 + ".txt", "é" * 127 + "x", "日" * 85, "ü" * 125 + "12345"]:
        assert len(name.encode()) == 255, name
        t.file("long/" + name)
    t.folder("long/" + "d" * 255)
    t.file("long/" + "d" * 255 + "/" + "f" * 255, 5000)
    # Folders 40 deep, a file on every level.
    rel = "deep"
    t.folder(rel)
    for level in range(1, 41):
        rel += "/level%02d" % level
        t.folder(rel)
        t.file(rel + "/at%02d.bin" % level)
    # A FIFO, a folder link back to an ancestor, a link to itself.
    t.folder("specials")
    os.mkfifo(os.path.join(root, "specials", "pipe"))
    os.symlink("..", os.path.join(root, "specials", "loop"))
    os.symlink("self", os.path.join(root, "specials", "self"))
    t.entries += 3
    t.file("specials/plain.txt")
    # Ordinary files up to the total.
    bulk = 0
    while t.entries < TOTAL_ENTRIES:
        if bulk % 100 == 0:
            t.folder("bulk/b%02d" % (bulk // 100)) if bulk else (t.folder("bulk"), t.folder("bulk/b00"))
        if t.entries >= TOTAL_ENTRIES:
            break
        t.file("bulk/b%02d/f%04d.bin" % (bulk // 100, bulk))
        bulk += 1
    return t.entries


def regular_files(root):
    found = {}
    for folder, dirs, files in os.walk(root, followlinks=False):
        for name in files + dirs:
            path = os.path.join(folder, name)
            st = os.lstat(path)
            if stat.S_ISREG(st.st_mode):
                found[os.path.relpath(path, root)] = st
    return found


def run(qfbench, src, dst, state):
    proc = subprocess.run([qfbench, "--src", src, "--dst", dst, "--workers", "4", "--state", state],
                          capture_output=True)
    out = proc.stdout.decode("utf-8", "replace")
    sys.stdout.write(out)
    sys.stderr.write(proc.stderr.decode("utf-8", "replace")[-4000:])
    if proc.returncode < 0:
        sys.exit("qfbench died with signal %d" % -proc.returncode)
    summary = re.search(r"copied=(\d+) .*ok=(\d)", out)
    if not summary:
        sys.exit("qfbench printed no summary")
    return proc.returncode, int(summary.group(1)), int(summary.group(2))


def main():
    qfbench = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qf-awkward-")
    try:
        src, dst, state = (os.path.join(work, n) for n in ("src", "dst", "state"))
        os.makedirs(src)
        os.makedirs(dst)
        entries = make_tree(src)
        assert entries == TOTAL_ENTRIES, entries
        expected = regular_files(src)
        print("tree: %d entries, %d regular files" % (entries, len(expected)))

        rc, files, ok = run(qfbench, src, dst, state)
        failures = []
        if rc != 0 or ok != 1:
            failures.append("first run: exit %d ok=%d" % (rc, ok))
        if files != len(expected):
            failures.append("first run copied %d files, expected %d" % (files, len(expected)))
        copied = regular_files(dst)
        for rel, st in sorted(expected.items()):
            got = copied.get(rel)
            if got is None:
                failures.append("missing: %r" % rel)
                continue
            with open(os.path.join(src, rel), "rb") as a, open(os.path.join(dst, rel), "rb") as b:
                if a.read() != b.read():
                    failures.append("bytes differ: %r" % rel)
            if got.st_mtime_ns // 10**6 != st.st_mtime_ns // 10**6:
                failures.append("time differs: %r (%d vs %d)" % (rel, got.st_mtime_ns, st.st_mtime_ns))
        for rel in sorted(set(copied) - set(expected)):
            failures.append("not in the source: %r" % rel)
        for folder, dirs, files_ in os.walk(dst, followlinks=False):
            for name in dirs + files_:
                st = os.lstat(os.path.join(folder, name))
                if not (stat.S_ISREG(st.st_mode) or stat.S_ISDIR(st.st_mode)):
                    failures.append("special entry in the target: %r" % os.path.join(folder, name))

        rc, files, ok = run(qfbench, src, dst, state)
        if rc != 0 or ok != 1:
            failures.append("second run: exit %d ok=%d" % (rc, ok))
        if files != 0:
            failures.append("second run copied %d files, expected none" % files)

        for line in failures[:50]:
            print("FAIL " + line)
        if failures:
            print("0 passed, 1 failed")
            sys.exit(1)
        print("%d files copied with their bytes and times; the second run copied nothing" % len(expected))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
