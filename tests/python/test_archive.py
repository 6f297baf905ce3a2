"""Whole archives on a local cluster of three worker processes: every input recorded once, the
outputs pcxconvert writes (images, or one document an input), no temporaries left, and runs
that survive a killed worker, a killed client, an input that kills its worker each time and one
that takes longer than its time limit."""

import hashlib
import json
import os
import posixpath
import signal
import subprocess
import sys
import time
from pathlib import Path
from typing import Dict, List, Optional, Set, Tuple

import numpy as np
import pytest
from PIL import Image

from conftest import CORPUS, SAMPLES, corpus_files

distributed = pytest.importorskip("distributed")
if os.environ.get("PCXFILTER_SKIP_CLUSTER_TESTS"):
    pytest.skip("local clusters are left to the plain pass (scripts/test-python)", allow_module_level=True)

import pcxfilter  # noqa: E402
from pcxfilter import _binding  # noqa: E402
from pcxfilter import archive  # noqa: E402
from pcxfilter.archive.naming import parse_pages  # noqa: E402
from pcxfilter.archive.worker import KILL_SWITCH, STALL_SWITCH  # noqa: E402

ARCHIVE_FILES = 2100
# The input that kills its worker: a good file under a name the kill switch picks.
KILLER = "kills-its-worker.pcx"
# The input that stalls in its worker until it is given up: a good file under the name the
# stall switch picks.
STALLER = "stalls-past-its-limit.pcx"
RETRIES = 1


def _detected(path: Path) -> bool:
    return _binding.file_type(path.read_bytes()[: _binding.FILE_TYPE_PROBE_SIZE]) is not None


def _few_pages(data: bytes) -> bool:
    try:
        with pcxfilter.open(data) as document:
            return len(document) <= 10
    except pcxfilter.Error:
        return True


