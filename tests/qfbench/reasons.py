#!/usr/bin/env python3
"""qfbench says why: an unreadable source folder, an unreadable file, a name
that is not UTF-8 and an unwritable target folder end the run as a failure
with one line per failed file or problem and its reason,
and the program's log is written under the data folder at the path printed.

Permissions are checked for root too: qfbench runs without the capabilities
that override them (setpriv), so the test means the same as root or not.

Usage: reasons.py QFBENCH
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

DROP = ["setpriv", "--inh-caps=-dac_override,-dac_read_search",
        "--bounding-set=-dac_override,-dac_read_search"]


def run(qfbench, src, dst, state):
    command = [qfbench, "--src", src, "--dst", dst, "--workers", "2", "--state", state]
    if os.geteuid() == 0:
        command = DROP + command
    proc = subprocess.run(command, capture_output=True, text=True)
    sys.stdout.write(proc.stdout)
    sys.stderr.write(proc.stderr[-4000:])
    return proc


def main():
    qfbench = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qf-reasons-")
    failures = []
    try:
        src, dst, state = (os.path.join(work, n) for n in ("src", "dst", "state"))
        for folder in ("locked", "open", "shut"):
            os.makedirs(os.path.join(src, folder))
        for rel in ("top.txt", "locked/hidden.txt", "open/a.txt", "shut/b.txt", "unreadable.txt"):
            with open(os.path.join(src, rel), "w") as out:
                out.write(rel)
        # A name that is not UTF-8 (Latin-1) and a file no one may read.
        with open(os.path.join(src.encode(), b"caf\xe9.txt"), "w") as out:
            out.write("latin-1")
        os.makedirs(os.path.join(dst, "shut"))
        os.chmod(os.path.join(src, "locked"), 0)
        os.chmod(os.path.join(src, "unreadable.txt"), 0)
        os.chmod(os.path.join(dst, "shut"), 0o555)

        proc = run(qfbench, src, dst, state)
        if proc.returncode != 1:
            failures.append("exit %d, expected 1" % proc.returncode)
        if not re.search(r"ok=0", proc.stdout):
            failures.append("the run was not reported as failed")
        lines = proc.stdout.splitlines()
        if not any(l.startswith("/locked") and "Permission denied" in l for l in lines):
            failures.append("no line for the unreadable source folder with its reason")
        if not any(l.startswith("/shut/b.txt : Upload failed") and "Permission denied" in l for l in lines):
            failures.append("no line for the file the target refused with its reason")
        if not any(l == "/caf\\xe9.txt : Not copied : the name is not valid UTF-8" for l in lines):
            failures.append("no line for the name that is not UTF-8, its byte escaped")
        unreadable = [l for l in lines if l.startswith("/unreadable.txt : ")]
        if len(unreadable) != 1 or "Read failed : Permission denied" not in unreadable[0]:
            failures.append("not one line with its reason for the unreadable file: %r" % unreadable)
        summary = re.search(r"^copied=(\d+) failed=(\d+) filtered=(\d+) problems=(\d+) ", proc.stdout, re.M)
        if not summary or summary.groups() != ("2", "3", "0", "1"):
            failures.append("summary counters: %r" % (summary.groups() if summary else None))
        if not os.path.exists(os.path.join(dst, "open", "a.txt")):
            failures.append("the unrelated file was not copied")
        log = re.search(r"qfbench: log (\S+)", proc.stderr)
        if not log:
            failures.append("no log path printed")
        elif not log.group(1).startswith(os.path.join(state, "log") + "/"):
            failures.append("the log is not under the data folder: " + log.group(1))
        elif not os.path.exists(log.group(1)):
            failures.append("the log file printed does not exist")
        else:
            with open(log.group(1), errors="replace") as f:
                text = f.read()
            if "[QUILLFERN ] Upload b.txt failed : Permission denied" not in text:
                failures.append("the log lacks the failed upload with its reason")
    finally:
        for folder in (os.path.join(work, "src", "locked"), os.path.join(work, "dst", "shut"),
                       os.path.join(work, "src", "unreadable.txt")):
            if os.path.exists(folder):
                os.chmod(folder, 0o755)
        shutil.rmtree(work, ignore_errors=True)
    for line in failures:
        print("FAIL " + line)
    if failures:
        print("0 passed, 1 failed")
        sys.exit(1)
    print("reasons reported and logged")


if __name__ == "__main__":
    main()
