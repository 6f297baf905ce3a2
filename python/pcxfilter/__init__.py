"""Read PCX, DCX and Ami Pro Snapshot images into numpy arrays.

The package is a host of the pcxfilter library: it loads the library that ships beside it,
drives it through its routine table, and renders pages as every host of the filter does, so
that ``page.to_rgb()`` holds exactly the pixels ``pcxconvert`` writes to PPM (but for an RGBA
page, which it lays over white where the PPM drops the alpha) and ``page.to_rgba()`` those of
its PNG, with their alpha.

    >>> import pcxfilter
    >>> with pcxfilter.open("fax.dcx") as doc:
    ...     for page in doc:
    ...         pixels = page.to_numpy()

``pcxfilter.pillow.register()`` makes Pillow's ``Image.open`` read these files through it.
"""

from __future__ import annotations

import os
import threading
import warnings
from typing import IO, Any, Iterator, List, Optional, Sequence, Tuple, Union, overload

import numpy as np

from . import _binding

__all__ = [
    "open",
    "convert",
    "Document",
    "Page",
    "Error",
    "DamageWarning",
    "PaletteWarning",
    "DEFAULT_MAX_PIXELS",
    "DEFAULT_MAX_INPUT_SIZE",
]

Error = _binding.Error
Error.__module__ = __name__
Error.__doc__ = (
    "A file or page that cannot be read (an OSError). The message is the one line pcxconvert "
    'prints for it: "not a PCX, DCX or Snapshot file", "planes 5: at most 4", ...'
)


class DamageWarning(UserWarning):
    """A page whose file ended early: it is returned as the filter pads it, and the message
    names the row where the data ended (and the colours lost with them)."""


class PaletteWarning(UserWarning):
    """An 8-bit palette page whose file holds no colours, as some writers leave them out: it is
    rendered as grey levels (mode ``"L"``), as pcxconvert writes it."""


#: Pixels a page may hold (and ten times that for the pages of one file); 0 lifts the limit.
DEFAULT_MAX_PIXELS: int = _binding.DEFAULT_MAX_PIXELS
#: Bytes read into memory from an input that cannot seek (a pipe); 0 lifts the limit.
DEFAULT_MAX_INPUT_SIZE: int = _binding.DEFAULT_MAX_INPUT_SIZE

Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, IO[bytes]]

_FILTER_NAME = "libpcxfilter.so.1"
_filter: Optional[_binding.Filter] = None
_filter_lock = threading.Lock()

# Bytes of rows that rows() decodes at once.
_ROWS_AT_ONCE_BYTES = 1 << 20

_MODES = {"one-bit": "1", "palette": "P", "grey": "L", "RGB": "RGB", "RGBA": "RGBA"}


def _library() -> _binding.Filter:
    global _filter
    with _filter_lock:
        if _filter is None:
            _filter = _binding.Filter(os.path.join(os.path.dirname(__file__), _FILTER_NAME))
        return _filter


def _read_stream(stream: IO[bytes], max_input_size: int) -> bytes:
    """The bytes of a file object from where it stands; one that cannot seek (a pipe) is held
    to ``max_input_size`` bytes, as pcxconvert holds standard input."""
    seekable = getattr(stream, "seekable", None)
    if seekable is not None and seekable():
        data = stream.read()
    else:
        chunks = []
        total = 0
        while True:
            chunk = stream.read(1 << 16)
            if not chunk:
                break
            total += len(chunk)
            if max_input_size and total > max_input_size:
                raise Error(_binding.too_large_for_memory(max_input_size))
            chunks.append(chunk)
        data = b"".join(chunks)
    if not isinstance(data, (bytes, bytearray)):
        raise TypeError("the file object must be opened in binary mode")
    return bytes(data)


def open(
    source: Source,
    type: Optional[str] = None,
    *,
    strict: bool = False,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    max_input_size: int = DEFAULT_MAX_INPUT_SIZE,
) -> "Document":
    """Opens a PCX, DCX or Snapshot file and reads the headers of its pages.

    ``source`` is a path, the file's bytes (``bytes``, ``bytearray``, ``memoryview``) or a
    binary file object, read from where it stands. ``type`` is ``"pcx"``, ``"dcx"`` or
    ``"snapshot"``; by default the content decides. With ``strict``, a damaged page raises
    :class:`Error` instead of a :class:`DamageWarning`. ``max_pixels`` and ``max_input_size``
    are pcxconvert's ``--max-pixels`` and ``--max-input-size``.

    Raises :class:`Error` when the file is none of the three or its first header is refused.
    """
    library = _library()
    if isinstance(source, (str, os.PathLike)):
        core = _binding.Document.from_path(
            library, os.fsdecode(source), type, max_pixels, max_input_size
        )
    elif isinstance(source, (bytes, bytearray, memoryview)):
        core = _binding.Document.from_bytes(library, source, type, max_pixels, max_input_size)
    elif hasattr(source, "read"):
        data = _read_stream(source, max_input_size)
        core = _binding.Document.from_bytes(library, data, type, max_pixels, max_input_size)
    else:
        raise TypeError(
            "source must be a path, bytes or a binary file object, not " + repr(source.__class__)
        )
    return Document(core, strict)


