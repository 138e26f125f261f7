import os
from typing import IO, Iterator, List, Literal, Optional, Sequence, Tuple, Union, overload

import pandas

Source = Union[str, os.PathLike, bytes, bytearray, memoryview, IO[bytes]]
OnError = Literal["raise", "warn", "skip"]
SheetKey = Union[str, int]

__version__: str

def open(source: Source, *, linked_root: Optional[Union[str, os.PathLike]] = ...,
         max_memory: Optional[int] = ...) -> Document: ...

@overload
def read_zqs(source: Source, sheet_name: SheetKey = ..., *, hidden: bool = ...,
             on_error: OnError = ..., linked_root: Optional[Union[str, os.PathLike]] = ...,
             max_memory: Optional[int] = ...) -> pandas.DataFrame: ...
@overload
def read_zqs(source: Source, sheet_name: Union[None, Sequence[SheetKey]], *,
             hidden: bool = ..., on_error: OnError = ...,
             linked_root: Optional[Union[str, os.PathLike]] = ...,
             max_memory: Optional[int] = ...) -> dict: ...

SNIFF_BYTES: int

class Sniff:
    verdict: Literal["document", "too-short", "not-this-format", "unknown-version"]
    version: str
    version_code: int
    encoding: str
    def __bool__(self) -> bool: ...

def sniff(source: Union[str, os.PathLike, bytes, bytearray, memoryview]) -> Sniff: ...

class Document:
    @property
    def name(self) -> str: ...
    @property
    def sheet_names(self) -> List[str]: ...
    @property
    def sheets(self) -> List[Sheet]: ...
    @property
    def complete(self) -> bool: ...
    @property
    def closed(self) -> bool: ...
    def sheet(self, key: SheetKey) -> Sheet: ...
    def close(self) -> None: ...
    def __enter__(self) -> Document: ...
    def __exit__(self, *exc: object) -> bool: ...
    def __iter__(self) -> Iterator[Sheet]: ...
    def __len__(self) -> int: ...

Record = Union[SheetHeader, SheetOption, Extent, GraphicObject, Cell]

class Sheet:
    name: str
    number: int
    @property
    def document(self) -> Document: ...
    def records(self, *, batch_size: int = ...) -> RecordIterator: ...
    def cells(self, *, batch_size: int = ...) -> Iterator[Cell]: ...
    def to_python(self, hidden: bool = ..., *, on_error: OnError = ...) -> List[List[str]]: ...
    def to_pandas(self, hidden: bool = ..., *, on_error: OnError = ...) -> pandas.DataFrame: ...

class RecordIterator(Iterator[Record]):
    def __iter__(self) -> RecordIterator: ...
    def __next__(self) -> Record: ...
    def close(self) -> None: ...
    @property
    def open(self) -> bool: ...

class Font:
    face: str
    size: int
    bold: bool
    italic: bool
    underline: bool
    family_flags: int

class Border:
    style: int
    name: str
    colour: str

class Borders:
    left: Border
    top: Border
    right: Border
    bottom: Border

class Shading:
    pattern: int
    percent: int
    foreground: str
    background: str

class Anchor:
    column: int
    row: int
    x: int
    y: int
    address: str

class Link:
    path: str
    outcome: Literal["opened", "refused", "unreadable"]
    reason: str

class SheetHeader:
    record_kind: Literal["header"]
    sheet_type: int
    last_row: int
    last_column: int
    sheet_flag1: int
    sheet_flag2: int
    sheet_flag3: int
    default_column_width: int
    default_font_size: int
    page_settings: Tuple[int, int, int, int, int]
    default_font_flag: int
    default_font: Font
    default_shading_id: int

class SheetOption:
    record_kind: Literal["option"]
    option_value: int

class Extent:
    record_kind: Literal["rows", "columns"]
    first: int
    last: int
    extent: int
    hidden: bool

class GraphicObject:
    record_kind: Literal["object"]
    object_type: int
    anchors: Tuple[Anchor, Anchor]
    has_frame: bool
    frame: Tuple[Border, Border, Border, Border]
    has_descriptor: bool
    line_style: int
    line_colour: str
    kind: Literal["embedded", "linked", "unknown", "none"]
    data_size: int
    data: Optional[bytes]
    complete: bool
    size_text: str
    link: Optional[Link]

class Cell:
    record_kind: Literal["cell"]
    row: int
    column: int
    address: str
    text: Optional[str]
    font: Optional[Font]
    text_colour: str
    back_colour: str
    horizontal: Literal["general", "left", "right", "centre", "justify"]
    vertical: Literal["bottom", "middle", "top"]
    wrap: bool
    borders: Optional[Borders]
    shading_id: int
    shading: Optional[Shading]
    format_only: bool
    cell_flags: int
    text_refused: bool

class Error(Exception):
    kind: str
    message: str
    def __init__(self, message: str) -> None: ...

class NotThisFormatError(Error): ...
class DamagedError(Error): ...
class BadCellAddressError(DamagedError): ...
class NoSheetsError(Error): ...
class OutOfMemoryError(Error): ...
class NoSuchSheetError(Error, LookupError): ...
class SheetBusyError(Error): ...
class UnreadableError(Error, OSError): ...
class ReadWarning(UserWarning): ...
