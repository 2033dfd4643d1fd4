#!/usr/bin/env python3
"""Writes, from the SDK's Runtime headers (as winrt_abi_headers.py prepared them), one base class
per interface named for the tests' stand-in Runtime objects: every method of the interface and of
IInspectable answers E_NOTIMPL, so a stand-in overrides only what the backend calls.

usage: winrt_stand_in_bases.py OUT.hpp HEADER... -- INTERFACE...
(INTERFACE with its namespaces: ABI::Windows::UI::Notifications::IToastNotifier)
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winrt_abi_headers import in_namespaces, qualified  # noqa: E402

INTERFACE = re.compile(r'MIDL_INTERFACE\("[0-9a-fA-F-]+"\)\s*(\w+)\s*:\s*public\s+IInspectable\s*\{\s*public:(.*?)\};', re.S)
METHOD = re.compile(r"virtual\s+HRESULT\s+STDMETHODCALLTYPE\s+(\w+)\s*\((.*?)\)\s*=\s*0;", re.S)
INSPECTABLE = [("GetIids", "ULONG*, IID**"), ("GetRuntimeClassName", "HSTRING*"), ("GetTrustLevel", "TrustLevel*")]


def interfaces_of(text):
    """{qualified name: [(method, parameter types)]} of the header's Runtime interfaces."""
    found = {}
    for match, namespaces in in_namespaces(text, list(INTERFACE.finditer(text))):
        methods = []
        for method, params in METHOD.findall(match.group(2)):
            types = []
            for param in params.split(","):
                param = " ".join(param.split())
                if param and param != "void":
                    types.append(re.sub(r"\s*\b\w+$", "", param))
            methods.append((method, ", ".join(types)))
        found[qualified(namespaces, match.group(1))] = methods
    return found


def main():
    if "--" not in sys.argv:
        sys.exit(__doc__)
    split = sys.argv.index("--")
    out, headers, wanted = sys.argv[1], sys.argv[2:split], sys.argv[split + 1 :]
    interfaces = {}
    for header in headers:
        with open(header, encoding="utf-8", errors="surrogateescape") as f:
            interfaces.update(interfaces_of(f.read()))
    lines = ["// Generated from the SDK's headers at build time; do not edit.", "#pragma once",
             '#include "winrt_abi.h"', "", "namespace veld::win32::testing {", "",
             "template <class Interface>", "class UnimplementedRuntime;", ""]
    for name in wanted:
        if name not in interfaces:
            sys.exit(f"{name} is not in the headers")
        lines.append(f"template <>\nclass UnimplementedRuntime<{name}> : public {name} {{\npublic:")
        for method, types in INSPECTABLE + interfaces[name]:
            lines.append(f"    HRESULT STDMETHODCALLTYPE {method}({types}) override {{ return E_NOTIMPL; }}")
        lines += ["};", ""]
    lines.append("}  // namespace veld::win32::testing")
    with open(out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
