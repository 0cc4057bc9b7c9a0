#!/usr/bin/env python3
"""Compares the script reference (docs/lua/*.lua, docs/settings.txt) with what the engine has.

    check_reference.py --root <source folder> --walk <file>... --syntax <file>
                       --exports <file> --settings <file>

--walk: what the walk game (tests/docs/walk) wrote in each run of the engine; the reference must
list the union. --syntax: LuaJIT's complaints about the definition files. --exports: the kvnC_
functions the engine executable exports, one a line. --settings: the settings the engine
declares, one a line (kvn_list_settings). Prints every difference and exits with 1 when there is
one.
"""

import argparse
import importlib.util
import os
import re
import sys

# The generator is loaded as a module; its compiled form is not written into the source tree.
sys.dont_write_bytecode = True


def load_generator(root):
    spec = importlib.util.spec_from_file_location("make_docs", os.path.join(root, "scripts", "make-docs.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def read_lines(path):
    with open(path, encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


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


class Report:
    def __init__(self):
        self.failures = []

    def add(self, title, names):
        if names:
            self.failures.append((title, sorted(set(names))))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--walk", nargs="+", required=True)
    parser.add_argument("--syntax", required=True)
    parser.add_argument("--exports", required=True)
    parser.add_argument("--settings", required=True)
    args = parser.parse_args()

    generator = load_generator(args.root)
    lua_folder = os.path.join(args.root, "docs", "lua")
    defs = generator.read_definitions(lua_folder)
    report = Report()
    rel = lambda path: os.path.relpath(path, args.root)

    # ---- what the running engine has
    functions, tables, globals_, values = set(), set(), set(), set()
    for path in args.walk:
        for line in read_lines(path):
            kind, _, name = line.partition(" ")
            if kind == "function":
                functions.add(name)
            elif kind == "table":
                tables.add(name)
            elif kind == "global":
                globals_.add(name.split(" = ")[0])
            else:
                values.add(name)

    # ---- what the reference lists
    listed_functions, listed_tables, listed_globals, ffi = {}, {}, {}, {}
    duplicates = []
    for entry in defs.entries:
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
               values)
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
    report.add("LuaJIT cannot read these definition files:", read_lines(args.syntax))

    # ---- FFI functions
    exports = set(read_lines(args.exports))
    report.add("Exported by the engine but missing from docs/lua/ffi.lua:", exports - set(ffi))
    report.add("Listed in docs/lua/ffi.lua but the engine does not export it:", set(ffi) - exports)
    ffi_folder = os.path.join(args.root, "ffi")
    headers = sorted(os.path.join(ffi_folder, n) for n in os.listdir(ffi_folder) if n.endswith(".h"))
    public = c_declarations(headers)
    internal = {}
    for folder, _, names in os.walk(args.root):
        if os.path.basename(folder) == "ffi" and os.path.dirname(folder) != args.root and "tests" not in folder \
                and "build" not in os.path.relpath(folder, args.root).split(os.sep):
            internal.update(c_declarations(os.path.join(folder, n) for n in names if n.endswith((".hpp", ".h"))))
    ffi_faults = []
    for name, entry in sorted(ffi.items()):
        written = generator.ffi_declaration(entry)
        header = generator.ffi_header(entry)
        engine = public.get(name) or internal.get(name)
        if not written:
            ffi_faults.append("%s: %s has no ```c block with its declaration" % (entry.where(), name))
        elif engine and normalize_c(written) != engine[0]:
            ffi_faults.append("%s: %s is declared as '%s', the engine declares '%s' (%s)" % (
                entry.where(), name, normalize_c(written), engine[0], rel(engine[1])))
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
    declared = set(read_lines(args.settings))
    documented, twice = set(), []
    for _, _, entries in generator.read_settings(os.path.join(args.root, "docs", "settings.txt")):
        for setting in entries:
            for name in setting.names():
                if name in documented:
                    twice.append(name)
                documented.add(name)
            if not setting.what() or not setting.absent():
                twice.append("%s (docs/settings.txt:%d says not both what it does and 'Absent:')" % (
                    setting.pattern, setting.line))
    report.add("Settings the engine declares that docs/settings.txt does not list:", declared - documented)
    report.add("Settings in docs/settings.txt that the engine does not declare:", documented - declared)
    report.add("Settings listed twice or incompletely in docs/settings.txt:", twice)

    if report.failures:
        for title, names in report.failures:
            print(title)
            for name in names:
                print("  " + name)
        print("The script reference is incomplete or lists what does not exist (%d problems)." %
              sum(len(names) for _, names in report.failures))
        return 1
    print("The reference lists the engine's %d script functions in %d tables, %d globals, %d FFI functions "
          "and %d settings, and nothing else." % (len(functions), len(tables) + 1, len(globals_), len(exports),
                                                  len(declared)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
