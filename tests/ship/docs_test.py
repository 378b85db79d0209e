#!/usr/bin/env python3
"""The manual pages and bash completions held against what the programs themselves know.

ferrox(8) and the ferrox completion against the option table and the dispatch tables (printed by
the ferrox_optiontable helper); kivsim(1) and the kivsim completion against the verbs and names
that kivsim accepts. With mandoc and man on the machine, the built pages are also linted and
rendered. Standard library only; run by CTest with the paths of the build.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None

# ---- Reading the roff pages ---------------------------------------------------------------------


def unroff(text):
    """The text of roff source as a reader sees it: no font changes, plain hyphens and quotes."""
    text = re.sub(r"\\f[BIRP]", "", text)
    return text.replace("\\&", "").replace("\\-", "-").replace("\\(dq", '"')


def macro_args(line):
    """The arguments of a macro line, honouring double quotes."""
    return [a if a else b for a, b in re.findall(r'"([^"]*)"|(\S+)', line)][1:]


def tag_text(line):
    """What a tag line shows: alternating-font macros join their arguments, .B and .I space them."""
    macro = line.split()[0]
    args = [unroff(a) for a in macro_args(line)]
    return (" " if macro in (".B", ".I") else "").join(args)


def sections(path):
    """Lines of every .SH and .SS of a page, by title (a subsection's lines are in both)."""
    found, current = {}, []
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            m = re.match(r'\.(SH|SS)\s+"?(.*?)"?$', line)
            if m and m.group(1) == "SH":
                current = [found.setdefault(m.group(2), [])]
            elif m:
                current = current[:1] + [found.setdefault(m.group(2), [])]
            else:
                for lines in current:
                    lines.append(line)
    return found


def entries(lines):
    """The tagged entries (.TP / .TQ tags) of a section, as lists of words."""
    return [tag_text(lines[i + 1]).split() for i, line in enumerate(lines[:-1])
            if line in (".TP", ".TQ") and lines[i + 1].startswith(".")]


def entry_names(lines):
    """Entry names, cut before a value they take (fail-ioctl=K, fleet:N)."""
    return [re.split(r"[=:]", words[0])[0] for words in entries(lines)]


def options_named(lines):
    """Every ferrox option a passage names: a hyphen and letters (or "-?") standing as a word."""
    text = "\n".join(unroff(line) for line in lines if not line.startswith('.\\"'))
    return set(re.findall(r"(?<![\w.\-/])(-[a-z]+|-\?)(?![\w\-])", text))


# ---- What the programs know ---------------------------------------------------------------------

PARAM_TYPE_FILE = 1


class Option:
    def __init__(self, line):
        name, arg_class, opcode, table = line.split("\t")
        self.name, self.table = name, table
        self.arg_class, self.opcode = int(arg_class, 16), int(opcode, 16)

    @property
    def params(self):
        """The kind nibble of each parameter."""
        return [(self.arg_class >> (4 * i)) & 0xF for i in range(1, (self.arg_class & 0xF) + 1)]


def option_table():
    out = subprocess.run([ARGS.optiontable], check=True, capture_output=True, text=True).stdout
    return [Option(line) for line in out.splitlines()]


def kivsim(*args):
    return subprocess.run([ARGS.kivsim, *args], capture_output=True, text=True)


def kivsim_verbs():
    return re.findall(r"^\s+kivsim (\w+)", kivsim().stderr, re.M)


def kivsim_list(*args):
    """The names kivsim lists when it refuses an unknown one ("unknown page 'x' (man0, ...)")."""
    err = kivsim(*args).stderr
    m = re.search(r"unknown [\w ]+ '[^']*' \(([^)]*)\)", err)
    if not m:
        raise AssertionError(f"kivsim {' '.join(args)} listed no names: {err}")
    return [re.split(r"[=:]", name)[0] for name in m.group(1).split(", ")]


def quote(word):
    return "'" + word.replace("'", "'\\''") + "'"


def complete(script, function, queries, cwd):
    """COMPREPLY of the completion function for each word list (the last word is the cursor's)."""
    lines = [f"source {quote(script)}",
             "q() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); " + function +
             "; printf '%s\\n' \"${COMPREPLY[@]}\"; printf '\\036\\n'; }"]
    lines += ["q " + " ".join(quote(w) for w in words) for words in queries]
    out = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(lines)], cwd=cwd,
                         check=True, capture_output=True, text=True).stdout
    replies = out.split("\x1e\n")[:-1]
    assert len(replies) == len(queries), out
    return [set(r.splitlines()) - {""} for r in replies]


