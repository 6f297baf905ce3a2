"""python3 -m pcxfilter.archive SRC DEST [options]"""

from __future__ import annotations

import argparse
import sys
from typing import List, Optional

from .. import DEFAULT_MAX_INPUT_SIZE, DEFAULT_MAX_PIXELS
from . import DEFAULT_RETRIES, DEFAULT_TASK_BYTES, DEFAULT_TASK_FILES, UsageError, run
from .naming import parse_pages


def _size(text: str) -> int:
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    scale = units.get(text[-1:].upper(), 1)
    digits = text[:-1] if scale > 1 else text
    if not digits.isdigit():
        raise argparse.ArgumentTypeError(f"wants a size like 100M, not '{text}'")
    return int(digits) * scale


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="python3 -m pcxfilter.archive",
        description=(
            "Converts an archive of PCX, DCX and Ami Pro Snapshot files on a Dask cluster. SRC is a "
            "folder (every PCX, DCX and Snapshot file below it, told by content; symbolic links are "
            "not followed) or a text file listing inputs, one a line. The pages go below DEST as "
            "pcxconvert -o DEST/ names them, and each input gets one line in DEST/manifest.jsonl. "
            "A second run converts only what the manifest lacks."
        ),
        epilog="Exit status: 0 when every input is whole, 1 when any is damaged, refused or failed, 2 for "
        "a command line that cannot be run.",
    )
    p.add_argument("source", metavar="SRC")
    p.add_argument("dest", metavar="DEST")
    p.add_argument("--format", default="png",
                   help="png (default), pbm, pgm, ppm, pnm or pam, an image a page; pdf or tiff, one "
                   "document an input that holds its chosen pages")
    p.add_argument("--pages", help="only these pages, from 1: 1,3-5 or 2- (default: all)")
    p.add_argument("--png-level", type=int,
                   help="Deflate level, 0 to 9 (default: pcxconvert's for the format)")
    p.add_argument("--max-pixels", type=int, default=DEFAULT_MAX_PIXELS,
                   help=f"refuse a page of more pixels; 0: no limit (default: {DEFAULT_MAX_PIXELS})")
    p.add_argument("--max-input-size", type=_size, default=DEFAULT_MAX_INPUT_SIZE,
                   help="bytes read into memory from an input that cannot seek (default: 1G)")
    p.add_argument("--timeout", type=float, default=300.0,
                   help="seconds a file may take before it is recorded failed; 0: no limit (default: 300)")
    p.add_argument("--no-sync", action="store_true",
                   help="rename pages into place without waiting for their data to reach the disk")
    p.add_argument("--manifest", help="the manifest (default: DEST/manifest.jsonl)")
    p.add_argument("--force", action="store_true", help="convert every input, whatever the manifest holds")
    p.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler (tcp://HOST:8786)")
    p.add_argument("--workers", type=int, help="worker processes of the local cluster (default: one per core)")
    p.add_argument("--retries", type=int, default=DEFAULT_RETRIES,
                   help=f"runs again of a task whose worker died, on the local cluster (default: {DEFAULT_RETRIES})")
    p.add_argument("--dashboard", metavar="ADDRESS",
                   help="serve the local cluster's dashboard there (:8787), when Bokeh is installed")
    p.add_argument("--task-files", type=int, default=DEFAULT_TASK_FILES,
                   help=f"files in a task at most (default: {DEFAULT_TASK_FILES})")
    p.add_argument("--task-bytes", type=_size, default=DEFAULT_TASK_BYTES, help="bytes in a task, about (default: 64M)")
    p.add_argument("-q", "--quiet", action="store_true", help="no progress bar and no summary")
    return p


def main(argv: Optional[List[str]] = None) -> int:
    options = parser().parse_args(argv)
    try:
        pages = parse_pages(options.pages) if options.pages else None
        summary = run(
            options.source, options.dest, format=options.format, pages=pages, png_level=options.png_level,
            max_pixels=options.max_pixels, max_input_size=options.max_input_size, timeout=options.timeout, sync=not options.no_sync,
            manifest=options.manifest, force=options.force, scheduler=options.scheduler,
            workers=options.workers, retries=options.retries, dashboard=options.dashboard,
            task_files=options.task_files, task_bytes=options.task_bytes, quiet=options.quiet,
        )
    except (UsageError, ValueError) as error:
        print(f"pcxfilter.archive: {error}", file=sys.stderr)
        return 2
    if not options.quiet:
        print(summary.text(), file=sys.stderr)
    return 0 if summary.whole else 1


if __name__ == "__main__":
    sys.exit(main())
