"""The manifest: one JSON line per input converted, appended as results arrive and never
rewritten, so that a client that dies loses at most the records in flight. A later line for
the same input (another run) stands for it."""

from __future__ import annotations

import json
import os
from typing import IO, Dict, Optional

from .inputs import Input

# The statuses that a run need not convert again while the input and its outputs stay.
FINISHED = ("ok", "damaged", "refused")


def read_latest(path: str) -> Dict[str, dict]:
    """The last record of each input in the manifest at ``path`` (none when it is missing). A
    last line cut short by a crash is passed over."""
    latest: Dict[str, dict] = {}
    try:
        lines = open(path, "rb")
    except FileNotFoundError:
        return latest
    with lines:
        for line in lines:
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            if isinstance(entry, dict) and isinstance(entry.get("path"), str):
                latest[entry["path"]] = entry
    return latest


def is_finished(entry: Optional[dict], item: Input, dest: str) -> bool:
    """Whether ``entry`` converted ``item`` as it is now, and its outputs are still there."""
    if entry is None or entry.get("status") not in FINISHED:
        return False
    if entry.get("bytes") != item.bytes or entry.get("mtime") != item.mtime:
        return False
    for output in entry.get("outputs") or ():
        try:
            if os.stat(os.path.join(dest, output["path"])).st_size != output["bytes"]:
                return False
        except (OSError, KeyError, TypeError):
            return False
    return True


class ManifestWriter:
    def __init__(self, path: str) -> None:
        folder = os.path.dirname(os.path.abspath(path))
        os.makedirs(folder, exist_ok=True)
        self._file: IO[str] = open(path, "a", encoding="utf-8")
        # A line a crash cut short gets a line of its own after it.
        if self._file.tell() > 0:
            with open(path, "rb") as existing:
                existing.seek(-1, os.SEEK_END)
                if existing.read(1) != b"\n":
                    self._file.write("\n")

    def append(self, entry: dict) -> None:
        self._file.write(json.dumps(entry, separators=(",", ":")) + "\n")

    def flush(self) -> None:
        self._file.flush()

    def close(self) -> None:
        self._file.close()
