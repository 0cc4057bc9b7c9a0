#!/usr/bin/env python3
"""Makes docs/scripting.md, the script reference as one page, from its sources:

- docs/lua/*.lua: the lua-language-server definition files (script tables, script types,
  libraries, and the FFI functions in docs/lua/ffi.lua);
- docs/settings.txt: every setting the engine reads;
- docs/game.md: how a game is put together.

    scripts/make-docs.py            writes docs/scripting.md
    scripts/make-docs.py --check    writes nothing; fails when docs/scripting.md differs from
                                    what the command would write

The parser below is also what the completeness test (tests/docs/check_reference.py) reads the
definition files and the settings with.
"""

import argparse
import difflib
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# ---------------------------------------------------------------------------------------------
# Definition files

FUNCTION_LINE = re.compile(r"^function ([A-Za-z_][\w.]*)([.:])([A-Za-z_]\w*)\(([^)]*)\) end\s*$")
TABLE_LINE = re.compile(r"^(local )?([A-Za-z_][\w.]*) = (.+?)\s*$")
IDENTIFIER = re.compile(r"^[A-Za-z_]\w*\??$")


class Doc:
    """One `---` comment block: its description paragraphs and its tags in order."""

    def __init__(self):
        self.text = []  # description lines; "" separates paragraphs
        self.params = []  # (name, type, description)
        self.returns = []  # (type, name, description)
        self.fields = []  # (name, type, description)
        self.classes = []  # class names
        self.others = []  # (tag, rest) of other tags


class Entry:
    def __init__(self, kind, name, doc, path, line):
        self.kind = kind  # "function", "table" or "class"
        self.name = name  # dotted name ("bridge.audio.play", "ScriptWorker.start", "C.kvnC_sys_sleep")
        self.doc = doc
        self.path = path
        self.line = line
        self.owner = ""
        self.method = False  # declared with ':' (called as obj:name())
        self.params = []
        self.value = ""  # what a table declaration assigns

    def where(self):
        return "%s:%d" % (os.path.relpath(self.path, ROOT), self.line)


def split_type(text):
    """Splits "type rest" where the type may hold brackets, braces, '<>' and fun(...): T."""
    depth = 0
    i = 0
    while i < len(text):
        c = text[i]
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        elif c.isspace() and depth <= 0:
            # "fun(a: integer): boolean" continues after its closing parenthesis.
            if text[:i].endswith(":") or text[i:].lstrip().startswith(("|", ":")) or text[:i].endswith("|"):
                i += 1
                continue
            break
        i += 1
    return text[:i].strip(), text[i:].strip()


def parse_doc(lines):
    doc = Doc()
    last = None  # the tag a plain line continues
    for raw in lines:
        text = raw[3:]
        if text.startswith(" ") and not text.startswith("  "):
            text = text[1:]
        if text.startswith("@"):
            tag, _, rest = text[1:].partition(" ")
            rest = rest.strip()
            last = None
            if tag in ("param", "field"):
                name, _, rest = rest.partition(" ")
                kind, desc = split_type(rest.strip())
                last = [name, kind, desc]
                (doc.params if tag == "param" else doc.fields).append(last)
            elif tag == "return":
                kind, rest = split_type(rest)
                name, desc = "", rest
                if rest.startswith("#"):
                    desc = rest[1:].strip()
                else:
                    first, _, after = rest.partition(" ")
                    if IDENTIFIER.match(first) and first not in ("nil", "when", "or"):
                        name, desc = first, after.strip()
                last = [kind, name, desc]
                doc.returns.append(last)
            elif tag == "class":
                doc.classes.append(rest.split(":")[0].strip())
            else:
                doc.others.append((tag, rest))
        elif last is not None and text.strip():
            last[2] = (last[2] + " " + text.strip()).strip()
        else:
            last = None
            doc.text.append(text.rstrip())
    while doc.text and not doc.text[0]:
        doc.text.pop(0)
    while doc.text and not doc.text[-1]:
        doc.text.pop()
    return doc


class Definitions:
    def __init__(self):
        self.files = []  # (path, first line, second line)
        self.entries = []
        self.problems = []  # shape faults: (where, text)


