#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Watches the standard output of a run while it runs, for the cases of this folder.

  watch_run.py pipe --lead SECONDS --line TEXT [--line TEXT...] -- COMMAND...
      Runs COMMAND with standard output a pipe and notes when each line arrives. Every line that
      contains a TEXT must arrive at least SECONDS before COMMAND ends (while a request that kivsim
      holds is still in progress), and COMMAND must exit 0.

  watch_run.py kill --out FILE --after TEXT --exe PROGRAM -- COMMAND...
      Runs COMMAND with standard output the file FILE. As soon as FILE holds a line containing
      TEXT, the process of PROGRAM below COMMAND is killed (SIGKILL); COMMAND must then end with
      the status of a command killed by that signal (128 + 9, as `kivsim run` reports it).

Exit status 0 when the expectation holds, 1 otherwise (the reason on standard error).
"""
import argparse
import os
import signal
import subprocess
import sys
import time

TIMEOUT = 40.0  # seconds a watched run may take


def fail(message):
    print('watch_run: ' + message, file=sys.stderr)
    sys.exit(1)


def watch_pipe(args):
    proc = subprocess.Popen(args.command, stdout=subprocess.PIPE)
    arrivals = []
    for line in iter(proc.stdout.readline, b''):
        arrivals.append((time.monotonic(), line.decode('latin-1')))
    try:
        status = proc.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail('the run did not end')
    ended = time.monotonic()
    if status != 0:
        fail('the run ended with status %d' % status)
    for text in args.line:
        seen = [at for at, line in arrivals if text in line]
        if not seen:
            fail('no line with %r' % text)
        lead = ended - seen[0]
        if lead < args.lead:
            fail('the line with %r arrived %.3f s before the end, not %.1f s' % (text, lead, args.lead))


def children_of(pid):
    found = []
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open('/proc/%s/stat' % entry) as f:
                fields = f.read().rsplit(')', 1)[1].split()
        except OSError:
            continue  # gone while we looked
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def find_program(root, exe):
    """The first process below root whose executable is exe, or None."""
    want = os.path.realpath(exe)
    todo = [root]
    while todo:
        pid = todo.pop(0)
        try:
            if os.path.realpath('/proc/%d/exe' % pid) == want:
                return pid
        except OSError:
            pass
        todo.extend(children_of(pid))
    return None


def watch_kill(args):
    with open(args.out, 'wb') as out:
        proc = subprocess.Popen(args.command, stdout=out)
    deadline = time.monotonic() + TIMEOUT
    while True:
        with open(args.out, 'rb') as f:
            lines = f.read().decode('latin-1').splitlines()
        if any(args.after in line for line in lines):
            break
        if proc.poll() is not None:
            fail('the run ended (status %d) before a line with %r was shown' % (proc.returncode, args.after))
        if time.monotonic() > deadline:
            proc.kill()
            fail('no line with %r in time' % args.after)
        time.sleep(0.01)
    victim = find_program(proc.pid, args.exe)
    if victim is None:
        fail('%s had ended by the time a line with %r was shown' % (args.exe, args.after))
    os.kill(victim, signal.SIGKILL)
    try:
        status = proc.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail('the run did not end after the kill')
    if status != 128 + signal.SIGKILL:
        fail('the run ended with status %d, not that of a killed command' % status)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest='mode', required=True)
    pipe = sub.add_parser('pipe')
    pipe.add_argument('--lead', type=float, required=True)
    pipe.add_argument('--line', action='append', required=True)
    kill = sub.add_parser('kill')
    kill.add_argument('--out', required=True)
    kill.add_argument('--after', required=True)
    kill.add_argument('--exe', required=True)
    for p in (pipe, kill):
        p.add_argument('command', nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.command[:1] == ['--']:
        args.command = args.command[1:]
    if not args.command:
        parser.error('no command')
    (watch_pipe if args.mode == 'pipe' else watch_kill)(args)


if __name__ == '__main__':
    main()