Dpi = Union[int, Tuple[int, int]]

_DOCUMENT_FORMATS = {"pdf", "tiff", "tif"}
_FORMATS = {"png", "pbm", "pgm", "ppm", "pnm", "pam"} | _DOCUMENT_FORMATS
_DOCUMENT_EXTENSIONS = {".pdf", ".tif", ".tiff"}


def _is_document(path: str, format: Optional[str]) -> bool:
    """Whether ``path`` is written as a document of pages (PDF, TIFF) rather than an image."""
    if format is not None:
        if format.lower() not in _FORMATS:
            raise ValueError(f"format must be png, pbm, pgm, ppm, pnm, pam, pdf, tiff or tif, not {format}")
        return format.lower() in _DOCUMENT_FORMATS
    return os.path.splitext(path)[1].lower() in _DOCUMENT_EXTENSIONS


def _resolution(dpi: Optional[Dpi]) -> Optional[Tuple[int, int]]:
    """``dpi`` as (horizontal, vertical): one number stands for both, as pcxconvert's --dpi N."""
    if dpi is None:
        return None
    if isinstance(dpi, int):
        return (dpi, dpi)
    horizontal, vertical = dpi
    return (int(horizontal), int(vertical))


def convert(
    source: Source,
    dest: Union[str, "os.PathLike[str]"],
    format: Optional[str] = None,
    *,
    pages: Optional[Sequence[int]] = None,
    type: Optional[str] = None,
    strict: bool = False,
    dpi: Optional[Dpi] = None,
    png_level: Optional[int] = None,
    threads: int = 1,
    sync: bool = True,
    max_pixels: int = DEFAULT_MAX_PIXELS,
    max_input_size: int = DEFAULT_MAX_INPUT_SIZE,
) -> List[str]:
    """Writes the pages of ``source`` as pcxconvert writes them, and answers the paths written.

    ``format`` is ``"png"``, ``"pbm"``, ``"pgm"``, ``"ppm"``, ``"pnm"``, ``"pam"`` (one image a
    file), ``"pdf"`` or ``"tiff"`` (a document of pages); by default the extension of ``dest``
    decides (``.tif`` and ``.tiff`` are TIFF). A document holds every chosen page, in order, in
    the one file ``dest``; an image format needs a printf number for the page in ``dest``, from
    1 (``"page-%03d.png"``), when there are several pages. A ``dest`` with a number gives one
    file a page in either kind of format.

    ``pages`` chooses pages by number, from 1, in the order given. ``dpi`` (``200`` or
    ``(204, 196)``) is the resolution recorded for every page, pcxconvert's ``--dpi``; by
    default each page's header gives it when both its numbers lie between 50 and 2400, and
    72 is taken otherwise. A PDF page's printed size follows from it. ``png_level`` is the
    Deflate level of PNG pages and of a document's Deflate-coded pages, 0 (stored) to 9
    (smallest); by default pcxconvert's, 1 for PNG and 6 for documents. ``threads`` are the
    threads that compress bands of one page.

    Each file is written under a temporary name and renamed when complete, a document once its
    last page is; with ``sync`` (pcxconvert's default too) its data reach the disk first. A
    damaged page is written as delivered and reported by a :class:`DamageWarning` (with
    ``strict``, an :class:`Error` once the file is written). The other options are those of
    :func:`open`.
    """
    written = []
    resolution = _resolution(dpi)
    with open(source, type, strict=strict, max_pixels=max_pixels, max_input_size=max_input_size) as document:
        numbers = list(range(1, len(document) + 1)) if pages is None else list(pages)
        for number in numbers:
            if not 1 <= number <= len(document):
                raise IndexError(f"page {number}: the file has {len(document)} page(s)")
        pattern = os.fspath(dest)
        if "%" not in pattern and _is_document(pattern, format):
            chosen = [document[number - 1] for number in numbers]
            core = document._live()
            damage = core.write_document(
                [page.index for page in chosen], pattern, format, png_level, threads, sync, resolution
            )
            for page, found in zip(chosen, damage):
                page._report(found, stacklevel=3)
            return [pattern]
        if "%" not in pattern and len(numbers) > 1:
            raise Error(
                "it has several pages: put %d in the output path, choose one with pages, "
                "or write a document (pdf, tiff)"
            )
        for number in numbers:
            path = pattern % number if "%" in pattern else pattern
            document[number - 1].save(
                path, format, dpi=dpi, png_level=png_level, threads=threads, sync=sync
            )
            written.append(path)
    return written


