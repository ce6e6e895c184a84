#!/usr/bin/env python3
"""The Windows ZIP holds salvorin-cli.exe as a Windows program, the README, the program's licence
and the licence text of everything the .exe links statically.
usage: test_windows_zip.py salvorin-VERSION-win64.zip"""
import pathlib
import sys
import zipfile

EXPECTED_TEXTS = {
    "README.md": "Salvorin",
    "COPYING.txt": "GNU GENERAL PUBLIC LICENSE",
    "licences/CLI11.txt": "CLI11",
    "licences/GCC-runtime.txt": "GCC RUNTIME LIBRARY EXCEPTION",
    "licences/mingw-w64-runtime.txt": "winpthreads",
}


def main():
    path = pathlib.Path(sys.argv[1])
    with zipfile.ZipFile(path) as archive:
        # One top folder, named after the archive, holds everything.
        top = path.name.removesuffix(".zip") + "/"
        names = {name.removeprefix(top): name for name in archive.namelist() if not name.endswith("/")}
        failures = []
        exe = names.get("bin/salvorin-cli.exe")
        if exe is None or not archive.read(exe).startswith(b"MZ"):
            failures.append("bin/salvorin-cli.exe is missing or not a Windows program")
        for name, words in EXPECTED_TEXTS.items():
            if name not in names:
                failures.append(f"{name} is missing")
            elif words.lower() not in archive.read(names[name]).decode("utf-8", "replace").lower():
                failures.append(f"{name} does not mention {words}")
    for failure in failures:
        print(f"FAIL: {path.name}: {failure}", file=sys.stderr)
    if not failures:
        print(f"test: {path.name} holds salvorin-cli.exe, the README and the licence texts")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
