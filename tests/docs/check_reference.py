#!/usr/bin/env python3
"""Compares the script reference (docs/lua/*.lua, docs/settings.txt) with what the engine has.

    check_reference.py --root <source folder> --server <file> --client <file> --instance <file>
                       --bindings <log>... --syntax <file> --exports <file> --settings <file>
                       [--prove]

--server, --client, --instance: what the walk game (tests/docs/walk) wrote in the headless
server, in the windowed client's main game and in an extra game instance. --bindings: engine logs
written at trace level, holding a line "Bound <kind> <name><signature>" for every function, method
and script type the engine bound (script/lua/Signature.hpp). --syntax: LuaJIT's complaints about
the definition files. --exports: the kvnC_ functions the engine executable exports, one a line.
--settings: "<name> <type>" of every setting the engine declares (kvn_list_settings).

What is compared:
- names: every function, table and global the engine has is listed, and nothing else;
- signatures: each documented function's parameters (count, order, Lua type, optional `?`) and
  results against the signature the engine took from its C++ callable. Only Lua types are
  compared, so two swapped parameters of the same type look alike and pass;
- sides: docs/lua/bridge.lua's lists of where each table exists, and each table's own line
  "Exists in: ...", against the tables each of the three runs found;
- settings: each setting's type in docs/settings.txt against the type its key declares. No key
  carries a default (a setting no layer holds reads as "", false or 0), so "Absent:" is not
  compared with anything.

Prints every difference and exits with 1 when there is one. With --prove, once the reference
passes, it also breaks a copy of the reference in each of the ways the comparison must catch
(a parameter the engine does not take, a required parameter marked optional, two parameters
swapped, a table listed for a side that lacks it, a setting given the wrong type), requires each
to fail with its finding, and prints what it printed.
"""

import argparse
import importlib.util
import os
import re
import shutil
import sys
import tempfile

# The generator is loaded as a module; its compiled form is not written into the source tree.
sys.dont_write_bytecode = True

SIDES = ("server", "client", "instance")
SIDE_PHRASES = {
    "server": "the headless server",
    "client": "the windowed client's main game",
    "instance": "its extra game instances",
}
# The labels of docs/lua/bridge.lua's list of where the tables exist (parentheses left out).
SIDE_LABELS = {
    "everywhere": {"server", "client", "instance"},
    "only the headless server": {"server"},
    "the headless server and the windowed client's main game": {"server", "client"},
    "the windowed client's main game and its extra game instances": {"client", "instance"},
    "only the windowed client's main game": {"client"},
}

# Functions whose C++ callable takes the calling thread and reads arguments beyond its declared
# parameters from the stack itself: their signature says nothing about those, so only the declared
# ones (the leading documented parameters) are compared. Each with where it reads them.
READS_STACK = {
    "bridge.gog.lobby.query":
        "reads its options table itself (startQuery in platform/gog/bridge/GogNetworkBridge.cpp)",
    "bridge.network.http.sendRequest":
        "reads the request table itself (readRequest in net/bridge/HttpBridge.cpp)",
}

# Functions the engine has but binds without a C++ signature; each group with the reason.
UNBOUND_REASONS = [
    (re.compile(r"^utf8\."), "a C function of the utf8 library (script/lua/Utf8.cpp) that reads the Lua stack "
                             "itself; its entries are not compared"),
]

# Settings' types as docs/settings.txt writes them, as the engine's keys declare them.
SETTING_TYPES = {
    "string": "string",
    "boolean": "boolean",
    "number": "number",
    "integer": "integer",
    "colour": "colour",
    "[x, y]": "[x, y]",
    "list of strings": "list",
    "list of records": "list",
}


def load_generator(root):
    spec = importlib.util.spec_from_file_location("make_docs", os.path.join(root, "scripts", "make-docs.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\r\n") for line in f if line.strip()]


def normalize_c(text):
    """A C declaration in one canonical spelling: no KVNC_API, std:: or kvnc::, single blanks."""
    text = re.sub(r"\bKVNC_API\b", " ", text)
    text = re.sub(r"\b(std|kvnc)::", "", text)
    text = re.sub(r"\s+", " ", text).strip()
    text = re.sub(r"\s*([(),;*])\s*", r"\1", text)
    return text.replace(",", ", ").replace("*", "* ").replace("* )", "*)").replace("*  ", "* ").strip()


