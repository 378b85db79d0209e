#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""A real stop signal sent to a running ferrox. In the middle of a firmware download (made slow by
kivsim's delay rule) the flash still completes, is verified and the adapter reset, and then the run
ends with the interrupted line, runs no further command and exits 1; in "-fwall" the adapters after
the one being flashed are left alone. Outside a protected write the signal acts as it always did.

    python3 tests/process/signal_test.py --ferrox build/ferrox --kivsim build/sim/kivsim
"""
import json
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proc  # noqa: E402

DOWNLOADING = "\t\tBeginning Firmware Download...\n"
INTERRUPTED = "\tInterrupted: remaining commands will not be executed.\n"
FLASH_LINES = ["\t\tFirmware Download Successful.\n", "\t\tVerifying Download...\n",
               "\t\tFirmware Flash Successful.\n", "\t\tAdapter Successfully Reset.\n"]
STOP_SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]
DOWNLOAD = "0x09"


class StopSignal(unittest.TestCase):
    def setUp(self):
        self.work = proc.Scratch()
        self.addCleanup(self.work.remove)
        self.image = self.work.file("fw12.bin")
        proc.kivsim("image", "firmware", "--fw-version", "12.0.0.0", "-o", self.image)
        with open(self.image, "rb") as f:
            self.image_bytes = f.read()

    def region(self, host, adapter, name):
        path = self.work.file("%s-%d-%s.bin" % (os.path.basename(host), adapter, name))
        proc.kivsim("region", host, str(adapter), name, "--save", path)
        with open(path, "rb") as f:
            return f.read()

    def interrupt_download(self, host, args, sig):
        """Starts ferrox ARGS, sends SIG once the first download is under way, and waits."""
        proc.kivsim("fault", host, "0", "delay=%s:3000" % DOWNLOAD)
        run = proc.start(host, args, cwd=self.work.path)
        self.addCleanup(run.kill)
        run.read_until(DOWNLOADING)
        time.sleep(0.5)  # from the line to the request takes microseconds; the request takes 3 s
        run.signal(sig)
        return run.wait(), run.output

    def test_signal_in_a_download_lets_the_flash_finish_then_stops_the_run(self):
        for sig in STOP_SIGNALS:
            with self.subTest(signal=sig.name):
                host = self.work.host("single")
                code, out = self.interrupt_download(host, ["-f", self.image, "-listall"], sig)
                self.assertEqual(code, 1, out)
                after = out[out.index(DOWNLOADING):]
                positions = [after.find(line) for line in FLASH_LINES]
                self.assertTrue(all(p > 0 for p in positions) and positions == sorted(positions), after)
                self.assertTrue(out.endswith("\t\tAdapter Successfully Reset.\n\n" + INTERRUPTED), out)
                self.assertNotIn("FW Ver", out, "-listall ran after the interrupted flash")
                self.assertEqual(self.region(host, 0, "firmware"), self.image_bytes)
                self.assertEqual(self.region(host, 0, "running"), self.image_bytes, "the adapter was reset")

    def test_signal_in_fwall_stops_after_the_adapter_being_flashed(self):
        host = self.work.host("fleet:2")  # two adapters the image fits
        before = self.region(host, 1, "firmware")
        code, out = self.interrupt_download(host, ["-fwall", self.image], signal.SIGTERM)
        self.assertEqual(code, 1, out)
        self.assertTrue(out.endswith(INTERRUPTED), out)
        self.assertEqual(out.count("\tAttempting to flash firmware to Vantix SAS"), 1, out)
        self.assertEqual(self.region(host, 0, "running"), self.image_bytes)
        self.assertEqual(self.region(host, 1, "firmware"), before, "the next adapter is left alone")

    def test_report_names_the_signal_and_keeps_the_flash_a_success(self):
        host = self.work.host("single")
        proc.kivsim("fault", host, "0", "delay=%s:3000" % DOWNLOAD)
        log = self.work.file("report.log")
        run = proc.start(host, ["-json", "-l", log, "-f", self.image, "-listall"], cwd=self.work.path)
        self.addCleanup(run.kill)
        # The report shows nothing until the run ends; the log shows each text as it comes.
        deadline = time.monotonic() + proc.TIMEOUT
        while DOWNLOADING not in (open(log).read() if os.path.exists(log) else ""):
            self.assertLess(time.monotonic(), deadline, "the download never began")
            time.sleep(0.05)
        time.sleep(0.5)
        run.signal(signal.SIGTERM)
        self.assertEqual(run.wait(), 1, run.output)
        doc = json.loads(run.output)
        self.assertEqual(doc["interrupted"], {"signal": "SIGTERM"})
        self.assertEqual([(c["option"], c["result"]) for c in doc["commands"]][-1], ("-f", "success"))
        self.assertNotIn("-listall", [c["option"] for c in doc["commands"]])
        self.assertEqual(self.region(host, 0, "running"), self.image_bytes)

    def test_outside_a_protected_write_the_signal_acts_as_before(self):
        host = self.work.host("single")
        for sig in STOP_SIGNALS:
            with self.subTest(signal=sig.name):
                run = proc.start(host, ["-h"], cwd=self.work.path)  # a SIGQUIT core lands there
                self.addCleanup(run.kill)
                run.read_until("Press ENTER To Continue. Q to quit... ")
                run.signal(sig)
                self.assertEqual(run.wait(), -sig)


if __name__ == "__main__":
    proc.main()
