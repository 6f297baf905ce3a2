"""The inputs of an archive: found in a folder as pcxconvert finds them, or listed in a text
file, then grouped into tasks."""

from __future__ import annotations

import os
import re
from dataclasses import dataclass
from typing import Dict, Iterable, Iterator, List, Optional, Sequence, Tuple

from .. import _binding
from .naming import PageRanges, output_paths


@dataclass(frozen=True)
class Input:
    path: str  # relative to the source, with '/' between folders
    bytes: int
    mtime: float
    listed: bool  # named in a list: converted whatever it holds, as pcxconvert converts a file named itself


def walk_folders(folder: str) -> Iterator[List[Input]]:
    """The regular files below ``folder``, a folder at a time: its files by name, then each of
    its folders, by name, in the same way. Symbolic links are not followed, so a tree can hold
    no loop; folders that cannot be read are passed over. Their content is told by the workers:
    a file that is none of the three types is skipped there."""
    pending = [(folder, "")]
    while pending:
        absolute, relative = pending.pop()
        try:
            entries = sorted(os.scandir(absolute), key=lambda entry: entry.name)
        except OSError:
            continue
        files, folders = [], []
        for entry in entries:
            name = relative + "/" + entry.name if relative else entry.name
            try:
                if entry.is_dir(follow_symlinks=False):
                    folders.append((entry.path, name))
                elif entry.is_file(follow_symlinks=False):
                    status = entry.stat(follow_symlinks=False)
                    files.append(Input(name, status.st_size, status.st_mtime, False))
            except OSError:
                continue
        pending.extend(reversed(folders))
        if files:
            yield files


def walk_folder(folder: str) -> List[Input]:
    """The regular files below ``folder`` (as :func:`walk_folders`), in pcxconvert's order: by
    path, folder by folder."""
    found = [item for files in walk_folders(folder) for item in files]
    found.sort(key=lambda item: item.path.split("/"))
    return found


def read_list(list_file: str) -> Tuple[str, List[Input]]:
    """The inputs a text file names, one a line, and the folder they are relative to (the list's
    own). An absolute path keeps its folders below the destination, as a relative one does. A
    line that names nothing readable is still an input: its record says why."""
    base = os.path.dirname(os.path.abspath(list_file))
    inputs = []
    seen = set()
    with open(list_file, encoding="utf-8", errors="surrogateescape") as lines:
        for line in lines:
            name = line.rstrip("\n")
            if not name.strip() or name in seen:
                continue
            seen.add(name)
            relative = name.lstrip("/") if os.path.isabs(name) else os.path.normpath(name)
            try:
                status = os.stat(os.path.join(base, name))
                size, mtime = status.st_size, status.st_mtime
            except OSError:
                size, mtime = 0, 0.0
            inputs.append(Input(relative, size, mtime, True))
    return base, inputs


_NUMBERED = re.compile(r"^(.*)-[0-9]+$")


def _stem(path: str) -> Tuple[str, str]:
    folder, name = os.path.split(path)
    return folder, os.path.splitext(name)[0]


def probe(path: str) -> Tuple[Optional[str], int]:
    """The type a file's first bytes tell and, for a DCX file, its pages."""
    try:
        with open(path, "rb") as file:
            head = file.read(_binding.FILE_TYPE_PROBE_SIZE)
        kind = _binding.file_type(head)
        if kind != "dcx":
            return kind, 1
        from .. import open as open_document

        with open_document(path) as document:
            return kind, len(document)
    except OSError:
        return None, 1


def collisions(
    source: str, inputs: Sequence[Input], extension: str, pages: PageRanges
) -> Dict[str, str]:
    """The inputs whose outputs an input before them would write, with pcxconvert's line
    ("A and B would both write PATH"). Only inputs whose names could meet are probed: the same
    name before the extension in one folder, or NAME-N beside NAME."""
    by_stem: Dict[Tuple[str, str], List[Input]] = {}
    for item in inputs:
        by_stem.setdefault(_stem(item.path), []).append(item)
    candidates = set()
    for (folder, stem), group in by_stem.items():
        if len(group) > 1:
            candidates.update(group)
        numbered = _NUMBERED.match(stem)
        if numbered and (folder, numbered.group(1)) in by_stem:
            candidates.update(group)
            candidates.update(by_stem[(folder, numbered.group(1))])
    refused: Dict[str, str] = {}
    writers: Dict[str, str] = {}
    for item in inputs:
        if item not in candidates:
            continue
        kind, count = probe(os.path.join(source, item.path))
        if kind is None:
            continue
        for output in output_paths(item.path, kind, count, extension, pages):
            other = writers.setdefault(output, item.path)
            if other != item.path:
                refused[item.path] = f"{other} and {item.path} would both write {output}"
                break
    return refused


def tasks(inputs: Iterable[Input], max_files: int, max_bytes: int) -> Iterator[List[Input]]:
    """The inputs in groups of at most ``max_files`` files and about ``max_bytes`` bytes (a
    larger file makes a task of its own), each group as soon as its inputs are found."""
    group: List[Input] = []
    size = 0
    for item in inputs:
        if group and (len(group) >= max_files or size + item.bytes > max_bytes):
            yield group
            group, size = [], 0
        group.append(item)
        size += item.bytes
    if group:
        yield group