def c_declarations(paths):
    """{function name: (normalized declaration, path)} of every kvnC_ declaration in the files."""
    found = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"//[^\n]*", "", f.read())
        for match in re.finditer(r"[^;{}]*?\b(kvnC_\w+)\s*\([^;{}]*?\)\s*;", text):
            found[match.group(1)] = (normalize_c(match.group(0)), path)
    return found


def c_parameter_names(declaration):
    inside = declaration[declaration.index("(") + 1: declaration.rindex(")")].strip()
    if inside in ("", "void"):
        return []
    return [re.findall(r"\w+", part)[-1] for part in inside.split(",")]


def split_top(text, separator):
    """Splits at separators outside brackets, braces, parentheses and '<>'."""
    parts, depth, current = [], 0, ""
    for c in text:
        if c in "([{<":
            depth += 1
        elif c in ")]}>":
            depth -= 1
        if c == separator and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += c
    if current.strip():
        parts.append(current.strip())
    return parts


# ---------------------------------------------------------------------------------------------
# The engine's signatures

BOUND_LINE = re.compile(r"Bound (function|method) (\S+?)\((.*?)\)(?: -> (.*?))?( \[takes the Lua state\])?\s*$")
TYPE_LINE = re.compile(r"Bound type (\S+) = (userdata\(.*\))\s*$")


class Signature:
    def __init__(self, params, results, reads_stack):
        self.params = params
        self.results = results
        self.reads_stack = reads_stack

    def __eq__(self, other):
        return (self.params, self.results, self.reads_stack) == (other.params, other.results, other.reads_stack)

    def text(self):
        out = "(%s)" % ", ".join(self.params)
        if self.results:
            out += " -> " + ", ".join(self.results)
        return out


def read_bindings(paths):
    """({dotted name: Signature}, {userdata(...): script type name}, [conflicts])."""
    signatures, types, conflicts = {}, {}, []
    for path in paths:
        for line in read_lines(path):
            match = TYPE_LINE.search(line)
            if match:
                types[match.group(2)] = match.group(1)
                continue
            match = BOUND_LINE.search(line)
            if not match:
                continue
            kind, name, params, results, state = match.groups()
            name = name.replace(":", ".")
            signature = Signature(split_top(params, ","), split_top(results or "", ","), bool(state))
            if name in signatures and signatures[name] != signature:
                conflicts.append("%s is bound as %s and as %s" % (name, signatures[name].text(), signature.text()))
            signatures[name] = signature
    return signatures, types, conflicts


# ---------------------------------------------------------------------------------------------
# Lua types

BUILTIN = {"nil", "any", "boolean", "integer", "number", "string", "table", "function", "userdata", "thread"}


class Types:
    """Compares a documented type with the engine's, knowing the script types' names."""

    def __init__(self, usertypes, shapes):
        self.usertypes = usertypes  # {"userdata(kvn::X)": "X"}
        self.shapes = shapes  # classes that describe tables (kvn.AudioFilter, ...)

    def engine_name(self, engine):
        """The engine's type as the reference would write it."""
        for key, name in self.usertypes.items():
            engine = engine.replace(key, name)
        return engine

    def table_like(self, doc):
        return (doc == "table" or doc.startswith(("table<", "{")) or doc.endswith("[]")
                or doc in self.shapes)

    def same(self, doc, engine):
        """Whether a documented type (no nil, no '?') is the one value type the engine reads or
        pushes (no nil, no '?')."""
        engine = self.engine_name(engine)
        doc = doc.strip()
        if engine == "any" or doc == "any":
            return True
        if doc.startswith("(") and doc.endswith(")"):
            doc = doc[1:-1]
        if engine.startswith("userdata("):
            # An object of a class that has no script type: an opaque userdata.
            return doc == "userdata"
        if engine == "number" and doc == "integer":
            # A narrower claim about the values (whole numbers) than a double says; the type
            # cannot refute it. The other way round (an integer parameter documented as a
            # number) is a finding: the engine rounds the fraction away.
            return True
        if engine == "integer[]" and doc in ("(integer|string)[]", "(string|integer)[]", "string[]"):
            # Lists of integers take decimal texts as well (Stack.hpp, listInteger).
            return True
        if engine == "table" or engine.startswith("table<"):
            return self.table_like(doc)
        if engine == "function":
            return doc == "function" or doc.startswith("fun(")
        if engine == "string":
            # A choice of fixed texts is a string.
            return doc == "string" or all(re.fullmatch(r'"[^"]*"|\'[^\']*\'', part) for part in split_top(doc, "|"))
        if engine.endswith("[]"):
            if doc.endswith("[]"):
                return self.same(doc[:-2], engine[:-2])
            return doc == "table" or doc.startswith("table<integer,")
        return doc == engine


