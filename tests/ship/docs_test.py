#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The manual pages and bash completions held against what the programs themselves know.

ferrox(8) and the ferrox completion against the option table and the dispatch tables (printed by
the ferrox_optiontable helper); kivsim(1) and the kivsim completion against the verbs, names and
image options that kivsim accepts; ferrox-files(5) against the example files. With mandoc and man on the machine, the built pages are also linted and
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


def complete(script, function, queries, cwd, with_options=False):
    """COMPREPLY of the completion function for each word list (the last word is the cursor's);
    with_options, each as (COMPREPLY, the compopt options the function turned on)."""
    lines = [f"source {quote(script)}",
             # compopt works only inside a real completion: here it notes what it was asked.
             "compopt() { [ \"$1\" = -o ] && opts+=\" $2\"; return 0; }",
             "q() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); COMPREPLY=(); opts=; " +
             function + "; printf '%s\\n' \"${COMPREPLY[@]}\"; printf '\\035%s\\n\\036\\n' \"$opts\"; }"]
    lines += ["q " + " ".join(quote(w) for w in words) for words in queries]
    out = subprocess.run(["bash", "--norc", "--noprofile", "-c", "\n".join(lines)], cwd=cwd,
                         check=True, capture_output=True, text=True).stdout
    replies = out.split("\x1e\n")[:-1]
    assert len(replies) == len(queries), out
    found = []
    for reply in replies:
        words, _, opts = reply.rpartition("\x1d")
        found.append((set(words.splitlines()) - {""}, set(opts.split())))
    return found if with_options else [words for words, _ in found]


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

    def test_command_file_name_browses_into_folders(self):
        os.makedirs(os.path.join(self.folder, "gamma", "inner"), exist_ok=True)
        open(os.path.join(self.folder, "gamma", "station.txt"), "w").close()
        cases = [  # word under the cursor, replies, whether a space may follow
            ("@", {"@alpha.bin", "@beta.rom", "@gamma/"}, True),
            ("@g", {"@gamma/"}, False),
            ("@gamma/", {"@gamma/inner/", "@gamma/station.txt"}, True),
            ("@gamma/s", {"@gamma/station.txt"}, True),
            ("@nothing", set(), True),
        ]
        replies = complete(ARGS.ferrox_completion, "_ferrox",
                           [["ferrox", word] for word, _, _ in cases], self.folder, True)
        for (word, expected, spaced), (reply, options) in zip(cases, replies):
            with self.subTest(word=word):
                self.assertEqual(reply, expected)
                self.assertEqual("nospace" not in options, spaced)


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


