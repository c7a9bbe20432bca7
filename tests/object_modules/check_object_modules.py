#!/usr/bin/env python3
"""Checks the object modules the SDK delivers (object_modules.ini).

A product's build links these object files with its own compiler options,
perhaps without link-time optimisation, perhaps with another GCC. So they
must hold machine code, not the link-time optimiser's intermediate form
(.gnu.lto_* sections, which only the same GCC with its linker plugin reads).

check:  per module, its object files have no .gnu.lto_* section, their code
        sections (.text and its kin) hold machine code, and every public
        function of the table is a defined function of non-zero size (and
        every public data object a defined object).
link:   one small program, compiled and linked without link-time
        optimisation (-fno-lto: the linker takes machine code only), that
        calls every public function of every module and links the object
        files of all of them; what the modules need from the rest of the SDK
        is stood in by functions that trap. An undefined reference fails it.

Usage:
  check_object_modules.py --table FILE --readelf PROG check MODULE=OBJ[,OBJ...]
  check_object_modules.py --table FILE --readelf PROG link --cc PROG
      [--cflags FLAGS] --work DIR MODULE=OBJ[,OBJ...] ...
The link step expects every module of the table, and only those.
"""

import argparse
import configparser
import os
import re
import shlex
import subprocess
import sys


def read_table(path):
    parser = configparser.ConfigParser(interpolation=None)
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    table = {}
    for module in parser.sections():
        entry = {}
        for key in ("functions", "data", "needs", "needs_data"):
            entry[key] = parser.get(module, key, fallback="").split()
        unknown = set(parser.options(module)) - set(entry)
        if unknown:
            raise ValueError("%s: [%s]: unknown keys %s" % (path, module, sorted(unknown)))
        if not entry["functions"]:
            raise ValueError("%s: [%s] names no public function" % (path, module))
        table[module] = entry
    return table


def parse_module_args(args):
    modules = {}
    for arg in args:
        name, sep, objects = arg.partition("=")
        if not sep or not objects:
            raise ValueError("expected MODULE=OBJ[,OBJ...], got %r" % arg)
        modules[name] = [o for o in objects.split(",") if o]
    return modules


def run(cmd):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return result.returncode, result.stdout


def sections(readelf, obj):
    """(name, type, size, flags) of each section of obj."""
    code, out = run([readelf, "-S", "-W", obj])
    if code != 0:
        raise RuntimeError("%s -S %s failed:\n%s" % (readelf, obj, out))
    found = []
    for line in out.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+[0-9a-f]+\s+[0-9a-f]+\s+([0-9a-f]+)\s+"
                     r"[0-9a-f]+\s*([A-Za-z]*)", line)
        if m:
            found.append((m.group(1), m.group(2), int(m.group(3), 16), m.group(4)))
    return found


def symbols(readelf, obj):
    """name -> (type, bind, ndx, size) of the defined global symbols of obj."""
    code, out = run([readelf, "-s", "-W", obj])
    if code != 0:
        raise RuntimeError("%s -s %s failed:\n%s" % (readelf, obj, out))
    found = {}
    for line in out.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) < 8 or not fields[0].endswith(":"):
            continue
        size, kind, bind, ndx, name = fields[2], fields[3], fields[4], fields[6], fields[7]
        if ndx == "UND" or bind not in ("GLOBAL", "WEAK"):
            continue
        try:
            size = int(size, 0)
        except ValueError:
            continue
        found[name] = (kind, bind, ndx, size)
    return found


def check_module(name, entry, objects, readelf):
    """Findings for one module (empty when it is sound), and a summary."""
    findings = []
    code_bytes = 0
    defined = {}
    for obj in objects:
        if not os.path.isfile(obj):
            findings.append("%s: %s: no such object file" % (name, obj))
            continue
        lto = []
        for section, kind, size, flags in sections(readelf, obj):
            if section.startswith(".gnu.lto_") or section.startswith(".gnu.debuglto_"):
                lto.append(section)
            elif kind == "PROGBITS" and "X" in flags:
                code_bytes += size
        if lto:
            findings.append("%s: %s holds the link-time optimiser's intermediate form "
                            "(%d .gnu.lto_* sections): build it without link-time optimisation"
                            % (name, os.path.basename(obj), len(lto)))
        defined.update(symbols(readelf, obj))
    if code_bytes == 0:
        findings.append("%s: no machine code (.text and the other code sections are empty)" % name)
    for function in entry["functions"]:
        sym = defined.get(function)
        if sym is None:
            findings.append("%s: public function %s is not defined" % (name, function))
        elif sym[0] != "FUNC" or sym[3] == 0:
            findings.append("%s: %s is not a function with code (%s, %d bytes)"
                            % (name, function, sym[0], sym[3]))
    for data in entry["data"]:
        sym = defined.get(data)
        if sym is None:
            findings.append("%s: public data %s is not defined" % (name, data))
        elif sym[0] != "OBJECT":
            findings.append("%s: %s is not a data object (%s)" % (name, data, sym[0]))
    summary = "%s: %d bytes of machine code, %d public functions and %d data objects defined" % (
        name, code_bytes, len(entry["functions"]), len(entry["data"]))
    return findings, summary


