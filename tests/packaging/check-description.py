#!/usr/bin/env python3
"""The package says what packaging/description.txt says: makes the Debian
package with CPack and checks its Description field, the metainfo it
installs and the manual page it installs against that one text.

Usage: check-description.py <build directory> <repository root>
"""
import gzip
import pathlib
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def paragraphs(text):
    """The paragraphs of a text, each with its blanks made single."""
    return [" ".join(p.split()) for p in re.split(r"\n\s*\n", text.strip()) if p.strip()]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, root = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    source = (root / "packaging" / "description.txt").read_text(encoding="utf-8")
    expected = paragraphs(source)
    failures = []

    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        made = subprocess.run(["cpack", "-G", "DEB", "--config", str(build / "CPackConfig.cmake"),
                               "-B", str(tmp)], capture_output=True, text=True, timeout=300)
        if made.returncode != 0:
            sys.exit(f"check-description: FAIL: cpack could not make the package\n{made.stdout}{made.stderr}")
        deb = next(tmp.glob("tln_*.deb"))

        # The control field: the summary on the first line, then the text,
        # each line indented by a blank and an empty line written " .".
        field = subprocess.run(["dpkg-deb", "-f", str(deb), "Description"], capture_output=True,
                               text=True, check=True).stdout
        body = "\n".join("" if line.strip() == "." else line[1:]
                         for line in field.rstrip("\n").split("\n")[1:])
        if body.strip() != source.strip():
            failures.append(f"the package's Description is\n{body}\nbut description.txt says\n{source}")

        files = tmp / "files"
        subprocess.run(["dpkg-deb", "-x", str(deb), str(files)], check=True)
        metainfo = files / "usr/share/metainfo/io.example.tln.metainfo.xml"
        described = ET.parse(metainfo).getroot().find("description")
        shown = [" ".join("".join(p.itertext()).split()) for p in described.findall("p")]
        if shown != expected:
            failures.append(f"the installed metainfo describes\n{shown}\nnot\n{expected}")

        # The manual page begins its DESCRIPTION with the same paragraphs.
        page = gzip.decompress((files / "usr/share/man/man1/tln.1.gz").read_bytes()).decode()
        section = re.search(r"^\.SH DESCRIPTION\n(.*?)^\.SH ", page, re.S | re.M).group(1)
        man = [" ".join(p.split()) for p in re.split(r"^\.PP\n", section, flags=re.M)]
        if man[:len(expected)] != expected:
            failures.append(f"the installed manual page begins its DESCRIPTION with\n{man}\nnot\n{expected}")

    for failure in failures:
        print(f"check-description: FAIL: {failure}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print("check-description: the package, its metainfo and its manual page say what description.txt says")


if __name__ == "__main__":
    main()
