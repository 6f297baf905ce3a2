"""What a worker does with a task: converts its files in this process, through the package,
and answers one record per file.

Every page is written first into the worker's own staging folder below the destination, then
renamed into its place: a task that runs again after a lost worker overwrites nothing
half-written, and what a killed worker left behind lies in one folder, removed at the end of
the run.
"""

from __future__ import annotations

import hashlib
import os
import posixpath
import signal
import socket
import threading
import time
import uuid
import warnings
from dataclasses import dataclass
from typing import Dict, List, Optional

from .. import DamageWarning, Error, PaletteWarning, _binding
from .. import open as open_document
from .inputs import Input
from .naming import PageRanges, chosen_pages, output_path

STAGING = ".pcxfilter-archive"

# A test's own fault switch: a worker given this input name (a file's name, without folders)
# kills its own process each time it meets it, as an input that crashes its worker would.
KILL_SWITCH = "PCXFILTER_ARCHIVE_TEST_KILL"


@dataclass(frozen=True)
class Settings:
    source: str
    dest: str
    format: str
    pages: PageRanges
    png_level: int
    max_pixels: int
    max_input_size: int
    timeout: float  # seconds a file may take; 0: no limit
    sync: bool = True  # each page's data reach the disk before it takes its name


def _worker_name() -> str:
    try:
        from distributed import get_worker

        return get_worker().address
    except (ImportError, ValueError):
        return f"{socket.gethostname()}:{os.getpid()}"


class _Staging:
    """This process's folder for pages being written."""

    def __init__(self, dest: str) -> None:
        # A name of its own even where process ids come round again quickly.
        token = f"{socket.gethostname()}-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        self.folder = os.path.join(dest, STAGING, token)
        self._count = 0
        self._lock = threading.Lock()

    def path(self, extension: str) -> str:
        with self._lock:
            self._count += 1
            number = self._count
        os.makedirs(self.folder, exist_ok=True)  # each run removes it at its end
        return os.path.join(self.folder, f"{number}{extension}")


_staging: Dict[str, _Staging] = {}


def _hash(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        while True:
            block = file.read(1 << 20)
            if not block:
                return digest.hexdigest()
            digest.update(block)


def _convert(item: Input, settings: Settings, staging: _Staging, abandoned: threading.Event) -> dict:
    record: dict = {"pages": 0, "outputs": [], "status": "ok", "reason": None}
    path = os.path.join(settings.source, item.path)
    if not item.listed:
        try:
            with open(path, "rb") as file:
                head = file.read(_binding.FILE_TYPE_PROBE_SIZE)
        except OSError as error:
            return dict(record, status="failed", reason=error.strerror or str(error))
        if _binding.file_type(head) is None:
            return dict(record, status="skipped")
    kill = os.environ.get(KILL_SWITCH)
    if kill and posixpath.basename(item.path) == kill:
        os.kill(os.getpid(), signal.SIGKILL)

    def note(reason: str, status: Optional[str] = None) -> None:
        if record["reason"] is None:
            record["reason"] = reason
        if status and record["status"] in ("ok", "damaged"):
            record["status"] = status

    extension = "." + settings.format
    try:
        with open_document(path, max_pixels=settings.max_pixels, max_input_size=settings.max_input_size) as document:
            record["pages"] = len(document)
            numbers = chosen_pages(len(document), settings.pages)
            if not numbers:
                count = len(document)
                raise Error(f"--pages chose none of its {count} page{'' if count == 1 else 's'}")
            for number in numbers:
                page = document[number - 1]  # a refused header ends the input
                staged = staging.path(extension)
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always")
                    try:
                        page.save(staged, settings.format, png_level=settings.png_level, sync=settings.sync)
                    except Error as refusal:  # the format or the kind: the next page may do
                        note(str(refusal), "refused")
                        continue
                for warning in caught:
                    if issubclass(warning.category, DamageWarning):
                        note(str(warning.message), "damaged")
                    elif issubclass(warning.category, PaletteWarning):
                        note(str(warning.message))
                size = os.path.getsize(staged)
                digest = _hash(staged)
                target = output_path(item.path, document.type, number, extension)
                if abandoned.is_set():
                    os.unlink(staged)
                    break
                final = os.path.join(settings.dest, target)
                try:
                    os.replace(staged, final)
                except FileNotFoundError:  # the first page into its folder
                    os.makedirs(os.path.dirname(final), exist_ok=True)
                    os.replace(staged, final)
                record["outputs"].append({"path": target, "bytes": size, "sha256": digest})
    except Error as refusal:
        note(str(refusal), "refused")
    except OSError as error:  # reading or writing failed: another run may do better
        record.update(status="failed", reason=record["reason"] or str(error))
    return record


def convert_task(files: List[Input], settings: Settings) -> List[dict]:
    """Converts the task's files one after another; one record for each, in order.

    With a time limit, the files are converted on a thread of their own while this one
    watches the clock: a file past its limit is recorded ``failed`` and given up (its thread is
    left to finish, the size guard bounds it, and renames nothing more), and the files after it
    go to a new thread. The watching costs nothing a file: the watcher wakes only at the limit
    of the file in hand, or when the task is done."""
    staging = _staging.setdefault(settings.dest, _Staging(settings.dest))
    worker = _worker_name()
    records: List[Optional[dict]] = [None] * len(files)

    def convert(first: int, state: list, abandoned: threading.Event, finished: threading.Event) -> None:
        for index in range(first, len(files)):
            started = time.monotonic()
            state[0] = (index, started)
            result = _convert(files[index], settings, staging, abandoned)
            if abandoned.is_set():
                return
            records[index] = record(files[index], result, time.monotonic() - started, worker)
        finished.set()

    if settings.timeout <= 0:
        convert(0, [None], threading.Event(), threading.Event())
        return records  # type: ignore[return-value]
    first = 0
    while first < len(files):
        state = [(first, time.monotonic())]
        abandoned, finished = threading.Event(), threading.Event()
        threading.Thread(target=convert, args=(first, state, abandoned, finished), daemon=True).start()
        while True:
            index, started = state[0]
            if finished.wait(max(0.0, started + settings.timeout - time.monotonic())):
                return records  # type: ignore[return-value]
            index, started = state[0]
            if time.monotonic() - started >= settings.timeout:
                abandoned.set()
                records[index] = record(
                    files[index],
                    {"pages": 0, "outputs": [], "status": "failed",
                     "reason": f"took longer than {settings.timeout:g} s (--timeout)"},
                    time.monotonic() - started,
                    worker,
                )
                first = index + 1
                break
    return records  # type: ignore[return-value]


def record(item: Input, result: dict, seconds: float, worker: Optional[str]) -> dict:
    """The manifest's line for an input, its fields in their order."""
    return {
        "path": item.path,
        "bytes": item.bytes,
        "mtime": item.mtime,
        "pages": result["pages"],
        "outputs": result["outputs"],
        "status": result["status"],
        "reason": result["reason"],
        "seconds": round(seconds, 6),
        "worker": worker,
    }