def parse_file(path, defs):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    defs.files.append((path, lines[0] if lines else "", lines[1] if len(lines) > 1 else ""))
    block = []
    for number, line in enumerate(lines, 1):
        if line.startswith("---"):
            block.append(line)
            continue
        match = FUNCTION_LINE.match(line)
        table = TABLE_LINE.match(line)
        doc = parse_doc(block)
        start = number - len(block)
        if match:
            owner, sep, name, params = match.groups()
            entry = Entry("function", owner + "." + name, doc, path, number)
            entry.owner = owner
            entry.method = sep == ":"
            entry.params = [p.strip() for p in params.split(",") if p.strip()]
            defs.entries.append(entry)
        elif table and not line.startswith(" "):
            entry = Entry("table", table.group(2), doc, path, number)
            entry.value = table.group(3)
            entry.local = bool(table.group(1))
            defs.entries.append(entry)
        elif block and doc.classes:
            # A class of its own: a shape of table arguments or results.
            entry = Entry("class", doc.classes[0], doc, path, start)
            defs.entries.append(entry)
        elif line.startswith("function "):
            defs.problems.append(("%s:%d" % (os.path.relpath(path, ROOT), number),
                                  "a function not written as one line 'function <name>(<params>) end'"))
        block = []
    return defs


def read_definitions(folder):
    defs = Definitions()
    for name in sorted(os.listdir(folder)):
        if name.endswith(".lua"):
            parse_file(os.path.join(folder, name), defs)
    return defs


# ---------------------------------------------------------------------------------------------
# Settings

SETTING_LINE = re.compile(r"^(\S+) : (.+?)\s*$")


class Setting:
    def __init__(self, pattern, kind, line):
        self.pattern = pattern
        self.kind = kind
        self.line = line
        self.body = []

    def names(self):
        return expand(self.pattern)

    def what(self):
        text = " ".join(self.body)
        return text.partition("Absent:")[0].strip()

    def absent(self):
        text = " ".join(self.body)
        return text.partition("Absent:")[2].strip()


def expand(pattern):
    """"a.{b,c}.d" -> ["a.b.d", "a.c.d"]."""
    match = re.search(r"\{([^}]*)\}", pattern)
    if not match:
        return [pattern]
    names = []
    for choice in match.group(1).split(","):
        names.extend(expand(pattern[: match.start()] + choice.strip() + pattern[match.end():]))
    return names


def read_settings(path):
    """Sections of (title, text lines, settings)."""
    sections = []
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    current = None
    for number, line in enumerate(lines, 1):
        if line.startswith("#"):
            continue
        if line.startswith("== "):
            sections.append([line[3:].strip(), [], []])
            current = None
            continue
        if not sections:
            continue
        match = SETTING_LINE.match(line)
        if match and not line.startswith(" "):
            current = Setting(match.group(1), match.group(2), number)
            sections[-1][2].append(current)
        elif current is not None and line.startswith(" "):
            current.body.append(line.strip())
        elif current is None:
            sections[-1][1].append(line.rstrip())
    return sections


# ---------------------------------------------------------------------------------------------
# The page

class Anchors:
    """Heading anchors as GitHub makes them (lower case, punctuation dropped, blanks to '-')."""

    def __init__(self):
        self.seen = {}

    def make(self, heading):
        slug = re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-")
        count = self.seen.get(slug, 0)
        self.seen[slug] = count + 1
        return slug if count == 0 else "%s-%d" % (slug, count)


def paragraphs(lines):
    """Description lines as Markdown paragraphs; fenced blocks and list lines stay as written."""
    out = []
    para = []
    fenced = False

    def flush():
        if para:
            out.append(" ".join(para))
            out.append("")
            para.clear()

    for line in lines:
        if line.startswith("```"):
            flush()
            out.append(line)
            fenced = not fenced
            if not fenced:
                out.append("")
            continue
        if fenced:
            out.append(line)
        elif not line.strip():
            flush()
        elif line.startswith("Exists in:"):
            # Where a table exists: a line of its own, however its description ends.
            flush()
            para.append(line.strip())
            flush()
        elif line.lstrip().startswith(("- ", "* ")) or re.match(r"^\d+\. ", line.lstrip()):
            if para and not para[0].lstrip().startswith(("- ", "* ")):
                flush()
            elif para:
                out.append(" ".join(para))
                para.clear()
            para.append(line.strip())
        else:
            para.append(line.strip())
    flush()
    return out


def code(text):
    return "`" + text.replace("`", "'") + "`" if text else ""


def signature(entry):
    """The call as written, optional parameters marked with '?' as their ---@param lines mark them."""
    optional = {name.rstrip("?") for name, _, _ in entry.doc.params if name.endswith("?")}
    params = [p + "?" if p in optional else p for p in entry.params]
    sep = ":" if entry.method else "."
    return "%s%s%s(%s)" % (entry.owner, sep, entry.name.rsplit(".", 1)[1], ", ".join(params))


