#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""ansible-test sanity on the collection of contrib/ansible, offline, with Debian's packages.

ansible-test makes a virtual environment per sanity test and pip-installs its pinned requirements
into it, which needs the network. This runs ansible-test itself (Debian's ansible-core) with two
changes: each of those environments is made from Debian's python3 with --system-site-packages, and
nothing is pip-installed, so the tests use the Debian packages (pylint, pycodestyle, yamllint,
python3-voluptuous, python3-yaml, python3-jinja2) that ./dev installs. The collection is copied to a
scratch ansible_collections/ferrox/hba, and HOME points there too, so that neither the source tree
nor the user's ~/.ansible is written.

usage: sanity.py [--collection DIR] [--keep] [ANSIBLE-TEST SANITY ARGS...]
  DIR: the collection (default: this tree's); --keep: leave the scratch folder and its test output.
  Default: every sanity test, on Debian's Python.
"""
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
COLLECTION = os.path.join(os.path.dirname(os.path.dirname(HERE)), "contrib", "ansible", "ansible_collections",
                          "ferrox", "hba")
# The interpreter ansible-test runs under and makes its environments from: Debian's, whose site
# packages hold ansible-core and the linters.
DEBIAN_PYTHON = "/usr/bin/python3"

# Run by DEBIAN_PYTHON: ansible-test's own entry point, with its environment set-up changed as
# said above. Both names are looked up in the sanity command's module at call time.
OFFLINE = r"""
import sys
from ansible_test._internal import main
import ansible_test._internal.commands.sanity as sanity

make_venv = sanity.create_virtual_environment


def with_system_site_packages(args, python, path, system_site_packages=False, pip=False):
    return make_venv(args, python, path, system_site_packages=True, pip=pip)


def no_pip(args, python, commands, connection):
    pass


sanity.create_virtual_environment = with_system_site_packages
sanity.run_pip = no_pip
sys.argv[0] = "ansible-test"
main()
"""


def main():
    args = sys.argv[1:]
    keep = "--keep" in args
    args = [a for a in args if a != "--keep"]
    collection = COLLECTION
    if args[:1] == ["--collection"]:
        collection, args = os.path.abspath(args[1]), args[2:]
    work = tempfile.mkdtemp(prefix="ferrox-sanity-")
    try:
        root = os.path.join(work, "ansible_collections", "ferrox", "hba")
        shutil.copytree(collection, root, ignore=shutil.ignore_patterns("__pycache__", "output"))
        version = subprocess.run([DEBIAN_PYTHON, "-c", "import sys; print('%d.%d' % sys.version_info[:2])"],
                                 check=True, capture_output=True, text=True).stdout.strip()
        env = dict(os.environ, HOME=os.path.join(work, "home"))
        env.pop("PYTHONPATH", None)
        cmd = [DEBIAN_PYTHON, "-c", OFFLINE, "sanity", "--python", version, "--color", "no"] + args
        print("sanity: " + " ".join(cmd[:2] + ["OFFLINE"] + cmd[3:]) + " (in %s)" % root, flush=True)
        return subprocess.run(cmd, cwd=root, env=env, timeout=1200).returncode
    finally:
        if keep:
            print("sanity: kept " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
