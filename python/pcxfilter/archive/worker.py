"""What a worker does with a task: converts its files in this process, through the package,
and answers one record per file.

Every output (an image a page, or one document) is written first into the worker's own
staging folder below the destination, then renamed into its place: a task that runs again
after a lost worker overwrites nothing half-written, and what a killed worker left behind lies
in one folder, removed at the end of the run.
"""

from __future__ import annotations

import ctypes
import functools
import hashlib
import itertools
import os
import posixpath
import signal
import socket
import threading
import time
import uuid
from dataclasses import dataclass
from typing import Dict, List, Optional

from .. import Error, _binding, _library
from .inputs import Input
from .naming import PageRanges, chosen_pages, extension, is_document, output_path

STAGING = ".pcxfilter-archive"

# The tests' own fault switches, each naming an input (a file's name, without folders). A
# worker that meets the first kills its own process each time, as an input that crashes its
# worker would; one that meets the second stalls on it, as an input that takes too long would,
# until the file is given up.
KILL_SWITCH = "PCXFILTER_ARCHIVE_TEST_KILL"
STALL_SWITCH = "PCXFILTER_ARCHIVE_TEST_STALL"


@dataclass(frozen=True)
class Settings:
    source: str
    dest: str
    format: str
    pages: PageRanges
    png_level: Optional[int]  # None: the format's own, as pcxconvert's
    max_pixels: int
    max_input_size: int
    timeout: float  # seconds a file may take; 0: no limit
    sync: bool = True  # each output's data reach the disk before it takes its name

    @property
    def extension(self) -> str:
        return extension(self.format)


def _worker_name() -> str:
    try:
        from distributed import get_worker

        return get_worker().address
    except (ImportError, ValueError):
        return f"{socket.gethostname()}:{os.getpid()}"


class _Staging:
    """This process's folder for outputs being written."""

    def __init__(self, dest: str) -> None:
        # A name of its own even where process ids come round again quickly.
        token = f"{socket.gethostname()}-{os.getpid()}-{uuid.uuid4().hex[:8]}"
        self.folder = os.path.join(dest, STAGING, token)
        self._numbers = itertools.count(1)

    def begin(self) -> None:
        """Before each task: the end of every run removes the folder."""
        os.makedirs(self.folder, exist_ok=True)

    def path(self, extension: str) -> str:
        return f"{self.folder}/{next(self._numbers)}{extension}"


_staging: Dict[str, _Staging] = {}

# The largest page whose image is encoded in memory. What that saves (the binding's own
# temporary file and its rename, and reading the file back for its hash) is the same for every
# page, and is most of what a small page costs beyond its conversion; for a larger page, the
# copies of its bytes in memory cost more than the file's operations they save.
IN_MEMORY_PIXELS = 1 << 18


_M_TRIM_THRESHOLD, _M_MMAP_THRESHOLD = -1, -3  # glibc's <malloc.h>


@functools.lru_cache(maxsize=None)
def _keep_freed_memory() -> None:
    """Lets this process's allocator keep what a file frees for the next one (once a process,
    before its first task).

    Dask's workers start with MALLOC_TRIM_THRESHOLD_ set, which also fixes glibc's threshold
    for mapping large blocks at 128 KiB: each page's compressor state (a few hundred KiB) was
    then mapped, faulted in and unmapped again, which cost a small file 40% more time. A worker
    that converts files holds a few megabytes more instead."""
    try:
        libc = ctypes.CDLL(None)
        libc.mallopt(_M_MMAP_THRESHOLD, 32 << 20)
        libc.mallopt(_M_TRIM_THRESHOLD, 64 << 20)
    except (OSError, AttributeError):  # not glibc: its allocator has its own ways
        pass


def _probe(path: str) -> Optional[str]:
    """The type a file's first bytes tell, as a folder is walked. Raises OSError."""
    with open(path, "rb") as file:
        return _binding.file_type(file.read(_binding.FILE_TYPE_PROBE_SIZE))


class _Switches:
    """The fault switches, read once a task."""

    def __init__(self) -> None:
        self.kill = os.environ.get(KILL_SWITCH)
        self.stall = os.environ.get(STALL_SWITCH)

    def meet(self, item: Input, abandoned: threading.Event) -> None:
        if self.kill or self.stall:
            name = posixpath.basename(item.path)
            if name == self.kill:
                os.kill(os.getpid(), signal.SIGKILL)
            if name == self.stall:
                abandoned.wait(600)