# ---- ferrox -------------------------------------------------------------------------------------

# The order classes as the page numbers them, by the opcode's top byte.
ORDER_CLASSES = [0x01, 0x08, 0x07, 0x02, 0x03, 0x04, 0x05, 0x06]
SUBSECTIONS = {"basic": "Basic options", "advanced": "Advanced options"}
FILES_HERE = {"alpha.bin", "beta.rom", "gamma"}  # what file completion offers in the test folder
ERASE_CODES = {str(c) for c in range(1, 9)}


def expected_completion(option, kind):
    """What the completion offers for one parameter of an option."""
    if option == "-e":
        return ERASE_CODES
    if option == "-method":
        return {"port"}
    if option == "-l" or kind & 3 == PARAM_TYPE_FILE:  # -l names its log file in a string
        return FILES_HERE
    return set()  # numbers (hexadecimal or not), addresses, versions, values


class FerroxPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = option_table()
        cls.page = sections(ARGS.ferrox_page)

    def test_table_is_read(self):
        self.assertGreater(len(self.table), 0)
        self.assertEqual(len({o.name for o in self.table}), len(self.table))

    def test_every_option_has_one_entry_under_its_dispatch_table(self):
        for option in self.table:
            with self.subTest(option=option.name):
                self.assertIn(option.table, SUBSECTIONS, "no dispatch table runs it")
                found = [s for s in SUBSECTIONS.values()
                         for words in entries(self.page[s]) if words[0] == option.name]
                self.assertEqual(found, [SUBSECTIONS[option.table]])

    def test_entries_name_table_options_with_their_parameters(self):
        by_name = {o.name: o for o in self.table}
        for words in entries(self.page["OPTIONS"]):
            with self.subTest(entry=" ".join(words)):
                self.assertIn(words[0], by_name, "the option table has no such option")
                self.assertEqual(len(words) - 1, len(by_name[words[0]].params))

    def test_page_names_no_option_the_table_lacks(self):
        named = options_named([line for lines in self.page.values() for line in lines])
        self.assertEqual(named - {o.name for o in self.table}, set())

    def test_order_of_execution_lists_each_option_in_its_class(self):
        lines = self.page["ORDER OF EXECUTION"]
        starts = [i for i, line in enumerate(lines) if line.startswith(".IP")]
        ends = starts[1:] + [lines.index(".PP", starts[-1])]
        items = [options_named(lines[a + 1:b]) for a, b in zip(starts, ends)]
        self.assertEqual(len(items), len(ORDER_CLASSES))
        for number, (order, named) in enumerate(zip(ORDER_CLASSES, items), 1):
            with self.subTest(item=number):
                self.assertEqual(named, {o.name for o in self.table if o.opcode >> 24 == order})


