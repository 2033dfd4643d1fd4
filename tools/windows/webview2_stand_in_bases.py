#!/usr/bin/env python3
"""Writes, from the SDK's own header, one base class per engine interface for the tests' stand-in
engine objects: every method of the interface and of those it extends answers E_NOTIMPL, so a
stand-in overrides only what the backend calls. Usage: webview2_stand_in_bases.py WebView2.h OUT.hpp
"""
import re
import sys

source = open(sys.argv[1], encoding="utf-8", errors="replace").read()
INTERFACE = re.compile(r'MIDL_INTERFACE\("[0-9a-fA-F-]+"\)\s*(\w+)\s*:\s*public\s+(\w+)\s*\{\s*public:(.*?)\};',
                       re.S)
METHOD = re.compile(r"virtual\s+(?:/\*.*?\*/\s*)?HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;", re.S)
COMMENT = re.compile(r"/\*.*?\*/", re.S)

interfaces = {}
order = []
for name, base, body in INTERFACE.findall(source):
    methods = []
    for method, params in METHOD.findall(body):
        types = []
        for param in COMMENT.sub("", params).split(","):
            param = " ".join(param.split())
            if not param or param == "void":
                continue
            types.append(re.sub(r"\s*\b\w+$", "", param) if re.search(r"[\w*]\s+\**\w+$", param) else param)
        methods.append((method, ", ".join(types)))
    interfaces[name] = (base, methods)
    order.append(name)


def chain(name):
    found = []
    while name in interfaces:
        base, methods = interfaces[name]
        found = methods + found
        name = base
    return found


with open(sys.argv[2], "w", encoding="utf-8") as out:
    out.write("// Generated from the SDK's header at build time; do not edit.\n#pragma once\n"
              "#include <windows.h>\n#include \"WebView2.h\"\n\nnamespace veld::win32::testing {\n\n"
              "template <class Interface>\nclass Unimplemented;\n\n")
    for name in order:
        out.write(f"template <>\nclass Unimplemented<{name}> : public {name} {{\npublic:\n")
        for method, types in chain(name):
            out.write(f"    HRESULT STDMETHODCALLTYPE {method}({types}) override {{ return E_NOTIMPL; }}\n")
        out.write("};\n\n")
    out.write("}  // namespace veld::win32::testing\n")