class _File:
    """One input being converted: its record and the outputs it puts in place."""

    def __init__(self, item: Input, settings: Settings, staging: _Staging, abandoned: threading.Event) -> None:
        self.item = item
        self.settings = settings
        self.staging = staging
        self.abandoned = abandoned
        self.outputs: List[dict] = []
        self.result = {"pages": 0, "outputs": self.outputs, "status": "ok", "reason": None}

    def note(self, reason: str, status: Optional[str] = None) -> None:
        """The first reason is the record's; a status only ever gets worse."""
        result = self.result
        if result["reason"] is None:
            result["reason"] = reason
        if status and result["status"] in ("ok", "damaged"):
            result["status"] = status

    def report(self, damage: Optional[str], page: dict) -> None:
        """What writing a page found, as the package warns of it."""
        if damage is not None:
            self.note(damage, "damaged")
        elif page["no_palette"]:
            self.note(page["no_palette"])

    def stage(self, data: bytes) -> str:
        """Writes an output held in memory into the staging folder; answers its name there."""
        staged = self.staging.path(self.settings.extension)
        fd = os.open(staged, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
        try:
            view = memoryview(data)
            while view:
                view = view[os.write(fd, view):]
            if self.settings.sync:
                os.fsync(fd)
        except BaseException:
            os.close(fd)
            os.unlink(staged)
            raise
        os.close(fd)
        return staged

    def place(self, staged: str, target: str, size: int, digest: str) -> bool:
        """Puts a complete output in its place and records it; False once the file is given up."""
        if self.abandoned.is_set():
            os.unlink(staged)
            return False
        final = os.path.join(self.settings.dest, target)
        try:
            os.replace(staged, final)
        except FileNotFoundError:  # the first output into its folder
            os.makedirs(os.path.dirname(final), exist_ok=True)
            os.replace(staged, final)
        self.outputs.append({"path": target, "bytes": size, "sha256": digest})
        return True

    def place_file(self, staged: str, target: str) -> bool:
        """As place, for an output the binding wrote into the staging folder itself."""
        with open(staged, "rb") as file:
            digest = hashlib.file_digest(file, "sha256").hexdigest()
            size = file.tell()
        return self.place(staged, target, size, digest)

    def write_images(self, core: _binding.Document, numbers: List[int]) -> None:
        """One image a page: a small one encoded in memory and hashed there, then written once
        into the staging folder and renamed into place; a larger one written into the staging
        folder by the binding and read back for its hash."""
        settings = self.settings
        extension = settings.extension
        for number in numbers:
            page = core.page(number - 1)
            if not page["described"]:
                raise Error(page["refusal"])  # a refused header ends the input
            target = output_path(self.item.path, core.type, number, extension)
            try:
                if page["width"] * page["height"] <= IN_MEMORY_PIXELS:
                    data, damage = core.encode(number - 1, settings.format, settings.png_level, 1, None)
                    self.report(damage, page)
                    digest = hashlib.sha256(data).hexdigest()
                    placed = self.place(self.stage(data), target, len(data), digest)
                else:
                    staged = self.staging.path(extension)
                    damage = core.write(number - 1, staged, settings.format, settings.png_level, 1,
                                        settings.sync, None)
                    self.report(damage, page)
                    placed = self.place_file(staged, target)
            except Error as refusal:  # the format, the kind or the size: the next page may do
                self.note(str(refusal), "refused")
                continue
            if not placed:
                return

    def write_document(self, core: _binding.Document, numbers: List[int]) -> None:
        """One document of every chosen page that can be rendered, as pcxconvert writes it:
        none at all when a refusal ends the input."""
        settings = self.settings
        pages = [core.page(number - 1) for number in numbers]
        for page in pages:
            if page["ends_input"]:
                raise Error(page["refusal"])
        indices = []
        for number, page in zip(numbers, pages):
            if page["renderable"]:
                indices.append(number - 1)
            else:
                self.note(page["refusal"], "refused")
        if not indices:
            return
        staged = self.staging.path(settings.extension)
        damage = core.write_document(indices, staged, settings.format, settings.png_level, 1, settings.sync, None)
        for index, found in zip(indices, damage):
            self.report(found, pages[numbers.index(index + 1)])
        self.place_file(staged, output_path(self.item.path, core.type, 1, settings.extension))

    def convert(self) -> dict:
        settings = self.settings
        path = os.path.join(settings.source, self.item.path)
        try:
            try:
                core = _binding.Document.from_path(
                    _library(), path, None, settings.max_pixels, settings.max_input_size
                )
            except Error:
                # A file found in a folder is converted only when its content is an image.
                if not self.item.listed:
                    try:
                        if _probe(path) is None:
                            return dict(self.result, status="skipped")
                    except OSError as error:
                        return dict(self.result, status="failed", reason=error.strerror or str(error))
                raise
            count = core.page_count
            self.result["pages"] = count
            numbers = chosen_pages(count, settings.pages)
            if not numbers:
                raise Error(f"--pages chose none of its {count} page{'' if count == 1 else 's'}")
            if is_document(settings.extension):
                self.write_document(core, numbers)
            else:
                self.write_images(core, numbers)
        except Error as refusal:
            self.note(str(refusal), "refused")
        except OSError as error:  # reading or writing failed: another run may do better
            self.result.update(status="failed", reason=self.result["reason"] or str(error))
        return self.result


def convert_task(files: List[Input], settings: Settings) -> List[dict]:
    """Converts the task's files one after another; one record for each, in order.

    With a time limit, the files are converted on a thread of their own while this one
    watches the clock: a file past its limit is recorded ``failed`` and given up (its thread is
    left to finish, the size guard bounds it, and puts nothing more in place), and the files
    after it go to a new thread. The watching costs nothing a file: the watcher wakes only at
    the limit of the file in hand, or when the task is done."""
    _keep_freed_memory()
    staging = _staging.setdefault(settings.dest, _Staging(settings.dest))
    staging.begin()
    switches = _Switches()
    worker = _worker_name()
    records: List[Optional[dict]] = [None] * len(files)

    def convert(first: int, state: list, abandoned: threading.Event, finished: threading.Event) -> None:
        clock = time.monotonic
        for index in range(first, len(files)):
            item = files[index]
            started = clock()
            state[0] = (index, started)
            switches.meet(item, abandoned)
            if abandoned.is_set():
                return
            result = _File(item, settings, staging, abandoned).convert()
            if abandoned.is_set():
                return
            records[index] = record(item, result, clock() - started, worker)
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
