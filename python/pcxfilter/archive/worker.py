"""What a worker does with a task: converts its files in this process, through the package,
and answers one record per file.

Every page is written first into the worker's own staging folder below the destination, then
renamed into its place: a task that runs again after a lost worker overwrites nothing
half-written, and what a killed worker left behind lies in one folder, removed at the end of
the run.
"""

from __future__ import annotations

import concurrent.futures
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
        os.makedirs(self.folder, exist_ok=True)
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
                        page.save(staged, settings.format, png_level=settings.png_level)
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
                os.makedirs(os.path.dirname(final), exist_ok=True)
                os.replace(staged, final)
                record["outputs"].append({"path": target, "bytes": size, "sha256": digest})
    except Error as refusal:
        note(str(refusal), "refused")
    except OSError as error:  # reading or writing failed: another run may do better
        record.update(status="failed", reason=record["reason"] or str(error))
    return record


def convert_task(files: List[Input], settings: Settings) -> List[dict]:
    """Converts the task's files one after another; one record for each, in order."""
    staging = _staging.setdefault(settings.dest, _Staging(settings.dest))
    worker = _worker_name()
    records = []
    pool: Optional[concurrent.futures.ThreadPoolExecutor] = None
    for item in files:
        started = time.monotonic()
        abandoned = threading.Event()
        if settings.timeout > 0:
            # A file that takes too long is given up on: its thread is left to finish (the size
            # guard bounds it) and writes nothing more, and the next file gets a new thread.
            if pool is None:
                pool = concurrent.futures.ThreadPoolExecutor(1)
            future = pool.submit(_convert, item, settings, staging, abandoned)
            try:
                result = future.result(timeout=settings.timeout)
            except concurrent.futures.TimeoutError:
                abandoned.set()
                pool.shutdown(wait=False)
                pool = None
                result = {"pages": 0, "outputs": [], "status": "failed",
                          "reason": f"took longer than {settings.timeout:g} s (--timeout)"}
        else:
            result = _convert(item, settings, staging, abandoned)
        records.append(record(item, result, time.monotonic() - started, worker))
    if pool is not None:
        pool.shutdown(wait=False)
    return records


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