def render_items(out, title, items):
    if not items:
        return
    out.append(title)
    out.append("")
    for name, kind, desc in items:
        parts = []
        if name:
            parts.append(code(name))
        if kind:
            parts.append("(%s)" % code(kind) if name else code(kind))
        line = "- " + " ".join(parts)
        if desc:
            line += ": " + desc
        out.append(line)
    out.append("")


def render_doc(out, doc, skip_classes=True):
    out.extend(paragraphs(doc.text))
    render_items(out, "Parameters:", [(n, k, d) for n, k, d in doc.params])
    render_items(out, "Returns:", [(n, k, d) for k, n, d in doc.returns])
    render_items(out, "Fields:", [(n, k, d) for n, k, d in doc.fields])
    for tag, rest in doc.others:
        if tag == "see":
            out.append("See " + rest + ".")
            out.append("")


def render_function(out, anchors, entry, level):
    out.append("%s %s" % ("#" * level, entry.name.replace(":", ".")))
    anchors.make(entry.name)
    out.append("")
    out.append("```lua")
    out.append(signature(entry))
    out.append("```")
    out.append("")
    render_doc(out, entry.doc)


def render_class(out, anchors, entry, level):
    out.append("%s %s" % ("#" * level, entry.name))
    anchors.make(entry.name)
    out.append("")
    render_doc(out, entry.doc)


C_BLOCK = re.compile(r"```c\n(.*?)\n```", re.S)


def ffi_declaration(entry):
    match = C_BLOCK.search("\n".join(entry.doc.text))
    return match.group(1).strip() if match else ""


def ffi_header(entry):
    for line in entry.doc.text:
        if line.startswith("Declared in:"):
            match = re.search(r"`([^`]+)`", line)
            return match.group(1) if match else ""
    return None