def optional_parts(text):
    """(type without nil or '?', whether nil is allowed)."""
    text = text.strip()
    nil = False
    if text.endswith("?"):
        text, nil = text[:-1], True
    parts = [p for p in split_top(text, "|")]
    if "nil" in parts:
        nil = True
        parts = [p for p in parts if p != "nil"]
    return "|".join(parts), nil


def can_be_nil(engine):
    """Whether a result of this type may be nil although the type does not say so: any value,
    tables and functions (nil while empty) and usertype objects (nil for a null pointer)."""
    return engine in ("any", "table", "function") or engine.startswith("userdata(")


def compare_signature(entry, signature, types):
    """Findings of one documented function against the engine's signature."""
    faults = []
    name = entry.name
    documented = [(p[0].rstrip("?"), p[0].endswith("?"), p[1]) for p in entry.doc.params]
    written = "(%s)" % ", ".join(("%s: %s" % (n + ("?" if o else ""), t)) for n, o, t in documented)
    engine = "(%s)" % ", ".join(types.engine_name(p) for p in signature.params)
    if signature.reads_stack and name in READS_STACK:
        compared = documented[: len(signature.params)]
        if len(documented) < len(signature.params):
            faults.append("%s: %s documents %d parameters, the engine takes at least %d: %s, the engine %s" % (
                entry.where(), name, len(documented), len(signature.params), written, engine))
    else:
        compared = documented
        if len(documented) != len(signature.params):
            faults.append("%s: %s documents %d parameters, the engine takes %d: %s, the engine %s" % (
                entry.where(), name, len(documented), len(signature.params), written, engine))
            return faults
    for index, ((pname, optional, kind), theirs) in enumerate(zip(compared, signature.params), 1):
        their_optional = theirs.endswith("?")
        their_type = theirs[:-1] if their_optional else theirs
        kind, nil = optional_parts(kind)
        optional = optional or nil
        if not types.same(kind, their_type):
            faults.append("%s: %s parameter %d '%s' is documented as %s, the engine reads %s: %s, the engine %s" % (
                entry.where(), name, index, pname, kind, types.engine_name(their_type), written, engine))
        elif optional != their_optional and their_type != "any":
            # A parameter read as any value may be nil too: the function looks at it itself.
            faults.append("%s: %s parameter %d '%s' is documented as %s, the engine %s it: %s, the engine %s" % (
                entry.where(), name, index, pname, "optional" if optional else "required",
                "requires" if optional else "lets one leave out", written, engine))
    documented_results = [r[0] for r in entry.doc.returns]
    results = "(%s)" % ", ".join(documented_results)
    theirs = "(%s)" % ", ".join(types.engine_name(r) for r in signature.results)
    if len(documented_results) != len(signature.results) and not (
            len(signature.results) == 1 and signature.results[0] == "any"):
        faults.append("%s: %s documents %d results, the engine returns %d: %s, the engine %s" % (
            entry.where(), name, len(documented_results), len(signature.results), results, theirs))
        return faults
    for index, (kind, their) in enumerate(zip(documented_results, signature.results), 1):
        their_type, their_nil = optional_parts(their)
        kind, nil = optional_parts(kind)
        if their_type == "" and kind == "":
            continue  # nil alone
        if any(types.same(part, their_part) for part in split_top(kind, "|")
               for their_part in split_top(their_type, "|")) and (
                len(split_top(kind, "|")) == len(split_top(their_type, "|")) or their_type == "any"):
            if their_nil and not nil and their_type != "any":
                faults.append("%s: %s result %d is documented as %s, the engine also returns nil: %s, the engine %s" % (
                    entry.where(), name, index, kind, results, theirs))
            elif nil and not their_nil and not can_be_nil(their_type):
                faults.append("%s: %s result %d is documented as %s|nil, the engine never returns nil: %s, the engine %s" % (
                    entry.where(), name, index, kind, results, theirs))
            continue
        faults.append("%s: %s result %d is documented as %s, the engine returns %s: %s, the engine %s" % (
            entry.where(), name, index, kind or "nil", types.engine_name(their), results, theirs))
    return faults


