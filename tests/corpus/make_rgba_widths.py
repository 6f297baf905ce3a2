#!/usr/bin/python3
"""Writes gen/imagemagick-rgba-widths-1-to-70.dcx: one RGBA page of every width from 1 to 70
pixels, 4 rows each, written by ImageMagick (which stores them as 4 planes of 8 bits, version 5),
and prints the reference.tsv rows of ImageMagick's own decodes of each page, as RGB and as RGBA.

    tests/corpus/make_rgba_widths.py CONVERT    (CONVERT: ImageMagick's convert, e.g. convert-im6.q16)

The pixels come from a fixed generator: runs and single pixels, alpha 0, 255 and between."""
import hashlib
import os
import subprocess
import sys
import tempfile

HEIGHT = 4
WIDTHS = range(1, 71)
NAME = "gen/imagemagick-rgba-widths-1-to-70.dcx"


def pixels(width, seed):
    state = seed * 2654435761 % 2**32 or 1
    out = []
    for i in range(width * HEIGHT):
        state = state * 1103515245 + 12345 & 0x7FFFFFFF
        if out and state % 4 == 0:
            out.append(out[-1])  # a run
            continue
        r, g, b = state >> 3 & 255, state >> 11 & 255, state >> 19 & 255
        a = (0, 255, 128, state >> 7 & 255)[i % 4]
        out.append((r, g, b, a))
    return out


def pam(width, values):
    header = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    return (header % (width, HEIGHT)).encode() + bytes(v for p in values for v in p)


def main():
    convert = sys.argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(here, NAME)
    with tempfile.TemporaryDirectory() as folder:
        pages = []
        for width in WIDTHS:
            path = os.path.join(folder, "page%02d.pam" % width)
            with open(path, "wb") as f:
                f.write(pam(width, pixels(width, width)))
            pages.append(path)
        subprocess.run([convert] + pages + ["dcx:" + target], check=True)
    for page, width in enumerate(WIDTHS):
        for decoder, layout in (("imagemagick", "rgb"), ("imagemagick-rgba", "rgba")):
            decoded = subprocess.run(
                [convert, "%s[%d]" % (target, page), "-depth", "8", layout + ":-"],
                check=True, capture_output=True).stdout
            assert len(decoded) == width * HEIGHT * len(layout)
            print("%s#%d\t%s\t%d\t%d\t%s\tok" % (NAME, page, decoder, width, HEIGHT,
                                                 hashlib.sha256(decoded).hexdigest()))


if __name__ == "__main__":
    main()