class FerroxCompletion(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.table = option_table()
        cls.folder = tempfile.mkdtemp(prefix="ferrox-completion-")
        for name in FILES_HERE - {"gamma"}:
            open(os.path.join(cls.folder, name), "w").close()
        os.mkdir(os.path.join(cls.folder, "gamma"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def complete(self, queries):
        return complete(ARGS.ferrox_completion, "_ferrox", queries, self.folder)

    def test_offers_exactly_the_table_options(self):
        names = {o.name for o in self.table}
        first, after_flag, after_file = self.complete(
            [["ferrox", ""], ["ferrox", "-o", ""], ["ferrox", "-f", "x.bin", ""]])
        self.assertEqual(first - names, set(), "completes options the table does not have")
        self.assertEqual(names - first, set(), "misses options of the table")
        self.assertEqual(after_flag, names)
        self.assertEqual(after_file, names)

    def test_each_parameter_and_the_option_after_it(self):
        cases = []  # (option, word after the option, words, expected reply)
        everything = {o.name for o in self.table}
        for o in self.table:
            for position, kind in enumerate(o.params):
                cases.append((o.name, position + 1,
                              ["ferrox", "-o", o.name] + ["x"] * position + [""],
                              expected_completion(o.name, kind)))
            cases.append((o.name, len(o.params) + 1,
                          ["ferrox", o.name] + ["x"] * len(o.params) + ["-"], everything))
        replies = self.complete([words for _, _, words, _ in cases])
        for (name, word, _, expected), reply in zip(cases, replies):
            with self.subTest(option=name, word=word):
                self.assertEqual(reply, expected)

    def test_command_file_name(self):
        (reply,) = self.complete([["ferrox", "@"]])
        self.assertEqual(reply, {"@" + name for name in FILES_HERE})


# ---- kivsim -------------------------------------------------------------------------------------


class KivsimNames(unittest.TestCase):
    """Every verb and name kivsim accepts is in the page and the completion, and nothing else."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kivsim-docs-")
        cls.host = os.path.join(cls.folder, "host")
        assert kivsim("init", cls.host, "--preset", "single").returncode == 0
        cls.page = sections(ARGS.kivsim_page)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_page_and_completion_name_what_kivsim_knows(self):
        h = self.host
        names = {  # section: (what kivsim knows, the completion query that offers them)
            "VERBS": (kivsim_verbs(), ["kivsim", ""]),
            "PRESETS": (kivsim_list("init", os.path.join(self.folder, "new"), "--preset", "x"),
                        ["kivsim", "init", h, "--preset", ""]),
            "REGIONS": (kivsim_list("region", h, "0", "x", "--erase"), ["kivsim", "region", h, "0", ""]),
            "PAGES": (kivsim_list("page", h, "0", "x", "--erase"), ["kivsim", "page", h, "0", ""]),
            "SET KEYS": (kivsim_list("set", h, "0", "x=1"), ["kivsim", "set", h, "0", ""]),
            "FAULT RULES": (kivsim_list("fault", h, "0", "x"), ["kivsim", "fault", h, "0", ""]),
        }
        replies = complete(ARGS.kivsim_completion, "_kivsim", [q for _, q in names.values()],
                           self.folder)
        for (section, (known, _)), reply in zip(names.items(), replies):
            with self.subTest(section=section):
                self.assertGreater(len(known), 0)
                self.assertEqual(sorted(entry_names(self.page[section])), sorted(known))
                offered = {re.split(r"[=:]", w)[0] for w in reply if not w.startswith("-")}
                self.assertEqual(offered, set(known))


# ---- The built pages ----------------------------------------------------------------------------


class BuiltPages(unittest.TestCase):
    def pages(self):
        return [ARGS.ferrox_page, ARGS.kivsim_page]

    @unittest.skipUnless(shutil.which("mandoc"), "mandoc is not installed")
    def test_lint_clean(self):
        for page in self.pages():
            with self.subTest(page=os.path.basename(page)):
                run = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", page],
                                     capture_output=True, text=True)
                self.assertEqual((run.returncode, run.stdout + run.stderr), (0, ""))

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_rendered_pages_show_every_option_and_verb(self):
        def rendered(page):
            env = dict(os.environ, MANWIDTH="100")
            env.pop("MAN_KEEP_FORMATTING", None)
            run = subprocess.run(["man", "-l", page], capture_output=True, text=True, env=env)
            self.assertEqual(run.returncode, 0, run.stderr)
            return set(re.findall(r"[^\s,;()]+", run.stdout))

        self.assertEqual({o.name for o in option_table()} - rendered(ARGS.ferrox_page), set())
        self.assertEqual(set(kivsim_verbs()) - rendered(ARGS.kivsim_page), set())


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("optiontable", "kivsim", "ferrox-page", "kivsim-page", "ferrox-completion",
                 "kivsim-completion"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