# ---------------------------------------------------------------------------------------------
# Where the tables exist

def strip_parentheses(text):
    while True:
        stripped = re.sub(r"\s*\([^()]*\)", "", text)
        if stripped == text:
            return text.strip()
        text = stripped


def side_lists(bridge_entry):
    """[(line text, sides, [table names], [prefixes whose tables are all meant])] of bridge.lua's
    bullets, and the bullets whose label it does not know."""
    bullets, unknown, current = [], [], None
    for line in bridge_entry.doc.text:
        if line.startswith("- "):
            current = [line[2:]]
            bullets.append(current)
        elif current is not None and line.startswith("  "):
            current.append(line.strip())
        else:
            current = None
    lists = []
    for lines in bullets:
        text = " ".join(lines)
        label, _, names = strip_parentheses(text).partition(":")
        sides = SIDE_LABELS.get(label.strip())
        if sides is None:
            unknown.append(text)
            continue
        listed = re.findall(r"`([\w.]+)`", names)
        whole = re.findall(r"`([\w.]+)` and its tables", names)
        lists.append((text, sides, listed, whole))
    return lists, unknown


def exists_in(entry):
    """The sides a table's "Exists in:" line names, or None without such a line."""
    for line in entry.doc.text:
        if line.startswith("Exists in:"):
            text = strip_parentheses(line[len("Exists in:"):])
            return {side for side, phrase in SIDE_PHRASES.items() if phrase in text}
    return None


def side_names(sides):
    return ", ".join(s for s in SIDES if s in sides) or "none"


# ---------------------------------------------------------------------------------------------
# The comparison

class Report:
    def __init__(self):
        self.failures = []

    def add(self, title, names):
        if names:
            self.failures.append((title, sorted(set(names))))

    def text(self):
        out = []
        for title, names in self.failures:
            out.append(title)
            out.extend("  " + name for name in names)
        return "\n".join(out)


class Engine:
    """What the running engine has (read once; the reference may be read several times)."""

    def __init__(self, args):
        self.walks = {}
        self.functions, self.tables, self.globals, self.values = set(), set(), set(), set()
        for side in SIDES:
            tables = set()
            for line in read_lines(getattr(args, side)):
                kind, _, name = line.partition(" ")
                if kind == "function":
                    self.functions.add(name)
                elif kind == "table":
                    self.tables.add(name)
                    tables.add(name)
                elif kind == "global":
                    self.globals.add(name.split(" = ")[0])
                else:
                    self.values.add(name)
            self.walks[side] = tables
        self.signatures, self.usertypes, self.conflicts = read_bindings(args.bindings)
        self.syntax = read_lines(args.syntax)
        self.exports = set(read_lines(args.exports))
        self.settings = {}
        for line in read_lines(args.settings):
            name, _, kind = line.partition(" ")
            self.settings[name] = kind


def unchecked(engine):
    """{function: reason} of the engine's functions whose entries are not compared with a
    signature."""
    out = {}
    for name in sorted(engine.functions):
        if name in engine.signatures:
            if name in READS_STACK:
                out[name] = "parameters beyond the declared ones: " + READS_STACK[name]
            continue
        for pattern, reason in UNBOUND_REASONS:
            if pattern.search(name):
                out[name] = reason
                break
        else:
            out[name] = None
    return out


