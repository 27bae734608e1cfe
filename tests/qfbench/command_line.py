#!/usr/bin/env python3
"""qfbench's command line as a user meets it: --help lists the plug-ins with
their ids and library names, a plug-in is found by either, and relative
folders are taken from the working folder.

Usage: command_line.py QFBENCH
"""
import os
import shutil
import subprocess
import sys
import tempfile


def main():
    qfbench = sys.argv[1]
    work = tempfile.mkdtemp(prefix="qf-cli-")
    failures = []
    try:
        help_text = subprocess.run([qfbench, "--help"], capture_output=True, text=True).stdout
        for line in ("dav  (webdav)  WebDAV", "ftp;ftps;ad_ftp  (ftp)", "pebblefold  (pebblefold)"):
            if line not in help_text:
                failures.append("--help lacks %r" % line)

        # The library name finds the plug-in: what fails is the side document.
        for name in ("webdav", "dav"):
            proc = subprocess.run([qfbench, "--src", work, "--to", name, "--to-side",
                                   os.path.join(work, "missing.json"), "--workers", "1",
                                   "--state", os.path.join(work, "state")],
                                  capture_output=True, text=True)
            if "no " + name + " in" in proc.stderr or "cannot read" not in proc.stderr:
                failures.append("--to %s: %s" % (name, proc.stderr.strip()[-300:]))

        os.makedirs(os.path.join(work, "src", "sub"))
        os.makedirs(os.path.join(work, "dst"))
        with open(os.path.join(work, "src", "sub", "a.txt"), "w") as out:
            out.write("relative")
        proc = subprocess.run([qfbench, "--src", "src", "--dst", "./dst", "--workers", "1",
                               "--state", "state"], cwd=work, capture_output=True, text=True)
        if proc.returncode != 0 or "copied=1 " not in proc.stdout:
            failures.append("relative folders: exit %d: %s %s" % (proc.returncode, proc.stdout,
                                                                  proc.stderr[-500:]))
        elif open(os.path.join(work, "dst", "sub", "a.txt")).read() != "relative":
            failures.append("relative folders: the copy differs")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for line in failures:
        print("FAIL " + line)
    if failures:
        sys.exit(1)
    print("help, plug-in names and relative folders as a user means them")


if __name__ == "__main__":
    main()
