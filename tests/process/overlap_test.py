#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Two `kivsim run`s of ferrox at once on one host, as two operators would start them: the tool's
own lock decides (the second shows the waiting line once, and the trace holds the two processes'
requests in two blocks), verbs answer while a slow download is held, and a run killed in the
middle of its download leaves a state that loads with its regions as they were.

    python3 tests/process/overlap_test.py --ferrox build/ferrox --kivsim build/sim/kivsim
"""
import os
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proc  # noqa: E402

WAITING = "\tWaiting for another Ferrox process to finish...\n"
DOWNLOADING = "\t\tBeginning Firmware Download...\n"
DOWNLOAD = "0x09"


def locked(trace):
    """The pid of the process that holds the tool's lock, from the trace (None before that)."""
    for line in proc.trace_lines(trace):
        if line["call"] == "flock" and line["result"] == 0:
            return line["pid"]
    return None


def request_blocks(trace):
    """The pids of the driver requests in the trace, one entry per run of requests of a process."""
    pids = [line["pid"] for line in proc.trace_lines(trace) if line["call"] == "ioctl"]
    return [p for i, p in enumerate(pids) if i == 0 or pids[i - 1] != p]


class TwoRuns(unittest.TestCase):
    def setUp(self):
        self.work = proc.Scratch()
        self.addCleanup(self.work.remove)
        self.host = self.work.host("single")
        self.trace = self.work.file("trace.jsonl")
        self.images = {}
        for version in ("12.0.0.0", "13.0.0.0"):
            path = self.work.file("fw%s.bin" % version.split(".")[0])
            proc.kivsim("image", "firmware", "--fw-version", version, "-o", path)
            with open(path, "rb") as f:
                self.images[path] = f.read()
        self.first_image, self.second_image = sorted(self.images)

    def region(self, name):
        path = self.work.file("saved-%s.bin" % name)
        proc.kivsim("region", self.host, "0", name, "--save", path)
        with open(path, "rb") as f:
            return f.read()

    def start(self, args):
        run = proc.start(self.host, args, cwd=self.work.path, under_run=True, trace=self.trace)
        self.addCleanup(run.kill)
        return run

    def start_holder(self, args):
        """The first run, once it holds the tool's lock."""
        first = self.start(args)
        proc.wait_for("the first run's lock", lambda: locked(self.trace) is not None)
        return first

    def test_second_run_waits_for_the_first_and_their_requests_never_interleave(self):
        cases = [  # name, arguments of both runs, the delay that keeps the first run busy
            ("flash", ["-f", self.first_image], "delay=%s:1500" % DOWNLOAD),
            ("listing", ["-listall"], "delay=0x03:1000"),
        ]
        for name, args, delay in cases:
            with self.subTest(name):
                self.host = self.work.host("single")
                if os.path.exists(self.trace):
                    os.remove(self.trace)
                proc.kivsim("fault", self.host, "0", delay)
                first = self.start_holder(args)
                second = self.start(args)
                second.read_until(WAITING)
                self.assertEqual(first.wait(), 0, first.output)
                self.assertEqual(second.wait(), 0, second.output)
                self.assertEqual(second.output.count(WAITING), 1, second.output)
                self.assertNotIn(WAITING, first.output)
                blocks = request_blocks(self.trace)
                self.assertEqual(len(blocks), 2, blocks)
                self.assertEqual(blocks[0], locked(self.trace), "the lock holder's requests first")
                self.assertEqual([line["seq"] for line in proc.trace_lines(self.trace)],
                                 list(range(1, len(proc.trace_lines(self.trace)) + 1)))
                shown = proc.kivsim("show", self.host, "--json")  # the state loads
                self.assertIn('"firmware"', shown)
                if name == "flash":
                    self.assertEqual(self.region("firmware"), self.images[self.first_image])
                    self.assertEqual(self.region("running"), self.images[self.first_image])

    def test_verbs_answer_while_a_download_is_held(self):
        before = {name: self.region(name) for name in ("firmware", "backup")}
        proc.kivsim("fault", self.host, "0", "delay=%s:60000" % DOWNLOAD)
        run = self.start_holder(["-f", self.first_image])
        run.read_until(DOWNLOADING)
        time.sleep(0.5)  # from the line to the request takes microseconds; the hold a minute
        shown = subprocess.run([proc.KIVSIM, "show", self.host], capture_output=True, text=True,
                               timeout=proc.TIMEOUT)
        self.assertEqual(shown.returncode, 0, shown.stderr)
        self.assertIn("region firmware", shown.stdout)
        saved = {name: self.region(name) for name in ("firmware", "backup")}
        page = self.work.file("bios3.bin")
        proc.kivsim("page", self.host, "0", "bios3", "--save", page)
        self.assertEqual(saved, before, "the held download has changed nothing yet")
        self.assertIsNone(run.popen.poll(), "the verbs answered while the download was held")
        self.assertNotIn(DOWNLOAD, [line.get("function") for line in proc.trace_lines(self.trace)])

    def test_run_killed_in_its_download_leaves_the_state_as_it_was_for_the_other(self):
        before = {name: self.region(name) for name in ("firmware", "backup", "running")}
        proc.kivsim("fault", self.host, "0", "delay=%s:2000" % DOWNLOAD)
        first = self.start_holder(["-f", self.first_image])
        first.read_until(DOWNLOADING)
        second = self.start(["-f", self.second_image])
        second.read_until(WAITING)
        second_pid = second.ferrox_pid()
        time.sleep(0.3)  # the first run's download is held for 2 s
        self.assertIsNone(first.popen.poll(), "killed in the middle of its download")
        status = first.kill_ferrox(signal.SIGKILL)
        self.assertEqual(first.wait(), status)
        after_kill = {name: self.region(name) for name in ("firmware", "backup", "running")}
        self.assertEqual(after_kill, before, "the killed download left the regions as they were")
        self.assertEqual(second.wait(), 0, second.output)
        for name in ("firmware", "backup", "running"):
            self.assertEqual(self.region(name), self.images[self.second_image], name)
        downloads = {line["pid"] for line in proc.trace_lines(self.trace)
                     if line.get("function") == DOWNLOAD}
        self.assertEqual(downloads, {second_pid}, "only the second run downloaded")


if __name__ == "__main__":
    proc.main()