def check(root, docs, engine, generator):
    """The Report of the reference in the folder docs (holding lua/ and settings.txt)."""
    defs = generator.read_definitions(os.path.join(docs, "lua"))
    report = Report()
    rel = lambda path: os.path.relpath(path, root)

    # ---- what the reference lists
    listed_functions, listed_tables, listed_globals, ffi = {}, {}, {}, {}
    duplicates = []
    shapes = set()
    for entry in defs.entries:
        if entry.kind == "class":
            shapes.add(entry.name)
        if entry.kind == "function" and entry.owner == "C":
            target = ffi
            name = entry.name.split(".", 1)[1]
        elif entry.kind == "function":
            target = listed_functions
            name = entry.name
        elif entry.kind == "table" and not getattr(entry, "local", False):
            name = entry.name
            target = listed_tables if name == "bridge" or name.startswith("bridge.") else listed_globals
        else:
            continue
        if name in target:
            duplicates.append("%s (%s and %s)" % (name, target[name].where(), entry.where()))
        target[name] = entry

    functions, tables, globals_ = engine.functions, engine.tables, engine.globals
    report.add("Registered by the engine but missing from docs/lua (add an entry "
               "'function <name>(<params>) end' with its description):",
               functions - set(listed_functions))
    report.add("Listed in docs/lua but the engine has no such function (remove or rename the entry):",
               set(listed_functions) - functions)
    report.add("Tables the engine has that docs/lua does not declare ('---@class <name>' and '<name> = {}'):",
               (tables | {"bridge"}) - set(listed_tables))
    report.add("Tables declared in docs/lua that the engine does not have:",
               set(listed_tables) - tables - {"bridge"})
    report.add("Globals the engine adds that docs/lua does not declare:", globals_ - set(listed_globals))
    report.add("Globals declared in docs/lua that the engine does not add:", set(listed_globals) - globals_)
    report.add("Values under bridge that are neither functions nor tables (not described by docs/lua):",
               engine.values)
    report.add("Declared twice in docs/lua:", duplicates)

    # ---- the shape of the files
    shape = list("%s: %s" % problem for problem in defs.problems)
    for path, first, second in defs.files:
        if first.strip() != "---@meta" or not second.startswith("-- "):
            shape.append("%s: does not start with '---@meta' and a '-- ' line naming its table" % rel(path))
    for name, entry in list(listed_tables.items()) + list(listed_globals.items()):
        if entry.value == "{}" and name not in entry.doc.classes:
            shape.append("%s: %s = {} has no '---@class %s' above it" % (entry.where(), name, name))
    for name, entry in listed_functions.items():
        owner = entry.owner
        if owner.startswith("bridge.") and os.path.basename(entry.path) != owner[len("bridge."):] + ".lua":
            shape.append("%s: %s belongs in docs/lua/%s.lua" % (entry.where(), name, owner[len("bridge."):]))
    for name, entry in list(listed_functions.items()) + [("C." + n, e) for n, e in ffi.items()]:
        documented = [p[0] for p in entry.doc.params]
        if [p.rstrip("?") for p in documented] != entry.params:
            shape.append("%s: %s(%s) documents the parameters (%s)" % (
                entry.where(), name, ", ".join(entry.params), ", ".join(documented)))
    report.add("Entries that do not keep to the shape of the definition files:", shape)
    report.add("LuaJIT cannot read these definition files:", engine.syntax)

    # ---- parameters and results
    types = Types(engine.usertypes, shapes)
    faults = list(engine.conflicts)
    for name, entry in sorted(listed_functions.items()):
        signature = engine.signatures.get(name)
        if signature is None:
            continue
        if signature.reads_stack != (name in READS_STACK) and name in READS_STACK:
            faults.append("%s: %s is listed in READS_STACK (tests/docs/check_reference.py) but its callable "
                          "does not take the Lua state" % (entry.where(), name))
        if [p[0].rstrip("?") for p in entry.doc.params] != entry.params:
            continue  # reported above
        faults.extend(compare_signature(entry, signature, types))
    report.add("Parameters or results that differ from the engine's signature (documented, then the engine's):",
               faults)
    missing = [name for name, reason in unchecked(engine).items() if reason is None]
    report.add("Functions the engine has without a traced signature and without a reason in "
               "tests/docs/check_reference.py (UNBOUND_REASONS):", missing)

    # ---- sides
    sides_faults = []
    bridge_entry = listed_tables.get("bridge")
    if bridge_entry is not None:
        lists, unknown = side_lists(bridge_entry)
        for text in unknown:
            sides_faults.append("%s: the list item '%s' names no known set of sides (one of: %s)" % (
                bridge_entry.where(), text[:60], "; ".join(SIDE_LABELS)))
        placed = {}
        for text, sides, listed, whole in lists:
            for name in listed:
                placed.setdefault("bridge." + name, []).append(sides)
            for prefix in whole:
                for table in tables:
                    if table.startswith("bridge." + prefix + "."):
                        placed.setdefault(table, []).append(sides)
        for table in sorted(tables):
            found = {side for side in SIDES if table in engine.walks[side]}
            listed_sides = placed.get(table, [])
            if not listed_sides:
                sides_faults.append("%s: %s is in no list of where the tables exist; the engine has it in: %s" % (
                    bridge_entry.where(), table[len("bridge."):], side_names(found)))
                continue
            if len(listed_sides) > 1:
                sides_faults.append("%s: %s is in %d lists of where the tables exist" % (
                    bridge_entry.where(), table[len("bridge."):], len(listed_sides)))
            for sides in listed_sides:
                if sides != found:
                    sides_faults.append("%s: %s is listed for: %s; the engine has it in: %s" % (
                        bridge_entry.where(), table[len("bridge."):], side_names(sides), side_names(found)))
        for name in sorted(set(placed) - tables):
            sides_faults.append("%s: %s is listed but no side has it" % (bridge_entry.where(), name[len("bridge."):]))
    for name, entry in sorted(listed_tables.items()):
        if name == "bridge" or name not in tables:
            continue
        found = {side for side in SIDES if name in engine.walks[side]}
        said = exists_in(entry)
        if said is None:
            sides_faults.append("%s: %s has no line 'Exists in: ...' (the engine has it in: %s)" % (
                entry.where(), name, side_names(found)))
        elif said != found:
            sides_faults.append("%s: %s says 'Exists in:' %s; the engine has it in: %s" % (
                entry.where(), name, side_names(said), side_names(found)))
    report.add("Where the tables exist, against what the headless server, the client's main game and an extra "
               "instance have:", sides_faults)

    # ---- FFI functions
    exports = engine.exports
    report.add("Exported by the engine but missing from docs/lua/ffi.lua:", exports - set(ffi))
    report.add("Listed in docs/lua/ffi.lua but the engine does not export it:", set(ffi) - exports)
    ffi_folder = os.path.join(root, "ffi")
    headers = sorted(os.path.join(ffi_folder, n) for n in os.listdir(ffi_folder) if n.endswith(".h"))
    public = c_declarations(headers)
    internal = {}
    for folder, _, names in os.walk(root):
        if os.path.basename(folder) == "ffi" and os.path.dirname(folder) != root and "tests" not in folder \
                and "build" not in os.path.relpath(folder, root).split(os.sep):
            internal.update(c_declarations(os.path.join(folder, n) for n in names if n.endswith((".hpp", ".h"))))
    ffi_faults = []
    for name, entry in sorted(ffi.items()):
        written = generator.ffi_declaration(entry)
        header = generator.ffi_header(entry)
        found = public.get(name) or internal.get(name)
        if not written:
            ffi_faults.append("%s: %s has no ```c block with its declaration" % (entry.where(), name))
        elif found and normalize_c(written) != found[0]:
            ffi_faults.append("%s: %s is declared as '%s', the engine declares '%s' (%s)" % (
                entry.where(), name, normalize_c(written), found[0], rel(found[1])))
        if written and c_parameter_names(normalize_c(written)) != entry.params:
            ffi_faults.append("%s: the parameters of %s(%s) differ from its declaration's" % (
                entry.where(), name, ", ".join(entry.params)))
        if header is None:
            ffi_faults.append("%s: %s has no 'Declared in:' line" % (entry.where(), name))
        elif name in public and header != "ffi/" + os.path.basename(public[name][1]):
            ffi_faults.append("%s: %s is declared in ffi/%s, not in '%s'" % (
                entry.where(), name, os.path.basename(public[name][1]), header))
        elif name not in public and header.startswith("ffi/"):
            ffi_faults.append("%s: no header in ffi/ declares %s" % (entry.where(), name))
        if not any(line.startswith("On error:") for line in entry.doc.text):
            ffi_faults.append("%s: %s has no 'On error:' line with its neutral value" % (entry.where(), name))
    report.add("FFI entries that differ from the engine's declarations:", ffi_faults)

    # ---- settings
    declared = engine.settings
    settings_path = os.path.join(docs, "settings.txt")
    documented, twice, wrong_type = set(), [], []
    for _, _, entries in generator.read_settings(settings_path):
        for setting in entries:
            where = "%s:%d" % (rel(settings_path), setting.line)
            for name in setting.names():
                if name in documented:
                    twice.append(name)
                documented.add(name)
                kind = declared.get(name)
                if kind is None:
                    continue
                if "|" in kind:
                    wrong_type.append("%s: %s is read as %s in different places of the engine" % (
                        where, name, " and as ".join(kind.split("|"))))
                elif SETTING_TYPES.get(setting.kind) != kind:
                    wrong_type.append("%s: %s is documented as '%s', the engine reads it as %s" % (
                        where, name, setting.kind, kind))
            if not setting.what() or not setting.absent():
                twice.append("%s (%s says not both what it does and 'Absent:')" % (setting.pattern, where))
    report.add("Settings the engine declares that docs/settings.txt does not list:", set(declared) - documented)
    report.add("Settings in docs/settings.txt that the engine does not declare:", documented - set(declared))
    report.add("Settings listed twice or incompletely in docs/settings.txt:", twice)
    report.add("Settings whose type in docs/settings.txt differs from the type the engine reads "
               "(known types: %s):" % ", ".join(SETTING_TYPES), wrong_type)
    return report


