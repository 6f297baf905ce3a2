"""Where the pages of an input go below the destination, as pcxconvert names them in a
folder: NAME.png, or NAME-1.png, NAME-2.png... for the pages of a DCX file, or the one
document NAME.pdf or NAME.tif that holds them all, below the folders that hold the input."""

from __future__ import annotations

import posixpath
from typing import List, Optional, Sequence, Tuple

IMAGE_FORMATS = ("png", "pbm", "pgm", "ppm", "pnm", "pam")
DOCUMENT_FORMATS = ("pdf", "tiff", "tif")
FORMATS = IMAGE_FORMATS + DOCUMENT_FORMATS


def extension(format: str) -> str:
    """The extension pcxconvert gives a format's files: a TIFF is NAME.tif."""
    return ".tif" if format in ("tiff", "tif") else "." + format


def is_document(extension: str) -> bool:
    return extension in (".pdf", ".tif")


def output_path(input_path: str, kind: str, page: int, extension: str) -> str:
    """The output of page ``page`` (from 1); a document holds every page of its input."""
    folder, name = posixpath.split(input_path)
    stem = posixpath.splitext(name)[0]
    if kind == "dcx" and not is_document(extension):
        stem += f"-{page}"
    return posixpath.join(folder, stem + extension)


# Pages chosen by number from 1, as inclusive ranges; None chooses every page.
PageRanges = Optional[Sequence[Tuple[int, int]]]


def chosen_pages(count: int, pages: PageRanges) -> List[int]:
    return [n for n in range(1, count + 1) if pages is None or any(a <= n <= b for a, b in pages)]


def output_paths(input_path: str, kind: str, count: int, extension: str, pages: PageRanges) -> List[str]:
    paths = [output_path(input_path, kind, n, extension) for n in chosen_pages(count, pages)]
    return paths[:1] if is_document(extension) else paths


def parse_pages(text: str) -> List[Tuple[int, int]]:
    """pcxconvert's --pages: "1,3-5" or "2-"."""
    ranges = []
    for part in text.split(","):
        first, dash, last = part.strip().partition("-")
        if not first.isdigit() or (last and not last.isdigit()):
            raise ValueError(f"--pages wants a list like 1,3-5 or 2-, not '{text}'")
        low = int(first)
        high = (int(last) if last else 1 << 31) if dash else low
        if low < 1 or high < low:
            raise ValueError(f"--pages wants a list like 1,3-5 or 2-, not '{text}'")
        ranges.append((low, high))
    return ranges