def build_page(defs, settings, game_text):
    anchors = Anchors()
    out = []
    body = []

    tables = {}
    globals_ = {}
    functions = {}
    classes = {}
    ffi = []
    for entry in defs.entries:
        if entry.kind == "table" and getattr(entry, "local", False):
            continue
        if entry.kind == "table" and (entry.name == "bridge" or entry.name.startswith("bridge.")):
            tables.setdefault(entry.name, entry)
        elif entry.kind == "table":
            globals_.setdefault(entry.name, entry)
        elif entry.kind == "function" and entry.owner == "C":
            ffi.append(entry)
        elif entry.kind == "function":
            functions.setdefault(entry.owner, []).append(entry)
        elif entry.kind == "class":
            classes.setdefault(entry.path, []).append(entry)

    contents = ["## Contents", ""]

    # How a game is put together.
    heading = "How a game is put together"
    contents.append("- [%s](#%s)" % (heading, anchors.make(heading)))
    game_lines = game_text.strip("\n").split("\n")
    for line in game_lines:
        if re.match(r"^#+ ", line):
            anchors.make(line.lstrip("#").strip())
    body += ["## " + heading, ""] + game_lines + [""]

    # Script tables.
    heading = "Script tables"
    contents.append("- [%s](#%s)" % (heading, anchors.make(heading)))
    body += ["## " + heading, "",
             "Every function below is a field of the global table `bridge` or of one of its tables.", ""]
    for name in sorted(tables, key=lambda n: (n != "bridge", n.lower())):
        entry = tables[name]
        count = len(functions.get(name, []))
        anchor = anchors.make(name)
        contents.append("  - [%s](#%s)%s" % (name, anchor, " (%d)" % count if count else ""))
        body += ["### " + name, ""]
        render_doc(body, entry.doc)
        for function in functions.get(name, []):
            render_function(body, anchors, function, 4)
        for shape in classes.get(entry.path, []):
            render_class(body, anchors, shape, 4)

    # Script types and libraries.
    heading = "Script types and libraries"
    contents.append("- [%s](#%s)" % (heading, anchors.make(heading)))
    body += ["## " + heading, "",
             "Global tables besides `bridge`: the types of the objects some functions hand out, and "
             "the libraries the engine adds to LuaJIT's own.", ""]
    for name in sorted(globals_, key=str.lower):
        entry = globals_[name]
        count = len(functions.get(name, []))
        anchor = anchors.make(name)
        contents.append("  - [%s](#%s)%s" % (name, anchor, " (%d)" % count if count else ""))
        body += ["### " + name, ""]
        if entry.value not in ("{}",):
            body += ["```lua", "%s = %s" % (name, entry.value), "```", ""]
        render_doc(body, entry.doc)
        for function in functions.get(name, []):
            render_function(body, anchors, function, 4)
        for shape in classes.get(entry.path, []):
            if shape.name not in tables:
                render_class(body, anchors, shape, 4)

    # FFI functions.
    heading = "FFI functions"
    contents.append("- [%s](#%s)" % (heading, anchors.make(heading)))
    body += ["## " + heading, ""]
    ffi_file = os.path.join(ROOT, "docs", "lua", "ffi.lua")
    for entry in defs.entries:
        if entry.kind == "table" and entry.path == ffi_file:
            render_doc(body, entry.doc)
    for shape in classes.get(ffi_file, []):
        render_class(body, anchors, shape, 3)
    groups = []
    for entry in ffi:
        header = ffi_header(entry) or ""
        if not groups or groups[-1][0] != header:
            groups.append((header, []))
        groups[-1][1].append(entry)
    for header, entries in groups:
        title = header if header.startswith("ffi/") else "Declared by the game"
        anchor = anchors.make(title)
        contents.append("  - [%s](#%s) (%d)" % (title, anchor, len(entries)))
        body += ["### " + title, ""]
        for entry in entries:
            name = entry.name.split(".", 1)[1]
            body += ["#### " + name, ""]
            anchors.make(name)
            doc = entry.doc
            body.extend(paragraphs(doc.text))
            render_items(body, "Parameters:", [(n, k, d) for n, k, d in doc.params])
            render_items(body, "Returns:", [(n, k, d) for k, n, d in doc.returns])

    # Settings.
    heading = "Settings"
    contents.append("- [%s](#%s)" % (heading, anchors.make(heading)))
    body += ["## " + heading, ""]
    for title, text, entries in settings:
        if title == "Settings":
            body.extend(paragraphs(text))
            continue
        anchor = anchors.make(title)
        contents.append("  - [%s](#%s) (%d)" % (title, anchor, sum(len(s.names()) for s in entries)))
        body += ["### " + title, ""]
        body.extend(paragraphs(text))
        for setting in entries:
            line = "- %s (%s): %s" % (code(setting.pattern), setting.kind, setting.what())
            absent = setting.absent()
            if absent:
                line += " Absent: " + absent
            body.append(line)
        body.append("")

    out += ["# Scripting reference", "",
            "What a game's scripts can call, the engine's C functions for LuaJIT's FFI, and the "
            "settings the engine reads. This page is made by `scripts/make-docs.py` from the "
            "definition files in `docs/lua/` (which an editor reads as well; see the README), "
            "`docs/settings.txt` and `docs/game.md`: edit those and run the command again.", ""]
    out += contents + [""] + body
    # One blank line between blocks, and none at the end but the final line feed.
    text = "\n".join(out)
    text = re.sub(r"\n{3,}", "\n\n", text).strip("\n") + "\n"
    return text


def make_page(root=ROOT):
    defs = read_definitions(os.path.join(root, "docs", "lua"))
    settings = read_settings(os.path.join(root, "docs", "settings.txt"))
    with open(os.path.join(root, "docs", "game.md"), encoding="utf-8") as f:
        game_text = f.read()
    return build_page(defs, settings, game_text)


def main():
    parser = argparse.ArgumentParser(description="Makes docs/scripting.md from docs/lua, docs/settings.txt "
                                                 "and docs/game.md.")
    parser.add_argument("--check", action="store_true",
                        help="write nothing; fail when docs/scripting.md differs from what would be written")
    args = parser.parse_args()
    page = make_page()
    target = os.path.join(ROOT, "docs", "scripting.md")
    if args.check:
        try:
            with open(target, encoding="utf-8") as f:
                committed = f.read()
        except OSError:
            committed = ""
        if committed == page:
            print("docs/scripting.md is what scripts/make-docs.py makes of its sources.")
            return 0
        print("docs/scripting.md differs from what scripts/make-docs.py makes of docs/lua, "
              "docs/settings.txt and docs/game.md: run scripts/make-docs.py and commit the page.")
        diff = list(difflib.unified_diff(committed.split("\n"), page.split("\n"), "docs/scripting.md (committed)",
                                         "docs/scripting.md (made now)", lineterm="", n=1))
        print("\n".join(diff[:80]))
        if len(diff) > 80:
            print("... (%d more lines of difference)" % (len(diff) - 80))
        return 1
    with open(target, "w", encoding="utf-8") as f:
        f.write(page)
    print("Wrote docs/scripting.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