def summary(report):
    return "The script reference is incomplete or wrong (%d problems)." % sum(len(n) for _, n in report.failures)


# ---------------------------------------------------------------------------------------------
# Proof that the comparison catches wrong entries

def file_lines(path):
    with open(path, encoding="utf-8") as f:
        return f.read().split("\n")


def write_lines(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines))


def param_line(lines, entry, name):
    """Index of the ---@param line of the parameter in the entry's block."""
    index = entry.line - 2
    while index >= 0 and lines[index].startswith("---"):
        if re.match(r"^---@param %s\??\s" % re.escape(name), lines[index]):
            return index
        index -= 1
    raise LookupError("%s has no ---@param %s" % (entry.name, name))


def checked_functions(defs, engine):
    """The entries compared with a signature, in a fixed order."""
    out = []
    for entry in defs.entries:
        signature = engine.signatures.get(entry.name)
        if entry.kind == "function" and entry.owner != "C" and signature and not signature.reads_stack \
                and len(entry.params) == len(signature.params):
            out.append((entry, signature))
    return sorted(out, key=lambda pair: pair[0].name)


def add_parameter(docs, defs, engine):
    entry, _ = next(pair for pair in checked_functions(defs, engine) if pair[0].params)
    lines = file_lines(entry.path)
    at = entry.line - 1
    lines[at] = lines[at].replace("(%s) end" % ", ".join(entry.params), "(%s, extra) end" % ", ".join(entry.params))
    lines.insert(at, "---@param extra integer Not taken by the engine.")
    write_lines(entry.path, lines)
    return "%s documents a parameter 'extra' the engine does not take" % entry.name, entry.name + " documents"