def _image_sources(hostile_dir: Path) -> List[bytes]:
    """Good, damaged and hostile files: the corpus and samples, each also cut short in the
    middle of its data, and the hostile files the build writes (but for those of thousands of
    pages, which would make the archive's outputs many times its inputs)."""
    good = [p.read_bytes() for p in corpus_files() if _detected(p)]
    damaged = [data[: 128 + (len(data) - 128) // 2] for data in good if len(data) > 200]
    hostile = [p.read_bytes() for p in sorted(hostile_dir.iterdir()) if _detected(p)]
    return good + damaged + [data for data in hostile if _few_pages(data)]


def _make_archive(folder: Path, sources: List[bytes], count: int, extra: Optional[Dict[str, bytes]] = None) -> Set[str]:
    """``count`` inputs below ``folder`` under new names, in folders of 100, with files that are
    no image and a symbolic link among them; answers the inputs' relative paths."""
    inputs = set()
    for number in range(count):
        data = sources[number % len(sources)]
        kind = _binding.file_type(data[:4])
        suffix = {"pcx": ".pcx", "dcx": ".dcx", "snapshot": ".snp"}[kind]
        relative = f"box{number // 100:02d}/item{number:05d}{suffix}"
        (folder / relative).parent.mkdir(parents=True, exist_ok=True)
        (folder / relative).write_bytes(data)
        inputs.add(relative)
    for name, data in (extra or {}).items():
        (folder / name).write_bytes(data)
        inputs.add(name)
    (folder / "box00" / "notes.txt").write_text("not an image\n")
    (folder / "box01" / "index.html").write_text("<p>not an image either</p>\n")
    (folder / "link.pcx").symlink_to(folder / "box00" / "item00000.pcx")
    return inputs


def _tree(folder: Path) -> Dict[str, str]:
    """sha256 of every file below ``folder``, by relative path."""
    return {
        str(p.relative_to(folder)): hashlib.sha256(p.read_bytes()).hexdigest()
        for p in folder.rglob("*")
        if p.is_file()
    }


def _records(manifest: Path) -> List[dict]:
    """The manifest's complete lines (a line a killed client cut short is left out)."""
    records = []
    for line in manifest.read_bytes().splitlines(keepends=True):
        if line.endswith(b"\n"):
            records.append(json.loads(line))
    return records


@pytest.fixture(scope="module")
def sources(hostile_dir) -> List[bytes]:
    return _image_sources(hostile_dir)


@pytest.fixture(scope="module")
def source(tmp_path_factory, sources):
    folder = tmp_path_factory.mktemp("archive-source")
    return folder, _make_archive(folder, sources, ARCHIVE_FILES)


@pytest.fixture(scope="module")
def reference(tmp_path_factory, source, pcxconvert) -> Tuple[Path, Dict[str, str]]:
    """What pcxconvert writes for the same folder."""
    folder, _ = source
    out = tmp_path_factory.mktemp("pcxconvert-out")
    # One thread, as each worker converts on one.
    run = subprocess.run([pcxconvert, "-q", "-j", "1", "-o", f"{out}/", str(folder)], capture_output=True)
    assert run.returncode == 1, run.stderr  # the damaged and hostile files
    return out, _tree(out)


@pytest.fixture(scope="module")
def client():
    """Three worker processes on 127.0.0.1; the fault switches are on for them all."""
    os.environ[KILL_SWITCH] = KILLER
    os.environ[STALL_SWITCH] = STALLER
    try:
        with archive.local_cluster(3, retries=RETRIES) as client:
            client.wait_for_workers(3)
            yield client
    finally:
        del os.environ[KILL_SWITCH], os.environ[STALL_SWITCH]


def _check_complete(dest: Path, records: List[dict], inputs: Set[str], reference) -> None:
    reference_folder, reference = reference
    paths = [r["path"] for r in records]
    assert len(paths) == len(set(paths)), "an input recorded twice"
    assert set(paths) == inputs
    written = _tree(dest)
    written.pop("manifest.jsonl")
    assert written.keys() == reference.keys()  # the same files, and nothing else: no temporaries
    differ = sorted(p for p in written if written[p] != reference[p])
    assert not differ, (len(differ), differ[:5])  # and the same bytes
    for r in records:
        assert r["status"] != "failed", r
        for output in r["outputs"]:
            assert written[output["path"]] == output["sha256"]
            assert (dest / output["path"]).stat().st_size == output["bytes"]


def test_every_input_once_as_pcxconvert_writes_it(tmp_path, client, source, reference):
    folder, inputs = source
    dest = tmp_path / "dest"
    summary = archive.run(str(folder), str(dest), client=client, task_files=50, quiet=True)
    records = _records(dest / "manifest.jsonl")
    _check_complete(dest, records, inputs, reference)
    statuses = {r["status"] for r in records}
    assert statuses == {"ok", "damaged", "refused"}
    assert summary.not_images == 2 and not summary.whole
    damaged = next(r for r in records if r["status"] == "damaged")
    assert "the data end at row" in damaged["reason"] and damaged["outputs"]
    dcx = next(r for r in records if r["path"].endswith(".dcx") and r["status"] == "ok")
    assert [o["path"] for o in dcx["outputs"]] == [
        dcx["path"][: -len(".dcx")] + f"-{n}.png" for n in range(1, dcx["pages"] + 1)
    ]

    again = archive.run(str(folder), str(dest), client=client, quiet=True)
    assert again.converted == 0 and again.skipped == len(inputs)
    assert len(_records(dest / "manifest.jsonl")) == len(records)

    # An input changed, or an output gone, is converted again; --force converts them all.
    changed = sorted(r["path"] for r in records if r["status"] == "ok")[:2]
    os.utime(folder / changed[0], ns=(0, 0))
    (dest / next(r for r in records if r["path"] == changed[1])["outputs"][0]["path"]).unlink()
    third = archive.run(str(folder), str(dest), client=client, quiet=True)
    assert third.converted == 2
    assert {r["path"] for r in _records(dest / "manifest.jsonl")[len(records) :]} == set(changed)
    os.utime(folder / changed[0])


def test_a_worker_killed_mid_run(tmp_path, client, source, reference):
    folder, inputs = source
    dest = tmp_path / "dest"
    killed = []

    def kill_a_busy_worker(records):
        if killed:
            return
        busy = [address for address, keys in client.processing().items() if keys]
        pids = client.run(os.getpid, workers=busy[:1])
        for address, pid in pids.items():
            os.kill(pid, signal.SIGKILL)
            killed.append(address)

    archive.run(str(folder), str(dest), client=client, task_files=25, sync=False, quiet=True,
                on_records=kill_a_busy_worker)
    assert killed
    _check_complete(dest, _records(dest / "manifest.jsonl"), inputs, reference)


def _run_archive(*arguments: str, **options) -> subprocess.Popen:
    return subprocess.Popen(
        [sys.executable, "-m", "pcxfilter.archive", *arguments, "-q"],
        start_new_session=True,  # the client and its cluster, to be killed as one
        stderr=subprocess.PIPE,
        **options,
    )


def test_the_client_killed_then_run_again(tmp_path, source, reference):
    folder, inputs = source
    dest = tmp_path / "dest"
    manifest = dest / "manifest.jsonl"
    first = _run_archive(str(folder), str(dest), "--workers", "1", "--task-files", "10", "--no-sync")
    try:
        while first.poll() is None and (not manifest.exists() or manifest.stat().st_size < 100_000):
            time.sleep(0.005)
        assert first.poll() is None, "the run ended before it could be killed"
    finally:
        os.killpg(first.pid, signal.SIGKILL)
        first.wait()
    before = _records(manifest)
    assert 0 < len(before) < len(inputs)

    second = _run_archive(str(folder), str(dest), "--workers", "3", "--task-files", "50", "--no-sync")
    _, errors = second.communicate(timeout=120)
    assert second.returncode == 1, errors  # the damaged and hostile files
    after = _records(manifest)[len(before) :]
    assert not {r["path"] for r in before} & {r["path"] for r in after}
    _check_complete(dest, before + after, inputs, reference)


def test_an_input_that_kills_its_worker_fails_alone(tmp_path, client, sources):
    folder = tmp_path / "source"
    good = [data for data in sources[:20]]
    inputs = _make_archive(folder, good, 150, {KILLER: good[0]})
    dest = tmp_path / "dest"
    summary = archive.run(str(folder), str(dest), client=client, task_files=40, sync=False, quiet=True)
    records = _records(dest / "manifest.jsonl")
    assert sorted(r["path"] for r in records) == sorted(inputs)
    failed = [r for r in records if r["status"] == "failed"]
    assert [r["path"] for r in failed] == [KILLER]
    assert f"worker died each time it was converted ({RETRIES + 1} times" in failed[0]["reason"]
    assert failed[0]["outputs"] == []
    assert summary.counts["failed"] == 1 and not summary.whole
    assert not (dest / ".pcxfilter-archive").exists()


def test_a_file_past_its_time_limit_fails_alone(tmp_path, client, sources):
    folder = tmp_path / "source"
    staller = f"box00/{STALLER}"  # among the other files of its task, not the last
    inputs = _make_archive(folder, sources[:20], 150, {staller: sources[0]})
    dest = tmp_path / "dest"
    summary = archive.run(str(folder), str(dest), client=client, task_files=10, timeout=2, sync=False, quiet=True)
    records = _records(dest / "manifest.jsonl")
    assert sorted(r["path"] for r in records) == sorted(inputs)
    failed = [r for r in records if r["status"] == "failed"]
    assert [r["path"] for r in failed] == [staller]
    assert failed[0]["reason"] == "took longer than 2 s (--timeout)" and failed[0]["seconds"] >= 2
    assert failed[0]["outputs"] == [] and not (dest / "box00" / "stalls-past-its-limit.png").exists()
    assert all(r["outputs"] for r in records if r["status"] == "ok")
    assert summary.counts["failed"] == 1 and not summary.whole
    assert not (dest / ".pcxfilter-archive").exists()


def test_inputs_that_would_write_the_same_output_across_a_folder_between_them(tmp_path, client):
    """The folder a.d comes between a-2.pcx and a.dcx as the folder is walked; the three
    pages of a.dcx would write a-2.png too. Outputs meet only within a folder."""
    folder = tmp_path / "source"
    dcx = (CORPUS / "gen" / "graphicsmagick-dcx3-pub_bw_runs_70x9_pub_c16_mixed_45x21_pub_rgb_mixed_9x33.dcx").read_bytes()
    page = (SAMPLES / "rgb.pcx").read_bytes()
    for name, data in [("a-2.pcx", page), ("a.d/a-2.pcx", page), ("a.dcx", dcx), ("b.pcx", page),
                       ("sub/a.dcx", dcx)]:
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    dest = tmp_path / "dest"
    archive.run(str(folder), str(dest), client=client, task_files=2, quiet=True)
    records = {r["path"]: r for r in _records(dest / "manifest.jsonl")}
    assert sorted(records) == ["a-2.pcx", "a.d/a-2.pcx", "a.dcx", "b.pcx", "sub/a.dcx"]
    assert records["a.dcx"]["status"] == "refused" and records["a.dcx"]["outputs"] == []
    assert records["a.dcx"]["reason"] == "a-2.pcx and a.dcx would both write a-2.png"
    assert all(r["status"] == "ok" for path, r in records.items() if path != "a.dcx")
    assert [o["path"] for o in records["sub/a.dcx"]["outputs"]] == ["sub/a-1.png", "sub/a-2.png", "sub/a-3.png"]


@pytest.mark.parametrize("format, pages", [("pdf", None), ("tiff", "1-2")])
def test_one_document_an_input_as_pcxconvert_writes_it(tmp_path, client, sources, pcxconvert, format, pages):
    folder = tmp_path / "source"
    inputs = _make_archive(folder, sources, len(sources))  # each good, damaged and hostile file once
    out = tmp_path / "pcxconvert-out"
    chosen = ["--pages", pages] if pages else []
    run = subprocess.run([pcxconvert, "-q", "-j", "1", "--format", format, *chosen, "-o", f"{out}/", str(folder)],
                         capture_output=True)
    assert run.returncode == 1, run.stderr  # the damaged and hostile files
    dest = tmp_path / "dest"
    archive.run(str(folder), str(dest), format=format, pages=parse_pages(pages) if pages else None,
                client=client, task_files=20, sync=False, quiet=True)
    records = _records(dest / "manifest.jsonl")
    _check_complete(dest, records, inputs, (out, _tree(out)))
    extension = ".pdf" if format == "pdf" else ".tif"
    for r in records:
        assert [o["path"] for o in r["outputs"]] in ([], [posixpath.splitext(r["path"])[0] + extension]), r
    assert any(r["pages"] > 2 and r["outputs"] for r in records)  # a DCX file's pages in one
    assert {r["status"] for r in records} == {"ok", "damaged", "refused"}

    again = archive.run(str(folder), str(dest), format=format, client=client, quiet=True)
    assert again.converted == 0 and again.skipped == len(inputs)