class Document(Sequence["Page"]):
    """An open file: a sequence of its pages (one for PCX and Snapshot files), and a context
    manager that closes it."""

    def __init__(self, core: _binding.Document, strict: bool) -> None:
        self._core: Optional[_binding.Document] = core
        self._strict = strict
        self._type = core.type
        self._type_name = core.type_name
        self._pages: List[Optional[Page]] = [None] * core.page_count

    @property
    def type(self) -> str:
        """``"pcx"``, ``"dcx"`` or ``"snapshot"``."""
        return self._type

    @property
    def type_name(self) -> str:
        """The type as the filter names it: ``"PCX"``, ``"DCX"``, ``"Ami Pro Snapshot"``."""
        return self._type_name

    @property
    def closed(self) -> bool:
        return self._core is None

    def close(self) -> None:
        """Gives the file back; its pages can no longer be decoded."""
        self._core = None

    def __enter__(self) -> "Document":
        return self

    def __exit__(self, *exc: Any) -> None:
        self.close()

    def __len__(self) -> int:
        return len(self._pages)

    @overload
    def __getitem__(self, index: int) -> "Page":
        ...

    @overload
    def __getitem__(self, index: slice) -> Sequence["Page"]:
        ...

    def __getitem__(self, index: Union[int, slice]) -> Union["Page", Sequence["Page"]]:
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(len(self)))]
        count = len(self._pages)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError("page index out of range")
        page = self._pages[index]
        if page is None:
            description = self._live().page(index)
            if not description["described"]:
                raise Error(description["refusal"])
            page = Page(self, index, description)
            self._pages[index] = page
        return page

    def __iter__(self) -> Iterator["Page"]:
        for index in range(len(self)):
            yield self[index]

    def __repr__(self) -> str:
        state = "closed" if self.closed else f"{len(self)} page(s)"
        return f"<pcxfilter.Document {self._type_name}, {state}>"

    def _live(self) -> _binding.Document:
        if self._core is None:
            raise ValueError("the document is closed")
        return self._core