def mark_optional(docs, defs, engine):
    for entry, signature in checked_functions(defs, engine):
        for index, theirs in enumerate(signature.params):
            if not theirs.endswith("?") and theirs != "any":
                lines = file_lines(entry.path)
                name = entry.params[index]
                at = param_line(lines, entry, name)
                lines[at] = lines[at].replace("---@param %s " % name, "---@param %s? " % name, 1)
                write_lines(entry.path, lines)
                return ("%s marks its required parameter '%s' optional" % (entry.name, name),
                        "%s parameter %d '%s' is documented as optional" % (entry.name, index + 1, name))
    raise LookupError("no function with a required parameter")


def swap_parameters(docs, defs, engine):
    types = Types(engine.usertypes, set())
    for entry, signature in checked_functions(defs, engine):
        p = signature.params
        for i in range(len(p) - 1):
            if p[i] != p[i + 1] and not types.same(p[i].rstrip("?"), p[i + 1].rstrip("?")) \
                    and not types.same(p[i + 1].rstrip("?"), p[i].rstrip("?")):
                lines = file_lines(entry.path)
                a, b = entry.params[i], entry.params[i + 1]
                first, second = param_line(lines, entry, a), param_line(lines, entry, b)
                lines[first], lines[second] = lines[second], lines[first]
                swapped = list(entry.params)
                swapped[i], swapped[i + 1] = b, a
                at = entry.line - 1
                lines[at] = lines[at].replace("(%s) end" % ", ".join(entry.params), "(%s) end" % ", ".join(swapped))
                write_lines(entry.path, lines)
                return ("%s swaps its parameters '%s' and '%s'" % (entry.name, a, b),
                        "%s parameter %d '%s' is documented as" % (entry.name, i + 1, b))
    raise LookupError("no function with two neighbouring parameters of different types")


