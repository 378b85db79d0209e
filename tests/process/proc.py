# SPDX-License-Identifier: Apache-2.0
"""Helpers of the process tests: scratch hosts made by kivsim, whole runs under `kivsim run`,
ferrox processes started with the environment `kivsim run` gives its command or under a
`kivsim run` of their own, whose output is read while they run (so a test can act at a chosen
line) and which are killed if a test leaves them, and the lines of a trace file.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

FERROX = None
KIVSIM = None
TIMEOUT = 60  # seconds any one step may take on a loaded machine


def main():
    global FERROX, KIVSIM
    parser = argparse.ArgumentParser()
    parser.add_argument("--ferrox", required=True)
    parser.add_argument("--kivsim", required=True)
    args, rest = parser.parse_known_args()
    FERROX, KIVSIM = os.path.abspath(args.ferrox), os.path.abspath(args.kivsim)
    unittest.main(argv=[sys.argv[0]] + rest)


def kivsim(*args):
    return subprocess.run([KIVSIM, *args], check=True, capture_output=True, text=True, timeout=TIMEOUT).stdout


class Scratch:
    """A temporary folder for the hosts and files of one test."""

    def __init__(self):
        self.path = tempfile.mkdtemp(prefix="ferrox-proc-")
        self.count = 0

    def host(self, preset="default"):
        self.count += 1
        d = os.path.join(self.path, "host%d" % self.count)
        kivsim("init", d, "--preset", preset)
        return d

    def file(self, name):
        return os.path.join(self.path, name)

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def run(host, args, timeout=TIMEOUT, trace=None):
    """One whole ferrox run under `kivsim run`; stdout decoded byte for byte (latin-1)."""
    cmd = [KIVSIM, "run", host] + (["--trace", trace] if trace else []) + ["--", FERROX, *args]
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=timeout)
    r.stdout = r.stdout.decode("latin-1")
    return r


_environments = {}


def environment(host):
    """The environment `kivsim run HOST` gives its command (preload library, state folder)."""
    if host not in _environments:
        # env(1) prints it; in a sanitizer build it runs with the sanitizer runtime preloaded, so
        # its own exit is not checked for leaks, and ferrox gets the caller's options back.
        quiet = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        out = subprocess.run([KIVSIM, "run", host, "--", "env", "-0"], check=True, env=quiet,
                             capture_output=True, timeout=TIMEOUT).stdout
        found = dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)
        found.pop("ASAN_OPTIONS", None)
        if "ASAN_OPTIONS" in os.environ:
            found["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"]
        _environments[host] = found
    return _environments[host]


class Proc:
    """A running ferrox (alone, or under a `kivsim run` of its own when `under_run`): its standard
    output is gathered by a thread as it comes."""

    def __init__(self, popen, under_run=False):
        self.popen = popen
        self.under_run = under_run
        self.data = b""
        self.cond = threading.Condition()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            chunk = self.popen.stdout.read1(65536)
            with self.cond:
                if not chunk:
                    self.cond.notify_all()
                    return
                self.data += chunk
                self.cond.notify_all()

    @property
    def output(self):
        with self.cond:
            return self.data.decode("latin-1")

    def read_until(self, text, timeout=TIMEOUT):
        """Waits until the output holds `text`; fails the test when it does not come."""
        want = text.encode("latin-1")
        deadline = time.monotonic() + timeout
        with self.cond:
            while want not in self.data:
                left = deadline - time.monotonic()
                if left <= 0 or (not self.reader.is_alive() and want not in self.data):
                    raise AssertionError("never shown: %r\noutput so far:\n%s" % (text, self.data.decode("latin-1")))
                self.cond.wait(min(left, 0.5))

    def finished_within(self, seconds):
        try:
            self.popen.wait(timeout=seconds) if seconds > 0 else None
        except subprocess.TimeoutExpired:
            return False
        return self.popen.poll() is not None

    def answer(self, text):
        self.popen.stdin.write(text.encode("latin-1"))
        self.popen.stdin.close()

    def signal(self, sig):
        self.popen.send_signal(sig)

    def ferrox_pid(self):
        """The ferrox process itself: the one started, or the one below its `kivsim run`."""
        return descendant(self.popen.pid, FERROX) if self.under_run else self.popen.pid

    def kill_ferrox(self, sig):
        """Sends SIG to ferrox itself; returns the status the started process then ends with."""
        os.kill(self.ferrox_pid(), sig)
        return 128 + sig if self.under_run else -sig

    def wait(self, timeout=TIMEOUT):
        code = self.popen.wait(timeout=timeout)
        self.reader.join(timeout)
        return code

    def kill(self):
        if self.popen.poll() is None:
            self.popen.kill()
            self.popen.wait()
        self.reader.join(5)
        for f in (self.popen.stdin, self.popen.stdout):
            if f:
                f.close()


def start(host, args, cwd=None, under_run=False, trace=None):
    """ferrox ARGS on HOST, running alongside whatever else runs there: with the environment a
    `kivsim run` gives its command, or under a `kivsim run` of its own (as two operators on one
    host would start it), which `trace` then gives a trace file."""
    if under_run:
        cmd = [KIVSIM, "run", host] + (["--trace", trace] if trace else []) + ["--", FERROX, *args]
        popen = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, cwd=cwd)
    else:
        popen = subprocess.Popen([FERROX, *args], env=environment(host), stdin=subprocess.PIPE,
                                 stdout=subprocess.PIPE, cwd=cwd)
    return Proc(popen, under_run)


def descendant(pid, exe, timeout=TIMEOUT):
    """The process below PID (at any depth) that runs EXE; waits until there is one."""
    exe = os.path.realpath(exe)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        parents = {}
        for entry in os.listdir("/proc"):
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parents[int(entry)] = int(f.read().rsplit(")", 1)[1].split()[1])
            except (ValueError, OSError, IndexError):
                continue  # not a process, or one that ended while we looked
        for child in parents:
            up = child
            while up in parents and up != pid:
                up = parents[up]
            try:
                if up == pid and child != pid and os.readlink("/proc/%d/exe" % child) == exe:
                    return child
            except OSError:
                continue
        time.sleep(0.02)
    raise AssertionError("no %s below process %d" % (exe, pid))


def trace_lines(path):
    """The lines of a trace file, each as its JSON object (none when there is no file yet)."""
    if not os.path.exists(path):
        return []
    with open(path) as f:
        return [json.loads(line) for line in f if line.strip()]


def wait_for(what, condition, timeout=TIMEOUT):
    """Waits until condition() is true; fails the test with WHAT when it does not come."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("never came: " + what)
        time.sleep(0.02)
