"""The measurements of bench/archive: archives converted on local clusters of 1, 2, 4 and 8
worker processes, against pcxconvert -j 1 on the same files, and the overheads that
docs/scaling.md projects from.

    archive_run.py PCXCONVERT WORK_FOLDER [SMALL_FILES LARGE_FILES [REPEATS]]

With REPEATS, each run is timed that many times, in turn with the others, and its median is
shown: on a machine shared with other work, one run can be slower by half.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
from PIL import Image

from pcxfilter import archive
from pcxfilter.archive.inputs import Input, walk_folder
from pcxfilter.archive.manifest import read_latest
from pcxfilter.archive.worker import Settings, convert_task

ROOT = Path(__file__).resolve().parents[1]
WORKERS = (1, 2, 4, 8)


def make_small(folder: Path, count: int) -> None:
    """Copies of the corpus's whole files under new names, 100 a folder."""
    sources = [p.read_bytes() for p in sorted((ROOT / "tests" / "corpus" / "gen").glob("*.pcx"))]
    sources += [p.read_bytes() for p in sorted((ROOT / "samples").glob("*.pcx"))]
    for n in range(count):
        target = folder / f"box{n // 100:03d}" / f"small{n:05d}.pcx"
        target.parent.mkdir(parents=True, exist_ok=True)
        target.write_bytes(sources[n % len(sources)])


def make_large(folder: Path, count: int) -> None:
    """Scans: 1200 x 900 pages, grey levels with noise (as a scanner's), and RGB pictures."""
    folder.mkdir(parents=True, exist_ok=True)
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:900, 0:1200]
    for n in range(count):
        base = ((x * (n + 3) + y * 7) // 40 % 256).astype(np.int16)
        noise = rng.integers(-6, 7, base.shape, dtype=np.int16)
        grey = np.clip(base + noise, 0, 255).astype(np.uint8)
        if n % 2:
            image = Image.fromarray(np.stack([grey, grey[::-1], 255 - grey], axis=2), "RGB")
        else:
            image = Image.fromarray(grey, "L")
        image.save(folder / f"large{n:04d}.pcx")


def megabytes(folder: Path) -> float:
    return sum(p.stat().st_size for p in folder.rglob("*") if p.is_file()) / 1e6


def time_pcxconvert(pcxconvert: str, source: Path, out: Path) -> float:
    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    subprocess.run([pcxconvert, "-q", "-j", "1", "--no-sync", "-o", f"{out}/", str(source)], check=False)
    return time.monotonic() - start


def time_archive(client, source: Path, out: Path) -> float:
    shutil.rmtree(out, ignore_errors=True)
    start = time.monotonic()
    summary = archive.run(str(source), str(out), client=client, sync=False, quiet=True)
    assert summary.counts["failed"] == 0, summary.text()
    return time.monotonic() - start


def overheads(client, work: Path) -> dict:
    """Per task: empty tasks through the scheduler. Per file: the worker's own time for a
    file against the conversion alone. The client: walking, and reading a manifest."""
    figures = {}
    settings = Settings(str(work), str(work / "o-empty"), "png", None, 1, 0, 0, 0)
    empty = 2000
    start = time.monotonic()
    futures = [client.submit(convert_task, [], settings, pure=False) for _ in range(empty)]
    client.gather(futures)
    figures["task_overhead_ms"] = (time.monotonic() - start) / empty * 1e3 * sum(client.nthreads().values())
    figures["scheduler_tasks_per_s"] = empty / (time.monotonic() - start)

    small = work / "small"
    start = time.monotonic()
    inputs = walk_folder(str(small))
    figures["walk_us_per_file"] = (time.monotonic() - start) / len(inputs) * 1e6
    start = time.monotonic()
    latest = read_latest(str(work / "out-small" / "manifest.jsonl"))
    figures["manifest_read_us_per_record"] = (time.monotonic() - start) / len(latest) * 1e6
    size = (work / "out-small" / "manifest.jsonl").stat().st_size
    figures["manifest_bytes_per_record"] = size / len(latest)
    seconds = sum(r["seconds"] for r in latest.values())
    figures["worker_ms_per_small_file"] = seconds / len(latest) * 1e3
    return figures


def main() -> None:
    pcxconvert, work = sys.argv[1], Path(sys.argv[2])
    small_count = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    large_count = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    repeats = int(sys.argv[5]) if len(sys.argv) > 5 else 1
    if not (work / "small").exists():
        make_small(work / "small", small_count)
        make_large(work / "large", large_count)
    sets = {"small": work / "small", "large": work / "large"}
    sizes = {name: megabytes(folder) for name, folder in sets.items()}
    counts = {name: len(walk_folder(str(folder))) for name, folder in sets.items()}
    times = {}
    extra = {}
    for _ in range(repeats):
        for name, folder in sets.items():
            times.setdefault((name, "pcxconvert -j 1"), []).append(
                time_pcxconvert(pcxconvert, folder, work / f"ref-{name}"))
        for workers in WORKERS:
            with archive.local_cluster(workers) as client:
                client.wait_for_workers(workers)
                for name, folder in sets.items():
                    times.setdefault((name, workers), []).append(
                        time_archive(client, folder, work / f"out-{name}"))
                if workers == 4 and not extra:
                    extra = overheads(client, work)
    results = {run: statistics.median(seconds) for run, seconds in times.items()}
    print(f"{'set':6} {'run':16} {'files':>6} {'MB':>7} {'seconds':>8} {'files/s':>8} {'MB/s':>7}")
    for (name, run), seconds in results.items():
        label = run if isinstance(run, str) else f"{run} worker{'s' if run > 1 else ''}"
        print(
            f"{name:6} {label:16} {counts[name]:6} {sizes[name]:7.1f} {seconds:8.2f}"
            f" {counts[name] / seconds:8.0f} {sizes[name] / seconds:7.1f}"
        )
    for name in sets:
        print(
            f"{name}: 1 -> 4 workers {results[(name, 1)] / results[(name, 4)]:.2f}x;"
            f" 1 worker / pcxconvert -j 1 time {results[(name, 1)] / results[(name, 'pcxconvert -j 1')]:.2f}"
        )
    print(json.dumps(extra, indent=1))


if __name__ == "__main__":
    main()