def list_for_wrong_side(docs, defs, engine):
    bridge = next(e for e in defs.entries if e.kind == "table" and e.name == "bridge")
    lines = file_lines(bridge.path)
    at = next(i for i, line in enumerate(lines) if line.startswith("---- only the headless server:"))
    table = sorted(engine.walks["client"] - engine.walks["server"])[0][len("bridge."):]
    lines[at] = lines[at].replace(":", ": `%s`," % table, 1)
    write_lines(bridge.path, lines)
    return ("docs/lua/bridge.lua lists %s among the tables only the headless server has" % table,
            "%s is listed for: server; the engine has it in: client" % table)


def say_wrong_side(docs, defs, engine):
    table = sorted(engine.walks["client"] - engine.walks["server"])[0]
    entry = next(e for e in defs.entries if e.kind == "table" and e.name == table)
    lines = file_lines(entry.path)
    at = next(i for i, line in enumerate(lines) if line.startswith("---Exists in:"))
    lines[at] = "---Exists in: the headless server."
    write_lines(entry.path, lines)
    return ("%s says it exists in the headless server" % table, "%s says 'Exists in:' server" % table)


def change_setting_type(docs, defs, engine):
    path = os.path.join(docs, "settings.txt")
    lines = file_lines(path)
    for i, line in enumerate(lines):
        match = re.match(r"^(\S+) : boolean$", line)
        if match:
            lines[i] = "%s : string" % match.group(1)
            write_lines(path, lines)
            return ("docs/settings.txt gives %s the type string instead of boolean" % match.group(1),
                    "is documented as 'string', the engine reads it as boolean")
    raise LookupError("no boolean setting")


MUTATIONS = [add_parameter, mark_optional, swap_parameters, list_for_wrong_side, say_wrong_side, change_setting_type]


def prove(root, engine, generator):
    """Breaks a copy of the reference in each way and requires the check to catch it."""
    failed = 0
    for mutate in MUTATIONS:
        with tempfile.TemporaryDirectory(prefix="kvn-reference-proof.") as folder:
            docs = os.path.join(folder, "docs")
            shutil.copytree(os.path.join(root, "docs", "lua"), os.path.join(docs, "lua"))
            shutil.copy(os.path.join(root, "docs", "settings.txt"), os.path.join(docs, "settings.txt"))
            defs = generator.read_definitions(os.path.join(docs, "lua"))
            what, expected = mutate(docs, defs, engine)
            report = check(root, docs, engine, generator)
            # Paths as they would read in the real reference.
            text = report.text().replace(os.path.relpath(docs, root) + os.sep, "docs" + os.sep)
            caught = bool(report.failures) and expected in text
            print("Broken on purpose: %s -> %s" % (what, "caught" if caught else "NOT CAUGHT"))
            for line in text.split("\n"):
                print("    " + line)
            if not caught:
                print("    (expected a finding containing: %s)" % expected)
                failed += 1
    return failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    for side in SIDES:
        parser.add_argument("--" + side, required=True)
    parser.add_argument("--bindings", nargs="+", required=True)
    parser.add_argument("--syntax", required=True)
    parser.add_argument("--exports", required=True)
    parser.add_argument("--settings", required=True)
    parser.add_argument("--prove", action="store_true")
    args = parser.parse_args()

    root = os.path.realpath(args.root)
    generator = load_generator(root)
    engine = Engine(args)
    report = check(root, os.path.join(root, "docs"), engine, generator)
    if report.failures:
        print(report.text())
        print(summary(report))
        return 1
    skipped = {name: reason for name, reason in unchecked(engine).items()}
    print("The reference lists the engine's %d script functions in %d tables, %d globals, %d FFI functions "
          "and %d settings, and nothing else; %d functions' parameters and results, the sides of every table "
          "and every setting's type agree with the engine." % (
              len(engine.functions), len(engine.tables) + 1, len(engine.globals), len(engine.exports),
              len(engine.settings), len(engine.functions) - sum(1 for r in skipped.values() if "not compared" in r)))
    if skipped:
        print("Not compared with a signature, or compared only in part:")
        groups = {}
        for name, reason in skipped.items():
            groups.setdefault(reason, []).append(name)
        for reason, names in groups.items():
            print("  %s: %s" % (", ".join(names), reason))
    if args.prove and prove(root, engine, generator):
        print("The check missed a wrong entry that it must catch.")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
