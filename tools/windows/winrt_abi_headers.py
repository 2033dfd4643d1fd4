#!/usr/bin/env python3
"""Makes the Windows SDK's WinRT ABI headers usable by the cross compiler, in a folder of the build.

usage: winrt_abi_headers.py SDK_INCLUDE_DIR OUT_DIR HEADER...

SDK_INCLUDE_DIR is the SDK's c/Include/<version> folder (with winrt/ and shared/). The headers
named, and every header of winrt/ they include, are written to OUT_DIR with three mechanical
changes, nothing else:
- the SDK names its headers in one case and includes them in another ("Windows.Foundation.h" for
  windows.foundation.h), which only a case-insensitive file system forgives: each other spelling
  gets a header that includes the file by its own name;
- `typedef enum Name : int Name;` (a forward declaration only the SDK's compiler accepts) becomes
  `enum Name : int;`, which says the same in standard C++ (an enum's name is a type already);
- the interfaces' ids, which the SDK attaches with its interface macro and
  `__declspec(uuid("..."))` (ignored by this compiler), are declared for `__uuidof` in
  winrt_uuids.h, for the headers named; the headers' own `IID_Name = __uuidof(Name)` aliases
  are dropped, since they would fix each id before winrt_uuids.h declares it (the code uses
  `__uuidof`).
winrt_abi.h includes the headers named, after <windows.h>, the cross compiler's <rpcndr.h> (which
gives an older version number than the headers ask for) and the SDK's values of the error codes
the headers use that the cross compiler's headers lack.
"""
import os
import re
import sys

INCLUDE = re.compile(r'#include\s*[<"]([^">]+)[">]')
IID_ALIAS = re.compile(r"^[ \t]*MIDL_CONST_ID IID ?& ?IID_\w+ ?= ?__uuidof\(\w+\);[ \t]*$", re.M)
ENUM_TYPEDEF = re.compile(r"typedef enum ([A-Za-z_]\w*) : ([A-Za-z_][\w ]*?) \1;")
BRACE = re.compile(r"(?:namespace (\w+) )?\{|\}")
MIDL = re.compile(r'MIDL_INTERFACE\("([0-9a-fA-F-]{36})"\)\s*\n\s*(\w+)\s*:')
SPECIALISATION = re.compile(r'struct __declspec\(uuid\("([0-9a-fA-F-]{36})"\)\)\s*\n\s*([^\n{]+?) : ')
MISSING_ERRORS = ["E_BOUNDS"]


def uuid_args(text):
    hexes = text.replace("-", "")
    parts = [hexes[0:8], hexes[8:12], hexes[12:16]] + [hexes[i : i + 2] for i in range(16, 32, 2)]
    return ", ".join("0x" + p for p in parts)


def in_namespaces(text, matches):
    """(match, its namespaces joined with "::") for each match, by the braces before it (the
    headers open namespaces as `namespace X {` and close them with a bare brace)."""
    found = []
    stack = []
    matches = sorted(matches, key=lambda match: match.start())
    index = 0
    position = 0
    for line in text.split("\n"):
        end = position + len(line)
        while index < len(matches) and matches[index].start() <= end:
            found.append((matches[index], "::".join(name for name in stack if name)))
            index += 1
        code = line.split("//")[0]
        if not code.lstrip().startswith("#"):
            for token in BRACE.finditer(code):
                if token.group(0) == "}":
                    if stack:
                        stack.pop()
                else:
                    stack.append(token.group(1))
        position = end + 1
    return found


def qualified(namespaces, name):
    return f"{namespaces}::{name}" if namespaces else name


def uuids_of(text):
    """(type, uuid) for each interface of the header, with its namespaces."""
    matches = list(MIDL.finditer(text)) + list(SPECIALISATION.finditer(text))
    return [(qualified(spaces, m.group(2).strip()), m.group(1)) for m, spaces in in_namespaces(text, matches)]


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sdk, out, wanted = sys.argv[1], sys.argv[2], sys.argv[3:]
    winrt = os.path.join(sdk, "winrt")
    by_lower = {name.lower(): name for name in os.listdir(winrt)}
    os.makedirs(out, exist_ok=True)
    todo = [by_lower[name.lower()] for name in wanted]
    done = set()
    spellings = {}
    while todo:
        name = todo.pop()
        if name in done:
            continue
        done.add(name)
        with open(os.path.join(winrt, name), encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        for included in INCLUDE.findall(text):
            real = by_lower.get(included.lower())
            if real is None:
                continue  # the cross compiler's own (windows.h, rpc.h, ...)
            if included != real:
                spellings[included] = real
            todo.append(real)
        text = ENUM_TYPEDEF.sub(r"enum \1 : \2;", text)
        text = IID_ALIAS.sub("", text)
        write(os.path.join(out, name), text)
    for spelling, real in spellings.items():
        write(os.path.join(out, spelling), f'#pragma once\n#include "{real}"\n')

    declarations = []
    seen = set()
    for name in wanted:
        with open(os.path.join(winrt, by_lower[name.lower()]), encoding="utf-8", errors="surrogateescape") as f:
            for interface, uuid in uuids_of(f.read()):
                if interface in seen:
                    continue
                seen.add(interface)
                # A name with template arguments has commas, which the macro would split.
                alias = f"winrt_uuid_type_{len(declarations)}"
                declarations.append(f"typedef {interface} {alias};")
                declarations.append(f"__CRT_UUID_DECL({alias}, {uuid_args(uuid)})")
    write(os.path.join(out, "winrt_uuids.h"), "#pragma once\n" + "\n".join(declarations) + "\n")

    with open(os.path.join(sdk, "shared", "winerror.h"), encoding="utf-8", errors="surrogateescape") as f:
        errors = f.read()
    # The cross compiler's <rpcndr.h> gives an older version number than the SDK's headers ask for,
    # though it has what they use: taken in first, it is not asked again.
    lines = ["#pragma once", "#include <windows.h>", "#include <rpc.h>", "#include <rpcndr.h>", "#include <ole2.h>"]
    for code in MISSING_ERRORS:
        match = re.search(rf"^#define {code}\s+(.+)$", errors, re.M)
        if not match:
            sys.exit(f"{code} is not in the SDK's winerror.h")
        lines += [f"#ifndef {code}", f"#define {code} {match.group(1).strip()}", "#endif"]
    lines += [f'#include "{by_lower[name.lower()]}"' for name in wanted]
    lines.append('#include "winrt_uuids.h"')
    write(os.path.join(out, "winrt_abi.h"), "\n".join(lines) + "\n")


def write(path, text):
    """Writes only a changed file, so a new configure does not rebuild what includes it."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
        f.write(text)


if __name__ == "__main__":
    main()
