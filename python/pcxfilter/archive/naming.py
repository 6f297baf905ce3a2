"""Where the pages of an input go below the destination, as pcxconvert names them in a
folder: NAME.png, or NAME-1.png, NAME-2.png... for the pages of a DCX file, below the folders
that hold the input."""

from __future__ import annotations

import posixpath
from typing import List, Optional, Sequence, Tuple

FORMATS = ("png", "pbm", "pgm", "ppm", "pnm", "pam")
DOCUMENT_FORMATS = ("pdf", "tiff")


def output_path(input_path: str, kind: str, page: int, extension: str) -> str:
    folder, name = posixpath.split(input_path)
    stem = posixpath.splitext(name)[0]
    if kind == "dcx":
        stem += f"-{page}"
    return posixpath.join(folder, stem + extension)


# Pages chosen by number from 1, as inclusive ranges; None chooses every page.
PageRanges = Optional[Sequence[Tuple[int, int]]]


def chosen_pages(count: int, pages: PageRanges) -> List[int]:
    return [n for n in range(1, count + 1) if pages is None or any(a <= n <= b for a, b in pages)]


def output_paths(input_path: str, kind: str, count: int, extension: str, pages: PageRanges) -> List[str]:
    return [output_path(input_path, kind, n, extension) for n in chosen_pages(count, pages)]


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
