"""The extension module under pcxfilter: documents, pages and rows as numpy arrays."""

from typing import Any, Dict, List, Literal, Optional, Tuple, Union

import numpy as np

DEFAULT_MAX_PIXELS: int
DEFAULT_MAX_INPUT_SIZE: int

class Error(OSError): ...

class Filter:
    def __init__(self, path: str) -> None: ...
    @property
    def path(self) -> str: ...

class RowCursor:
    @property
    def page(self) -> int: ...
    @property
    def rows_done(self) -> int: ...

class Document:
    @staticmethod
    def from_path(
        filter: Filter, path: str, type: Optional[str], max_pixels: int, max_input_size: int
    ) -> "Document": ...
    @staticmethod
    def from_bytes(
        filter: Filter,
        data: Union[bytes, bytearray, memoryview],
        type: Optional[str],
        max_pixels: int,
        max_input_size: int,
    ) -> "Document": ...
    @property
    def type(self) -> str: ...
    @property
    def type_name(self) -> str: ...
    @property
    def file_size(self) -> int: ...
    @property
    def page_count(self) -> int: ...
    def page(self, index: int) -> Dict[str, Any]: ...
    def info(self, index: int, cursor: Optional[RowCursor] = None) -> Dict[str, Any]: ...
    def start_rows(self, index: int) -> RowCursor: ...
    # "values" as delivered; "rgb" rendered, RGBA laid over white; "rgba" rendered, alpha 255
    # where the page has none; "pillow" in Pillow's image memory for the page's mode.
    def read_rows(
        self, cursor: RowCursor, form: Literal["values", "rgb", "rgba", "pillow"], max_rows: int
    ) -> np.ndarray: ...
    def damage(self, cursor: RowCursor) -> Optional[str]: ...
    def write(
        self,
        index: int,
        path: str,
        format: Optional[str],
        png_level: Optional[int],
        threads: int,
        sync: bool,
        dpi: Optional[Tuple[int, int]],
    ) -> Optional[str]: ...
    # The page as an image file in memory (not a document format): its bytes and its damage.
    def encode(
        self,
        index: int,
        format: str,
        png_level: Optional[int],
        threads: int,
        dpi: Optional[Tuple[int, int]],
    ) -> Tuple[bytes, Optional[str]]: ...
    def write_document(
        self,
        indices: List[int],
        path: str,
        format: Optional[str],
        png_level: Optional[int],
        threads: int,
        sync: bool,
        dpi: Optional[Tuple[int, int]],
    ) -> List[Optional[str]]: ...

FILE_TYPE_PROBE_SIZE: int

def file_type(head: bytes) -> Optional[str]: ...
def too_large_for_memory(limit: int) -> str: ...