class Page:
    """One page: its size, mode and palette from its header, its pixels on request."""

    def __init__(self, document: Document, index: int, description: dict) -> None:
        self._document = document
        self._index = index
        self._description = description
        self._decoded: Optional[_binding.RowCursor] = None  # a reading that reached the end
        kind = description["kind"]
        self._mode: Optional[str] = _MODES.get(kind) if description["renderable"] else None
        palette = description["palette"]
        self._palette: Optional[np.ndarray] = (
            None if palette is None else np.frombuffer(palette, np.uint8).reshape(-1, 3).copy()
        )
        if self._palette is not None:
            self._palette.setflags(write=False)

    @property
    def index(self) -> int:
        """The page's place in its file, from 0."""
        return self._index

    @property
    def width(self) -> int:
        return self._description["width"]

    @property
    def height(self) -> int:
        return self._description["height"]

    @property
    def mode(self) -> Optional[str]:
        """Pillow's name for the delivered pixels: ``"1"``, ``"L"``, ``"P"``, ``"RGB"`` or
        ``"RGBA"`` (an 8-bit page of four planes); None for a page that cannot be rendered."""
        return self._mode

    @property
    def bits_per_pixel(self) -> int:
        """The delivered depth: 1, 4, 8, 24, or 32 with alpha."""
        return self._description["bits_per_pixel"]

    @property
    def palette(self) -> Optional[np.ndarray]:
        """The colours of a palette page, an ``(N, 3)`` uint8 array; None otherwise."""
        return self._palette

    @property
    def dpi(self) -> Optional[Tuple[int, int]]:
        """The resolution the header gives; None for a Snapshot, which has none."""
        return self._description["resolution"]

    @property
    def info(self) -> dict:
        """The fields ``pcxconvert --json --verbose`` lists for the page; ``data`` and
        ``dataEndRow`` tell what decoding found once the page has been decoded."""
        return self._document._live().info(self._index, self._decoded)

    @property
    def damage(self) -> Optional[str]:
        """Why the page is not whole ("page 1: the data end at row 7 of 20"), or None. The
        rows are decoded to find out if they have not been yet."""
        if self._decoded is None:
            for _ in self._row_blocks("values", report=False):
                pass
        assert self._decoded is not None
        return self._document._live().damage(self._decoded)

    def to_numpy(self) -> np.ndarray:
        """The delivered pixels: ``(H, W)`` bool for one bit, ``(H, W)`` uint8 of palette
        indices or grey levels (4 bits unpacked, one a byte), ``(H, W, 3)`` uint8 for RGB and
        ``(H, W, 4)`` for RGBA."""
        return self._whole("values")

    def to_rgb(self) -> np.ndarray:
        """``(H, W, 3)`` uint8, rendered as pcxconvert renders the page: one bit black and
        white, palette colours (black past the palette), grey levels, RGB as it is. An RGBA
        page is laid over white, as a viewer shows it on a white page: each channel ``c`` of
        alpha ``a`` becomes ``(c * a + 255 * (255 - a) + 127) // 255``, so that opaque pixels
        keep their colour and transparent ones are white (pcxconvert's PPM, which drops the
        alpha, keeps the colour alone: ``to_rgba()[..., :3]``)."""
        return self._whole("rgb")

    def to_rgba(self) -> np.ndarray:
        """``(H, W, 4)`` uint8 for every page: the colours of ``to_rgb()`` (before any
        compositing) and the alpha, which is the page's own for an RGBA page and 255 (opaque)
        for every other one. For an RGBA page it equals ``to_numpy()``."""
        return self._whole("rgba")

    def save(
        self,
        path: Union[str, "os.PathLike[str]"],
        format: Optional[str] = None,
        *,
        dpi: Optional[Dpi] = None,
        png_level: Optional[int] = None,
        threads: int = 1,
        sync: bool = True,
    ) -> None:
        """Writes the page to ``path`` as pcxconvert writes it: PNG (``png_level`` 0 to 9,
        by default 1; bands compressed on ``threads`` threads), netpbm (``"pbm"``, ``"pgm"``, ``"ppm"``,
        ``"pnm"``, ``"pam"``), or a document of this one page (``"pdf"``, ``"tiff"``, Deflate
        level 7 by default); by default the extension chooses. ``dpi`` is the resolution recorded, as in
        :func:`convert`. The file appears only once the page is complete, and with ``sync`` once
        its data have reached the disk."""
        core = self._document._live()
        damage = core.write(
            self._index, os.fspath(path), format, png_level, threads, sync, _resolution(dpi)
        )
        self._report(damage, stacklevel=3)

    def __array__(self, dtype: Any = None, copy: Any = None) -> np.ndarray:
        pixels = self.to_numpy()
        return pixels if dtype is None else pixels.astype(dtype, copy=False)

    def rows(self, rgb: bool = False, rgba: bool = False) -> Iterator[np.ndarray]:
        """The rows one by one, as ``to_numpy()`` (with ``rgb``, ``to_rgb()``; with ``rgba``,
        ``to_rgba()``) holds them, for pages too large to hold at once: they are decoded about
        a megabyte at a time, and each is a view of its block."""
        if rgb and rgba:
            raise ValueError("rows() gives rgb or rgba rows, not both")
        form = "rgb" if rgb else "rgba" if rgba else "values"
        for block in self._row_blocks(form, report=True):
            yield from block

    def __repr__(self) -> str:
        return (
            f"<pcxfilter.Page {self._index + 1} of {self._document.type_name}: "
            f"{self.width} x {self.height}, {self.bits_per_pixel} bits, mode {self._mode}>"
        )

    def _pillow_pixels(self) -> np.ndarray:
        # The page in the layout of Pillow's image memory for its mode (pcxfilter.pillow).
        return self._whole("pillow")

    def _whole(self, form: str) -> np.ndarray:
        core = self._document._live()
        cursor = core.start_rows(self._index)
        pixels = core.read_rows(cursor, form, self.height)
        self._finished(core, cursor, report=True)
        return pixels

    def _row_blocks(self, form: str, report: bool) -> Iterator[np.ndarray]:
        core = self._document._live()
        cursor = core.start_rows(self._index)
        delivered = {"RGB": 3, "RGBA": 4}.get(self._mode or "", 1)
        per_pixel = {"rgb": 3, "rgba": 4}.get(form, delivered)
        row_bytes = max(1, self.width * per_pixel)
        at_once = max(1, _ROWS_AT_ONCE_BYTES // row_bytes)
        while cursor.rows_done < self.height:
            yield core.read_rows(cursor, form, at_once)
        self._finished(core, cursor, report)

    def _finished(self, core: _binding.Document, cursor: _binding.RowCursor, report: bool) -> None:
        self._decoded = cursor
        if report:
            self._report(core.damage(cursor), stacklevel=5)

    def _report(self, damage: Optional[str], stacklevel: int) -> None:
        if damage is None:
            if self._description["no_palette"]:
                warnings.warn(PaletteWarning(self._description["no_palette"]), stacklevel=stacklevel)
            return
        if self._document._strict:
            raise Error(damage)
        warnings.warn(DamageWarning(damage), stacklevel=stacklevel)
