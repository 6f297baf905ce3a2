"""Whole archives of PCX, DCX and Snapshot files converted on a Dask cluster, resumably.

    python3 -m pcxfilter.archive SRC DEST [options]

The client walks ``SRC`` as pcxconvert walks a folder (or reads a list of inputs), leaves out
what the manifest of an earlier run already holds, and sends the rest to the workers in tasks
of many files. Each worker converts its files in-process through :mod:`pcxfilter`, writing
every page under a temporary name and renaming it when complete. Each input gets one JSON
line in ``DEST/manifest.jsonl`` as its result arrives. A worker that dies costs only its task,
which the scheduler runs again; an input that kills its worker each time is recorded as
``failed`` once its retries are spent.
"""

from __future__ import annotations

import itertools
import os
import shutil
import time
import uuid
from contextlib import ExitStack
from typing import Callable, Dict, Iterator, List, Optional

from .. import DEFAULT_MAX_INPUT_SIZE, DEFAULT_MAX_PIXELS
from .inputs import Input, collisions, read_list, tasks, walk_folders
from .manifest import ManifestWriter, is_finished, read_latest
from .naming import FORMATS, PageRanges, extension
from .progress import Bar, Summary
from .worker import STAGING, Settings, convert_task, record

__all__ = ["run", "local_cluster", "Summary", "UsageError"]

DEFAULT_TASK_FILES = 200
DEFAULT_TASK_BYTES = 64 << 20
DEFAULT_RETRIES = 3


class UsageError(ValueError):
    """A run that cannot start: the message says why."""


def _worker_died(files: List[Input], retries: int) -> dict:
    return record(
        files[0],
        {"pages": 0, "outputs": [], "status": "failed",
         "reason": f"its worker died each time it was converted ({retries + 1} times: killed, "
                   "or out of memory)"},
        0.0,
        None,
    )


def run(
    source: str,
    dest: str,
    *,
    format: str = "png",
    pages: PageRanges = None,
    png_level: Optional[int] = None,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    max_input_size: int = DEFAULT_MAX_INPUT_SIZE,
    timeout: float = 300.0,
    sync: bool = True,
    manifest: Optional[str] = None,
    force: bool = False,
    client: Optional[object] = None,
    scheduler: Optional[str] = None,
    workers: Optional[int] = None,
    retries: int = DEFAULT_RETRIES,
    dashboard: Optional[str] = None,
    task_files: int = DEFAULT_TASK_FILES,
    task_bytes: int = DEFAULT_TASK_BYTES,
    quiet: bool = False,
    progress: Optional[bool] = None,
    on_records: Optional[Callable[[List[dict]], None]] = None,
) -> Summary:
    """Converts the archive ``source`` (a folder, or a text file listing inputs) into ``dest``.

    ``client`` is a ``distributed.Client`` to run on; else ``scheduler`` the address of a
    running scheduler; else a local cluster of ``workers`` processes (one per core) is started
    on 127.0.0.1 and stopped at the end. ``retries`` is how many times a task whose worker died
    is run again (the scheduler's ``allowed-failures``; a running scheduler keeps its own).
    ``on_records`` is called with the records of each task as they are appended. Without
    ``sync``, pages are renamed into place without waiting for their data to reach the disk
    (pcxconvert's ``--no-sync``).
    """
    format = format.lower()
    if format not in FORMATS:
        raise UsageError(f"--format wants one of {', '.join(FORMATS)}, not '{format}'")
    if png_level is not None and not 0 <= png_level <= 9:
        raise UsageError("--png-level wants a level from 0 to 9")
    if task_files < 1 or task_bytes < 1:
        raise UsageError("tasks must hold at least one file and one byte")
    if os.path.isdir(source):
        base, batches = source, walk_folders(source)
    elif os.path.isfile(source):
        base, listed = read_list(source)
        batches = iter([listed])
    else:
        raise UsageError(f"{source}: no such folder or list of inputs")
    manifest = manifest or os.path.join(dest, "manifest.jsonl")
    os.makedirs(dest, exist_ok=True)
    started = time.monotonic()
    summary = Summary()

    latest = {} if force else read_latest(manifest)
    settings = Settings(
        os.path.abspath(base), os.path.abspath(dest), format, pages, png_level, max_pixels,
        max_input_size, timeout, sync,
    )
    staging = os.path.join(settings.dest, STAGING)
    shutil.rmtree(staging, ignore_errors=True)  # what a run killed before left

    writer = ManifestWriter(manifest)
    bar = Bar(shown=False if quiet else progress)
    done = 0

    def write(entries: List[dict]) -> None:
        nonlocal done
        kept = []
        for entry in entries:
            done += 1
            if entry["status"] == "skipped":
                summary.not_images += 1
                continue
            writer.append(entry)
            summary.add(entry)
            kept.append(entry)
        writer.flush()
        bar.update(done, summary)
        if on_records and kept:
            on_records(kept)

    def todo() -> Iterator[Input]:
        """The inputs to convert, as the walk finds them (a folder at a time, or the whole
        list): those the manifest holds as finished are skipped, and those whose outputs an
        input before them in the same folder would write are refused."""
        for batch in batches:
            kept = []
            for item in batch:
                entry = latest.get(item.path)
                if is_finished(entry, item, dest):
                    summary.skipped += 1
                    summary.previous[entry["status"]] = summary.previous.get(entry["status"], 0) + 1
                else:
                    kept.append(item)
            bar.found(len(kept))
            refused = collisions(base, kept, extension(format), pages)
            if refused:
                write([
                    record(item, {"pages": 0, "outputs": [], "status": "refused", "reason": refused[item.path]}, 0.0, None)
                    for item in kept if item.path in refused
                ])
            yield from (item for item in kept if item.path not in refused)
        bar.found_all()

    try:
        inputs = todo()
        first = next(inputs, None)  # the cluster starts only for an archive with work to do
        if first is not None:
            with ExitStack() as stack:
                local = client is None and scheduler is None
                if client is None:
                    from distributed import Client

                    client = stack.enter_context(
                        local_cluster(workers, retries, dashboard) if local else Client(scheduler)
                    )
                summary.dashboard = None if local and not dashboard else _dashboard(client, local)
                if summary.dashboard and not quiet:
                    bar.message(f"dashboard: {summary.dashboard}")
                # Tasks go out as the walk finds their inputs: the workers start on the first
                # while the rest of the folder is walked.
                groups = tasks(itertools.chain([first], inputs), task_files, task_bytes)
                _convert(client, groups, settings, retries, write)
    finally:
        writer.close()
        bar.close()
        shutil.rmtree(staging, ignore_errors=True)
    summary.seconds = time.monotonic() - started
    return summary


