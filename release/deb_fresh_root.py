#!/usr/bin/python3
"""The Debian package on a fresh Debian 12, as a user takes it: a minimal root made by debootstrap
(or one given), `apt-get install ./sonapad_VERSION_amd64.deb` in it under chroot, then
`sonapad-mpu --version`, `man -w sonapad-mpu`, and a short performance on a pseudo-terminal that
speaks the kitty keyboard protocol, started in / so that GM.TXT comes from /usr/share/sonapad:
Z pressed and let go, ESC; the recording it leaves must hold the notes. Prints what apt-get
installed and downloaded, and the time each step took. Run as root, with the network:

    release/deb_fresh_root.py ROOT_FOLDER build/release/sonapad_VERSION_amd64.deb

ROOT_FOLDER is made by debootstrap unless it holds a root already; it is left in place.
"""
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "player", "tests"))
from fake_terminal import FakeTerminal, read_midi_file  # noqa: E402


def run(argv, **kwargs):
    done = subprocess.run(argv, capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit("deb_fresh_root.py: %s: status %d\n%s%s" % (" ".join(argv), done.returncode,
                                                             done.stdout[-3000:], done.stderr[-3000:]))
    return done.stdout


def main():
    root, deb = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.path.exists(os.path.join(root, "usr/bin/apt-get")):
        run(["debootstrap", "--variant=minbase", "bookworm", root, "http://deb.debian.org/debian"])
    shutil.copy("/etc/resolv.conf", os.path.join(root, "etc/resolv.conf"))
    shutil.copy(deb, os.path.join(root, "tmp"))
    mounted = []
    try:
        for folder in ["proc", "sys", "dev", "dev/pts"]:
            run(["mount", "--bind", "/" + folder, os.path.join(root, folder)])
            mounted.insert(0, os.path.join(root, folder))
        chroot = ["chroot", root, "env", "-i", "PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root",
                  "LANG=C.UTF-8", "DEBIAN_FRONTEND=noninteractive"]
        for old in glob.glob(os.path.join(root, "var/cache/apt/archives/*.deb")):
            os.remove(old)
        before = run(chroot + ["dpkg-query", "-W", "-f=.\\n"]).count(".")
        started = time.monotonic()
        run(chroot + ["apt-get", "update"])
        run(chroot + ["apt-get", "install", "-y", "/tmp/" + os.path.basename(deb)])
        seconds = time.monotonic() - started
        downloaded = sum(os.path.getsize(f) for f in glob.glob(os.path.join(root, "var/cache/apt/archives/*.deb")))
        after = run(chroot + ["dpkg-query", "-W", "-f=.\\n"]).count(".")
        print("apt-get install ./%s: %d packages, %.0f MB downloaded, %.0f s"
              % (os.path.basename(deb), after - before, downloaded / 1e6, seconds))
        print("sonapad-mpu --version: " + run(chroot + ["sonapad-mpu", "--version"]).strip())
        print("man -w sonapad-mpu: " + (run(chroot + ["sh", "-c", "ls /usr/share/man/man1/sonapad-mpu.1.gz"]).strip()))

        take = os.path.join(root, "tmp/take.mid")
        if os.path.exists(take):
            os.remove(take)
        t = FakeTerminal(["chroot", root, "env", "-i", "PATH=/usr/bin:/bin", "TERM=xterm-256color",
                          "LANG=C.UTF-8", "sh", "-c", "cd / && exec sonapad-mpu --record /tmp/take.mid GM.TXT"])
        try:
            if not t.wait_for(lambda: t.row(5).endswith("Acoustic Grand Piano"), timeout=30):
                sys.exit("deb_fresh_root.py: the player drew no screen:\n" + t.output.decode(errors="replace"))
            lit = lambda: any("\u25a0" in row for row in t.screen.display)  # noqa: E731
            t.press("z")
            t.wait_for(lit, timeout=30)
            t.release("z")
            t.wait_for(lambda: not lit(), timeout=30)
            t.press("esc")
            status = t.finish(timeout=30)
        finally:
            if t.process.poll() is None:
                t.process.kill()
        messages = [m for _, m in read_midi_file(take)]
        print("played in /, GM.TXT from /usr/share/sonapad: status %d, recorded %s" % (status, ", ".join(messages)))
        if status != 0 or "90 39 40" not in messages or "80 39 40" not in messages:
            sys.exit("deb_fresh_root.py: the performance is not in the recording")
    finally:
        for folder in mounted:
            subprocess.run(["umount", "-l", folder])


if __name__ == "__main__":
    main()
