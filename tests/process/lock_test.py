#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Two ferrox processes at once: on one simulated host the second waits for the first (one waiting
line), on two hosts neither waits, and a holder killed outright leaves nothing that blocks.

The holder is a real ferrox at the help's paging prompt (it takes the adapters at start-up, before
the help, and keeps them until it ends). Every case runs twice: with the processes started with
the environment `kivsim run` gives its command, as two processes of one `kivsim run` would be, and
with each under a `kivsim run` of its own, as two operators on one host would start them.

    python3 tests/process/lock_test.py --ferrox build/ferrox --kivsim build/sim/kivsim
"""
import os
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proc  # noqa: E402

WAITING = "\tWaiting for another Ferrox process to finish...\n"
PROMPT = "Press ENTER To Continue. Q to quit... "


class OneInstance(unittest.TestCase):
    UNDER_RUN = False  # each process under a `kivsim run` of its own

    def start(self, host, args):
        p = proc.start(host, args, under_run=self.UNDER_RUN)
        self.addCleanup(p.kill)
        return p

    def setUp(self):
        self.work = proc.Scratch()
        self.addCleanup(self.work.remove)
        self.host = self.work.host("single")
        self.expected = proc.run(self.host, ["-listall"]).stdout

    def holder(self, host):
        """A ferrox that holds the host's adapters until its prompt is answered or it is killed."""
        h = self.start(host, ["-h"])
        h.read_until(PROMPT)
        return h

    def test_second_process_on_one_host_waits_for_the_first(self):
        first = self.holder(self.host)
        second = self.start(self.host, ["-listall"])
        second.read_until(WAITING)
        self.assertFalse(second.finished_within(1.0), "the second process must wait while the first runs")
        first.answer("q\n")
        self.assertEqual(first.wait(), 0)
        self.assertEqual(second.wait(), 0)
        banner_end = self.expected.index(") \n") + 3
        self.assertEqual(second.output, self.expected[:banner_end] + WAITING + self.expected[banner_end:])
        self.assertEqual(second.output.count(WAITING), 1)

    def test_processes_on_two_hosts_never_wait_for_each_other(self):
        first = self.holder(self.host)
        other = self.work.host("single")
        done = proc.run(other, ["-listall"], timeout=30)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, self.expected)
        self.assertFalse(first.finished_within(0), "the first process still holds its own host")

    def test_a_killed_holder_does_not_block_the_next_run(self):
        first = self.holder(self.host)
        status = first.kill_ferrox(signal.SIGKILL)
        self.assertEqual(first.wait(), status)
        done = proc.run(self.host, ["-listall"], timeout=30)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout, self.expected)


class OneInstanceUnderTwoRuns(OneInstance):
    UNDER_RUN = True


if __name__ == "__main__":
    proc.main()