class KivsimImageOptions(unittest.TestCase):
    """The options of IMAGE OPTIONS, by kind: kivsim accepts each (asking for a value exactly when
    the page gives it one) and the completion offers them and nothing else."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="kivsim-image-")
        cls.options = {}  # kind: {option: takes a value}
        cls.needs = {}  # (kind, option): the arguments it needs beside it ("--kind region")
        kind = None
        for line in sections(ARGS.kivsim_page)["IMAGE OPTIONS"]:
            m = re.match(r"\.B kivsim image (\w+)((?: \S+)*)$", line)
            if m:
                name, extra = m.group(1), unroff(m.group(2)).split()
                kind = cls.options.setdefault(name, {})
                continue
            args = macro_args(line) if line.startswith((".B ", ".BR ", ".BI ")) else []
            if kind is not None and args and unroff(args[0]).startswith("--"):
                value = [a for a in args[1:] if unroff(a).strip(" ,.")]
                kind[unroff(args[0])] = bool(value)
                if extra:
                    cls.needs[(name, unroff(args[0]))] = extra

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder)

    def test_page_lists_both_kinds(self):
        self.assertEqual(sorted(self.options), ["boot", "firmware"])
        for kind, options in self.options.items():
            with self.subTest(kind=kind):
                self.assertIn("--device", options)
                self.assertTrue(options["--device"])

    def test_kivsim_accepts_each_option_as_the_page_gives_it(self):
        out = os.path.join(self.folder, "image.bin")
        for kind, options in self.options.items():
            for option, valued in options.items():
                with self.subTest(kind=kind, option=option):
                    built = kivsim("image", kind, "-o", out, *self.needs.get((kind, option), []),
                                   option)
                    self.assertNotIn(f"unknown {kind} option", built.stderr)
                    if valued:
                        self.assertIn(f"{option}: value missing", built.stderr)
                    else:
                        self.assertEqual(built.returncode, 0, built.stderr)

    def test_completion_offers_the_page_options(self):
        kinds = sorted(self.options)
        queries = [["kivsim", "image", kind, "-"] for kind in kinds]
        queries += [["kivsim", "image", kind, option, ""] for kind in kinds
                    for option, valued in self.options[kind].items() if valued]
        replies = complete(ARGS.kivsim_completion, "_kivsim", queries, self.folder)
        for kind, reply in zip(kinds, replies):
            with self.subTest(kind=kind):
                self.assertEqual(reply, set(self.options[kind]) | {"-o"})
        for words, reply in zip(queries[len(kinds):], replies[len(kinds):]):
            with self.subTest(kind=words[2], value_of=words[3]):
                self.assertEqual({w for w in reply if w.startswith("-")}, set())


# ---- ferrox-files -------------------------------------------------------------------------------


def file_keys(path):
    """The keys of a settings file written one key a line: the first word of each line."""
    keys = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith(";"):
                keys.add(re.split(r"[\s=]+", line)[0])
    return keys


class FilesPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.page = sections(ARGS.files_page)

    def example(self, name):
        return os.path.join(ARGS.examples, name)

    def test_keys_are_those_the_examples_use(self):
        cases = [("KEYS OF THE VPD FILE", ["full.vpd", "minimal.vpd"]),
                 ("KEYS OF THE ETHERNET FILE", ["ipv4.eth", "ipv6.eth"])]
        for section, examples in cases:
            with self.subTest(section=section):
                used = set().union(*(file_keys(self.example(name)) for name in examples))
                self.assertEqual(sorted(entry_names(self.page[section])), sorted(used))

    def test_example_of_the_page_is_the_minimal_file(self):
        lines = self.page["EXAMPLES"]
        shown = [unroff(line) for line in lines[lines.index(".EX") + 1:lines.index(".EE")]]
        with open(self.example("minimal.vpd"), encoding="utf-8") as f:
            written = [line.rstrip("\n") for line in f if not line.startswith(";")]
        self.assertEqual(shown, written)

    def test_names_the_examples_it_lists_under_files(self):
        listed = {os.path.basename(tag_text(lines))
                  for lines in self.page["FILES"] if lines.startswith((".I ", ".IR "))}
        self.assertEqual(listed, set(os.listdir(ARGS.examples)))


# ---- The built pages ----------------------------------------------------------------------------


class BuiltPages(unittest.TestCase):
    def pages(self):
        return [ARGS.ferrox_page, ARGS.files_page, ARGS.kivsim_page]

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

    @unittest.skipUnless(shutil.which("man"), "man is not installed")
    def test_rendered_lines_fit_80_columns(self):
        for page in self.pages():
            with self.subTest(page=os.path.basename(page)):
                env = dict(os.environ, MANWIDTH="80")
                env.pop("MAN_KEEP_FORMATTING", None)
                run = subprocess.run(["man", "-l", page], capture_output=True, text=True, env=env)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual([line for line in run.stdout.splitlines() if len(line) > 80], [])


def main():
    global ARGS
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for name in ("optiontable", "kivsim", "ferrox-page", "files-page", "kivsim-page",
                 "ferrox-completion", "kivsim-completion", "examples"):
        parser.add_argument("--" + name, required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=1)


if __name__ == "__main__":
    main()