def link_sources(table):
    """The program's main (calls every public function) and the stand-ins."""
    public = set()
    for entry in table.values():
        public.update(entry["functions"])
        public.update(entry["data"])
    needs = sorted({n for e in table.values() for n in e["needs"]})
    needs_data = sorted({n for e in table.values() for n in e["needs_data"]})
    clash = sorted(public & (set(needs) | set(needs_data)))
    if clash:
        raise ValueError("needs that are public symbols of a module (the module must "
                         "provide them, not a stand-in): %s" % " ".join(clash))

    main = ["/* Generated by check_object_modules.py: every public function and",
            "   data object of every object module, so that each must resolve. */",
            "typedef void (*entry_t)(void);"]
    for module in sorted(table):
        for function in table[module]["functions"]:
            main.append("extern void %s(void);" % function)
        for data in table[module]["data"]:
            main.append("extern const char %s[];" % data)
    main.append("entry_t const volatile object_module_functions[] = {")
    for module in sorted(table):
        main.append("    /* %s */" % module)
        main.extend("    %s," % f for f in table[module]["functions"])
    main.append("};")
    main.append("const void *const volatile object_module_data[] = {")
    for module in sorted(table):
        main.extend("    %s," % d for d in table[module]["data"])
    main.append("    0,")
    main.append("};")
    main.append("int main(void)")
    main.append("{")
    main.append("    for (unsigned i = 0; i < sizeof object_module_functions /"
                " sizeof object_module_functions[0]; i++)")
    main.append("        object_module_functions[i]();")
    main.append("    return object_module_data[0] != 0;")
    main.append("}")

    standins = ["/* Generated by check_object_modules.py: what the modules need from",
                "   the rest of the SDK, which a product's build brings. Never run. */"]
    for need in needs:
        standins.append("void %s(void) { __builtin_trap(); }" % need)
    for need in needs_data:
        standins.append("unsigned char %s[4];" % need)
    return "\n".join(main) + "\n", "\n".join(standins) + "\n"


def link_modules(table, modules, cc, cflags, work):
    """Findings of linking every module into one program without LTO."""
    findings = []
    missing = sorted(set(table) - set(modules))
    extra = sorted(set(modules) - set(table))
    if missing:
        findings.append("modules of the table the build does not deliver: %s" % " ".join(missing))
    if extra:
        findings.append("modules the build delivers that the table lacks: %s" % " ".join(extra))
    if findings:
        return findings, ""
    os.makedirs(work, exist_ok=True)
    main_c, standins_c = link_sources(table)
    paths = {}
    for name, text in (("object_module_main.c", main_c), ("object_module_standins.c", standins_c)):
        paths[name] = os.path.join(work, name)
        with open(paths[name], "w", encoding="utf-8") as f:
            f.write(text)
    objects = []
    for name, path in paths.items():
        obj = os.path.splitext(path)[0] + ".o"
        code, out = run([cc] + cflags + ["-fno-lto", "-c", path, "-o", obj])
        if code != 0:
            findings.append("compiling %s failed:\n%s" % (name, out))
        objects.append(obj)
    if findings:
        return findings, ""
    elf = os.path.join(work, "object_module_link.elf")
    if os.path.exists(elf):
        os.remove(elf)
    module_objects = [o for name in sorted(modules) for o in modules[name]]
    cmd = ([cc] + cflags + ["-fno-lto", "-nostartfiles", "--specs=nano.specs",
                            "-Wl,--no-gc-sections", "-Wl,--entry=main",
                            "-Wl,-Map=" + os.path.join(work, "object_module_link.map")]
           + objects + module_objects + ["-o", elf])
    code, out = run(cmd)
    if code != 0 or not os.path.exists(elf):
        findings.append("linking the %d modules without link-time optimisation failed:\n%s\n%s"
                        % (len(modules), " ".join(shlex.quote(c) for c in cmd), out))
    return findings, out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", required=True)
    parser.add_argument("--readelf", required=True)
    sub = parser.add_subparsers(dest="step", required=True)
    p_check = sub.add_parser("check")
    p_check.add_argument("module")
    p_link = sub.add_parser("link")
    p_link.add_argument("--cc", required=True)
    p_link.add_argument("--cflags", default="")
    p_link.add_argument("--work", required=True)
    p_link.add_argument("modules", nargs="+")
    args = parser.parse_args()

    table = read_table(args.table)
    if args.step == "check":
        modules = parse_module_args([args.module])
        (name, objects), = modules.items()
        if name not in table:
            print("%s: not in %s" % (name, args.table))
            return 1
        findings, summary = check_module(name, table[name], objects, args.readelf)
    else:
        modules = parse_module_args(args.modules)
        findings, out = link_modules(table, modules, args.cc, shlex.split(args.cflags), args.work)
        summary = "%d object modules linked into one program without link-time optimisation" % (
            len(modules))
    for line in findings:
        print(line)
    if findings:
        return 1
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
