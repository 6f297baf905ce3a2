"""What the client tells while a run goes: a bar on a terminal, a summary at the end."""

from __future__ import annotations

import sys
import time
from dataclasses import dataclass, field
from typing import Dict, IO, Optional


@dataclass
class Summary:
    """What a run did. ``previous`` counts the statuses of the inputs it skipped."""

    counts: Dict[str, int] = field(default_factory=lambda: dict.fromkeys(("ok", "damaged", "refused", "failed"), 0))
    pages: int = 0
    skipped: int = 0
    previous: Dict[str, int] = field(default_factory=dict)
    not_images: int = 0
    bytes_in: int = 0
    bytes_out: int = 0
    seconds: float = 0.0
    dashboard: Optional[str] = None

    @property
    def converted(self) -> int:
        return sum(self.counts.values())

    @property
    def whole(self) -> bool:
        """Whether every input of the archive, this run's and the skipped ones, is whole."""
        faults = ("damaged", "refused", "failed")
        return not any(self.counts[s] for s in faults) and not any(self.previous.get(s) for s in faults)

    def add(self, entry: dict) -> None:
        self.counts[entry["status"]] += 1
        self.pages += len(entry["outputs"])
        self.bytes_in += entry["bytes"]
        self.bytes_out += sum(output["bytes"] for output in entry["outputs"])

    def text(self) -> str:
        if self.converted == 0:
            line = f"nothing to convert: all {self.skipped} inputs are in the manifest" if self.skipped else "no inputs"
        else:
            c = self.counts
            line = (
                f"converted {c['ok']}, damaged {c['damaged']}, refused {c['refused']}, failed {c['failed']}"
                f" ({self.pages} pages); skipped {self.skipped} already in the manifest"
            )
        if self.not_images:
            others = "1 other file is" if self.not_images == 1 else f"{self.not_images} other files are"
            line += f"; {others} not PCX, DCX or Snapshot"
        mb = 1e6
        return (
            f"{line}\n{self.bytes_in / mb:.1f} MB in, {self.bytes_out / mb:.1f} MB out"
            f" in {self.seconds:.1f} s"
        )


class Bar:
    """Files and pages done, failed, rate and time left, on one line of a terminal. The inputs
    are counted as they are found: until the walk ends, the total is what it has found so far
    (shown with a "+") and the time left is at least that."""

    def __init__(self, stream: IO[str] = sys.stderr, shown: Optional[bool] = None) -> None:
        self._total = 0
        self._complete = False
        self._stream = stream
        self._shown = stream.isatty() if shown is None else shown
        self._start = time.monotonic()
        self._last = 0.0
        self._done = 0

    def found(self, count: int) -> None:
        self._total += count

    def found_all(self) -> None:
        self._complete = True

    def update(self, done: int, summary: Summary) -> None:
        self._done = done
        now = time.monotonic()
        if not self._shown or now - self._last < 0.2:
            return
        self._last = now
        elapsed = now - self._start
        rate = done / elapsed if elapsed > 0 else 0.0
        left = max(0, self._total - done) / rate if rate > 0 else 0.0
        more = "" if self._complete else "+"
        self._stream.write(
            f"\r{done}/{self._total}{more} files, {summary.pages} pages, {summary.counts['failed']} failed,"
            f" {rate:.0f} files/s, {int(left) // 60}:{int(left) % 60:02d}{more} left \x1b[K"
        )
        self._stream.flush()

    def message(self, line: str) -> None:
        if self._shown:
            self._stream.write("\r\x1b[K")
        self._stream.write(line + "\n")
        self._stream.flush()

    def close(self) -> None:
        if self._shown:
            self._stream.write("\r\x1b[K")
            self._stream.flush()
