"""A Pillow plugin that reads PCX, DCX and Ami Pro Snapshot files through pcxfilter.

After :func:`register`, ``Image.open`` reads these files through the package, ahead of Pillow's
own PCX and DCX readers (Pillow's writers stay as they are, so ``save`` still writes PCX). The
images follow Pillow's conventions: the modes Pillow's own reader chooses, ``format``,
``info["dpi"]``, DCX pages through ``n_frames``, ``seek`` and ``tell``, decoding at ``load()``.
A page of 4 planes of 8 bits (red, green, blue, alpha) is an ``"RGBA"`` image with its alpha.

    >>> import pcxfilter.pillow
    >>> from PIL import Image
    >>> pcxfilter.pillow.register()
    >>> with Image.open("fax.dcx") as im:
    ...     im.seek(1); im.load()
"""

from __future__ import annotations

from typing import Any, List, Optional, Tuple

import numpy as np
from PIL import Image, ImageFile, ImagePalette

import pcxfilter

__all__ = ["register", "PcxImageFile", "DcxImageFile", "SnapshotImageFile"]

_PCX_IDENTIFIER = 10
_DCX_SIGNATURE = (987654321).to_bytes(4, "little")
_SNAPSHOT_SIGNATURE = b"SS"

_GREY_RAMP = np.repeat(np.arange(256, dtype=np.uint8), 3).reshape(256, 3)


def _set_mode(image: Image.Image, mode: str) -> None:
    # Pillow 10.1 and later keep the mode in _mode behind a read-only property.
    if isinstance(getattr(type(image), "mode", None), property):
        image._mode = mode
    else:
        image.mode = mode


def _pillow_form(page: pcxfilter.Page) -> Tuple[str, Optional[bytes]]:
    """The mode Pillow's own reader gives the page, and the palette of a "P" image."""
    mode = page.mode
    if mode == "P":
        palette = page.palette
        assert palette is not None
        # An 8-bit page whose colours are the grey ramp is a grey image, as Pillow reads it.
        if page.bits_per_pixel == 8 and palette.shape == (256, 3) and np.array_equal(palette, _GREY_RAMP):
            return "L", None
        # Indices past the palette render black, as every host renders them.
        entries = 1 << page.bits_per_pixel
        padded = np.zeros((entries, 3), np.uint8)
        padded[: min(entries, len(palette))] = palette[:entries]
        return "P", padded.tobytes()
    if mode is None:
        raise pcxfilter.Error(f"page {page.index + 1}: this page cannot be rendered")
    return mode, None


def _image_memory(mode: str, size: Tuple[int, int], pixels: np.ndarray) -> Any:
    """Pillow's image memory over the rows decoded for it, without a copy: the rows are laid
    out as Pillow keeps them (one byte a pixel, four for RGB), which is how Image.frombuffer
    shares a buffer. Where this Pillow cannot share it, the rows are copied in."""
    stride = pixels.strides[0]
    try:
        return Image.core.map_buffer(pixels, size, "raw", 0, (mode, stride, 1))
    except (AttributeError, TypeError, ValueError):
        rawmode = {"1": "1;8", "RGB": "RGBX"}.get(mode, mode)
        return Image.frombytes(mode, size, pixels.tobytes(), "raw", rawmode, stride, 1).im


class _PcxfilterImageFile(ImageFile.ImageFile):
    _type = "pcx"
    _close_exclusive_fp_after_loading = False

    def _open(self) -> None:
        # Opened by path (Pillow then names it), the filter reads the file where it lies; a file
        # object is read whole.
        source: Any = self.filename if isinstance(self.filename, (str, bytes)) and self.filename else self.fp
        self._pcx_document = pcxfilter.open(source, self._type)
        self._pcx_frame = -1
        self._pcx_pending = False
        self.n_frames = len(self._pcx_document)
        self.is_animated = self.n_frames > 1
        self._pcx_show(0)

    def _pcx_show(self, frame: int) -> None:
        page = self._pcx_document[frame]
        mode, palette = _pillow_form(page)
        self._pcx_frame = frame
        self._pcx_page = page
        _set_mode(self, mode)
        self._size = (page.width, page.height)
        self.palette = ImagePalette.raw("RGB", palette) if palette is not None else None
        if page.dpi is not None:
            self.info["dpi"] = page.dpi
        self.tile = []
        self._pcx_pending = True

    def seek(self, frame: int) -> None:
        if not self._seek_check(frame):
            return
        self._pcx_show(frame)
        self.im = None
        if hasattr(self, "pyaccess"):
            self.pyaccess = None

    def tell(self) -> int:
        return self._pcx_frame

    def load(self) -> Any:
        if self._pcx_pending:
            self.im = _image_memory(self.mode, self.size, self._pcx_page._pillow_pixels())
            # As Image.frombuffer leaves it: the pixels are shared until the image is changed.
            self.readonly = 1
            self._pcx_pending = False
            if self.n_frames == 1:
                # Every pixel is held: the file is no longer needed, as Pillow's own readers
                # close it once loaded.
                self._pcx_document.close()
                if self._exclusive_fp and self.fp is not None:
                    self.fp.close()
                    self.fp = None
        return ImageFile.ImageFile.load(self)


class PcxImageFile(_PcxfilterImageFile):
    format = "PCX"
    format_description = "Paintbrush"
    _type = "pcx"


class DcxImageFile(_PcxfilterImageFile):
    format = "DCX"
    format_description = "Intel DCX"
    _type = "dcx"


class SnapshotImageFile(_PcxfilterImageFile):
    format = "SNAPSHOT"
    format_description = "Ami Pro Snapshot"
    _type = "snapshot"


def _accept_pcx(prefix: bytes) -> bool:
    return len(prefix) >= 1 and prefix[0] == _PCX_IDENTIFIER


def _accept_dcx(prefix: bytes) -> bool:
    return prefix[:4] == _DCX_SIGNATURE


def _accept_snapshot(prefix: bytes) -> bool:
    return prefix[:2] == _SNAPSHOT_SIGNATURE


_PLUGINS: List[Tuple[type, Any]] = [
    (DcxImageFile, _accept_dcx),
    (PcxImageFile, _accept_pcx),
    (SnapshotImageFile, _accept_snapshot),
]


def register() -> None:
    """Makes ``Image.open`` read PCX, DCX and Snapshot files through pcxfilter."""
    # Pillow's own plugins first, so that its later initialisation does not put its readers
    # back in place of these.
    Image.init()
    for plugin, accept in reversed(_PLUGINS):
        Image.register_open(plugin.format, plugin, accept)
        # Tried before every other reader.
        Image.ID.remove(plugin.format)
        Image.ID.insert(0, plugin.format)
    Image.register_mime(DcxImageFile.format, "image/x-dcx")
    Image.register_mime(SnapshotImageFile.format, "image/x-ami-pro-snapshot")