def _dashboard(client: object, local: bool) -> Optional[str]:
    """The dashboard's address when the scheduler serves one: a local cluster serves it only
    with Bokeh installed."""
    if local:
        import importlib.util

        if importlib.util.find_spec("bokeh") is None:
            return None
    try:
        services = client.scheduler_info().get("services", {})  # type: ignore[attr-defined]
    except Exception:
        return None
    return getattr(client, "dashboard_link", None) if services.get("dashboard") else None


# The local cluster's scheduler settings: a task whose worker died is run again `retries`
# times, and each worker process holds only the task it converts, so that a worker that dies
# takes no other task's retries with it.
def _scheduler_config(retries: int) -> dict:
    return {
        "distributed.scheduler.allowed-failures": retries,
        "distributed.scheduler.worker-saturation": 1.0,
    }


class local_cluster:
    """A cluster of ``workers`` worker processes on this machine (one per core by default),
    on 127.0.0.1, as a context manager that answers its ``distributed.Client`` and ends every
    process on leaving. ``retries`` and ``dashboard`` are those of :func:`run`."""

    def __init__(self, workers: Optional[int] = None, retries: int = DEFAULT_RETRIES, dashboard: Optional[str] = None) -> None:
        self.workers = workers or os.cpu_count() or 1
        self.retries = retries
        self.dashboard = dashboard

    def __enter__(self):
        import dask
        from distributed import Client, LocalCluster

        with dask.config.set(_scheduler_config(self.retries)):
            self.cluster = LocalCluster(
                n_workers=self.workers,
                threads_per_worker=1,
                processes=True,
                host="127.0.0.1",
                # Without --dashboard, the scheduler's HTTP server takes any free port.
                dashboard_address=self.dashboard or "127.0.0.1:0",
            )
        self.client = Client(self.cluster)
        return self.client

    def __exit__(self, *exc) -> None:
        self.client.close()
        self.cluster.close()


def _convert(client, groups: Iterator[List[Input]], settings: Settings, retries: int,
             write: Callable[[List[dict]], None]) -> None:
    """Keeps the workers busy with a bounded number of tasks in flight, so that the scheduler
    holds a few per worker whatever the size of the archive. A task whose workers kept dying is
    split into tasks of one file, so that only the input that kills its worker fails."""
    from distributed import as_completed
    from distributed.scheduler import KilledWorker

    in_flight = max(8, 4 * sum(client.nthreads().values()))
    try:  # what the scheduler allows, whoever started it
        retries = client.run_on_scheduler(_allowed_failures)
    except Exception:
        pass
    run_key = f"pcxfilter-archive-{uuid.uuid4().hex[:12]}"
    files_of: Dict[str, List[Input]] = {}
    # Results are fetched as each task ends: a worker lost later holds none the client still
    # waits for, so finished tasks are seldom run again.
    results = as_completed(with_results=True, raise_errors=False)
    submitted = 0

    def submit(files: List[Input], priority: int = 0) -> None:
        nonlocal submitted
        key = f"{run_key}-{submitted}"
        submitted += 1
        files_of[key] = files
        results.add(client.submit(convert_task, files, settings, key=key, priority=priority))

    for files in groups:
        submit(files)
        if len(files_of) >= in_flight:
            break
    for future, result in results:
        files = files_of.pop(future.key)
        error = future.exception() if future.status == "error" else None
        future.release()
        if isinstance(error, KilledWorker):
            if len(files) > 1:
                for item in files:
                    submit([item], priority=1)
            else:
                write([_worker_died(files, retries)])
        elif error is not None:  # the task itself broke: its inputs may do better next run
            write([
                record(item, {"pages": 0, "outputs": [], "status": "failed",
                              "reason": f"the task failed: {error!r}"}, 0.0, None)
                for item in files
            ])
        else:
            write(result)
        for files in groups:
            submit(files)
            break
    _wait_for_stragglers(client, run_key)


def _allowed_failures(dask_scheduler) -> int:
    return dask_scheduler.allowed_failures


def _wait_for_stragglers(client, run_key: str, patience: float = 60.0) -> None:
    """Waits until no worker runs a task of this run: one that a lost worker had finished may
    be running again, and it writes into the staging folder that the run removes."""
    deadline = time.monotonic() + patience
    while time.monotonic() < deadline:
        busy = client.processing()
        if not any(str(key).startswith(run_key) for keys in busy.values() for key in keys):
            return
        time.sleep(0.05)
