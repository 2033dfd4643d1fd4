#!/usr/bin/env python3
"""Checks that every include goes down the layers, never up or sideways into a backend.

The build already refuses an upward include between the program's layers (each layer's headers are
only reachable by the layers that link it); this check says the same before anything is compiled,
and also covers what the build cannot see: toolkit headers in portable code, and operating-system
headers in portable code outside the platform layer.
"""
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# The program's layers, top first: each may include itself and those after it.
PROGRAM_LAYERS = ["program", "commands", "windows", "util"]

# The launcher (src/main.cpp, src/launcher) runs before the engine half is loaded and links none of
# it: of the program's layers it sees the pure one only. The engine half's entry alone, which is
# built into the engine half, reaches the program.
LAUNCHER_SOURCES = ("src/main.cpp", "src/launcher/")
ENGINE_ENTRY = "src/launcher/engine_entry.cpp"
LAUNCHER_LAYERS = ["util"]

# Headers that tie code to one platform's toolkit or engine.
PLATFORM_HEADER = re.compile(r"^(glib|gio|gdk|gtk|webkit|webkit2|jsc|X11|libsoup|curl)[/.-]")

# Headers of one operating system. The portable code (what the Windows cross build compiles) reaches
# the system only through the platform layer, one file per system.
SYSTEM_HEADER = re.compile(r"^((unistd|fcntl|pwd|dirent|dlfcn|pthread|io|direct|process|windows|shlobj|"
                           r"knownfolders|objbase|combaseapi)\.h|(sys|arpa|netinet|linux)/.*)$")
PORTABLE_FOLDERS = ("veld/include/", "veld/core/", "veld/detail/", "src/util/")
PLATFORM_FILES = ("veld/core/platform_posix.cpp", "veld/core/platform_windows.cpp")

# The shell's implementation folders: backends and their private parts.
SHELL_IMPLEMENTATION = ("gtk", "core", "extension", "glib", "headless")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def tracked_sources():
    listed = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard",
                             "*.cpp", "*.hpp", "*.c", "*.h"],
                            cwd=ROOT, capture_output=True, text=True, check=True)
    return [ROOT / line for line in listed.stdout.splitlines() if line]


def includes(path):
    for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1), match.group(2)


def problems_of(path):
    relative = path.relative_to(ROOT).as_posix()
    parts = relative.split("/")
    found = []
    for number, bracket, target in includes(path):
        where = f"{relative}:{number}: {target}"
        if parts[0] == "src" and len(parts) > 2:
            layer = parts[1]
            if layer in PROGRAM_LAYERS:
                allowed = PROGRAM_LAYERS[PROGRAM_LAYERS.index(layer):]
                head = target.split("/")[0]
                if head in PROGRAM_LAYERS and head not in allowed:
                    found.append(f"{where}: the {layer} layer includes the {head} layer above it")
        if relative.startswith(LAUNCHER_SOURCES) and relative != ENGINE_ENTRY:
            head = target.split("/")[0]
            if head in PROGRAM_LAYERS and head not in LAUNCHER_LAYERS:
                found.append(f"{where}: the launcher includes the {head} layer, which only the engine half links")
        if parts[0] in ("src", "tools") or relative.startswith(("veld/include/", "veld/core/")):
            if bracket == "<" and PLATFORM_HEADER.match(target) and not (
                    relative == "src/commands/download_http.cpp" and target.startswith("curl/")):
                found.append(f"{where}: portable code includes a platform header")
            if target.startswith("veld/") and target.split("/")[1] in SHELL_IMPLEMENTATION:
                found.append(f"{where}: reaches into the shell's implementation")
        if relative.startswith(PORTABLE_FOLDERS) and relative not in PLATFORM_FILES and bracket == "<" and \
                SYSTEM_HEADER.match(target):
            found.append(f"{where}: portable code includes a system header outside the platform layer")
        if parts[0] in ("src", "tools") and target.startswith("detail/"):
            found.append(f"{where}: the shell's backend contract is not for the program")
    return found


def main():
    problems = [problem for path in tracked_sources() for problem in problems_of(path)]
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_layers: {len(problems)} include(s) against the layers")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
