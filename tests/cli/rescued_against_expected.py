#!/usr/bin/env python3
"""Sets a rescue beside the .expected file of a card (tests/fixtures/holed_card.py tells its
lines): each photo and clip the card still holds against the report's file that begins at its
first cluster. A whole one must come back byte for byte and be classed whole, the report's byte
runs its pieces on the card; a damaged one must neither be the original nor be passed off as
whole. Prints one line for each that is not so, and nothing when all are.

usage: rescued_against_expected.py WORK   (reads WORK/card.img.expected, WORK/report.xml, WORK/out/)
"""

import hashlib
import os
import sys
import xml.etree.ElementTree as tree

# The report's element that classes a file, by the ending of its name, and what it may say of a
# damaged one: a photo whose end is lost still shows, a clip may no longer open at all.
CLASSES = {".JPG": ("photo_class", {"damaged"}),
           ".MP4": ("clip_class", {"damaged", "unreadable"}),
           ".MOV": ("clip_class", {"damaged", "unreadable"})}


def rescued_by_offset(report):
    """Each file of the report with its byte runs, by the offset of its first."""
    by_offset = {}
    for fileobject in tree.parse(report).getroot().iter("fileobject"):
        runs = [(int(r.get("img_offset")), int(r.get("len")))
                for r in fileobject.iter("byte_run")]
        by_offset[runs[0][0]] = (fileobject, runs)
    return by_offset


def mismatch(work, line, by_offset):
    """What is wrong with the rescue of one file of the card; None when nothing is."""
    name, digest, state, offset, pieces = line.rstrip("\n").split("\t")
    if state == "gone":
        return None
    found = by_offset.get(int(offset))
    if found is None:
        return f"{name}: no rescued file from byte {offset}"
    fileobject, runs = found
    filename = fileobject.findtext("filename")
    with open(os.path.join(work, "out", filename), "rb") as rescued:
        same = hashlib.sha256(rescued.read()).hexdigest() == digest
    element, damaged_classes = CLASSES[os.path.splitext(name)[1]]
    told = fileobject.findtext(element)
    if state == "whole":
        expected = [tuple(int(n) for n in piece.split("+")) for piece in pieces.split(",")]
        if not same or told != "whole":
            return f"{name}: {filename} is not the original ({told})"
        if runs != expected:
            return f"{name}: the report's pieces {runs}, on the card {expected}"
    elif same or told not in damaged_classes:
        return f"{name}: a piece of it is lost, yet {filename} is {told}"
    return None


def main():
    work = sys.argv[1]
    by_offset = rescued_by_offset(os.path.join(work, "report.xml"))
    with open(os.path.join(work, "card.img.expected")) as expected:
        for line in expected:
            found = mismatch(work, line, by_offset)
            if found:
                print(found)


if __name__ == "__main__":
    main()
