import datetime
import os
from typing import IO, Any, Iterator, List, Literal, Optional, Sequence, Tuple, Union, overload

import pandas

Source = Union[str, os.PathLike, bytes, bytearray, memoryview, IO[bytes]]
OnError = Literal["raise", "warn", "skip"]
SheetKey = Union[str, int]

__version__: str

DEFAULT_MAX_MEMORY: int
Values = Literal["typed", "text"]
Value = Union[float, datetime.date, datetime.time, datetime.datetime, bool, str, None]

class IsolatedSheet:
    index: int
    name: str
    def records(self) -> Iterator[dict]: ...
    def cells(self) -> Iterator[dict]: ...

class IsolatedDocument:
    name: str
    complete: bool
    errors: List[str]
    @property
    def sheet_names(self) -> List[str]: ...
    @property
    def sheets(self) -> List[IsolatedSheet]: ...
    def sheet(self, key: SheetKey) -> IsolatedSheet: ...

@overload
def open(source: Source, *, linked_root: Optional[Union[str, os.PathLike]] = ...,
         max_memory: Optional[int] = ..., timeout: Optional[float] = ...,
         threads: int = ..., isolate: Literal[False] = ...) -> Document: ...
@overload
def open(source: Source, *, linked_root: Optional[Union[str, os.PathLike]] = ...,
         max_memory: Optional[int] = ..., timeout: Optional[float] = ...,
         threads: int = ..., isolate: Literal[True]) -> IsolatedDocument: ...

# read_zqs takes read_excel's reading arguments (header, names, index_col,
# usecols, dtype, converters, true_values, false_values, skiprows, nrows,
# na_values, keep_default_na, na_filter, parse_dates, thousands, decimal,
# comment, skipfooter) as keywords, with pandas' types for them.
@overload
def read_zqs(source: Union[Source, Document], sheet_name: SheetKey = ..., *,
             values: Values = ..., hidden: bool = ..., skip_empty_area: bool = ...,
             on_error: OnError = ..., linked_root: Optional[Union[str, os.PathLike]] = ...,
             max_memory: Optional[int] = ..., timeout: Optional[float] = ...,
             threads: Optional[int] = ...,
             **read_excel_arguments: Any) -> pandas.DataFrame: ...
@overload
def read_zqs(source: Union[Source, Document], sheet_name: Union[None, Sequence[SheetKey]], *,
             values: Values = ..., hidden: bool = ..., skip_empty_area: bool = ...,
             on_error: OnError = ..., linked_root: Optional[Union[str, os.PathLike]] = ...,
             max_memory: Optional[int] = ..., timeout: Optional[float] = ...,
             threads: Optional[int] = ...,
             **read_excel_arguments: Any) -> dict: ...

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
    def info(self) -> dict: ...
    def describe(self, read_sheets: bool = ..., *, text: bool = ...) -> Union[dict, str]: ...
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
    def __getitem__(self, key: SheetKey) -> Sheet: ...
    def __contains__(self, name: object) -> bool: ...
    def close(self) -> None: ...
    def __enter__(self) -> Document: ...
    def __exit__(self, *exc: object) -> bool: ...
    def __iter__(self) -> Iterator[Sheet]: ...
    def __len__(self) -> int: ...

Record = Union[SheetHeader, SheetOption, Extent, GraphicObject, Cell]

class Sheet:
    index: int
    name: str
    number: int
    @property
    def document(self) -> Document: ...
    @property
    def dimensions(self) -> str: ...
    @property
    def hidden_rows(self) -> List[Tuple[int, int]]: ...
    @property
    def hidden_columns(self) -> List[Tuple[str, str]]: ...
    def records(self, *, batch_size: int = ..., on_error: OnError = ...) -> RecordIterator: ...
    def cells(self, *, batch_size: int = ..., on_error: OnError = ...) -> Iterator[Cell]: ...
    def iter_rows(self, min_row: Optional[int] = ..., max_row: Optional[int] = ...,
                  min_col: Optional[int] = ..., max_col: Optional[int] = ...,
                  values_only: bool = ..., *, on_error: OnError = ...) -> RowStream: ...
    def to_python(self, hidden: bool = ..., *, skip_empty_area: bool = ..., values: Values = ...,
                  on_error: OnError = ...) -> List[List[str]]: ...
    def to_pandas(self, hidden: bool = ..., *, skip_empty_area: bool = ..., values: Values = ...,
                  on_error: OnError = ...) -> pandas.DataFrame: ...

class RowStream(Iterator[tuple]):
    def __iter__(self) -> RowStream: ...
    def __next__(self) -> tuple: ...
    def close(self) -> None: ...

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
    value: Value
    value_type: Literal["empty", "number", "date", "time", "datetime", "boolean", "text"]
    number_format: str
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
    reason: str
    document: Optional[str]
    def __init__(self, message: str, document: Optional[str] = ...) -> None: ...

class UnreadableError(Error, OSError): ...
class NotThisFormatError(Error): ...
class NoSheetsError(Error): ...
class DamagedError(Error): ...
class OutOfMemoryError(Error): ...
class BadCellAddressError(DamagedError): ...
class NoSuchSheetError(Error, LookupError): ...
class SheetBusyError(Error): ...
class NoLibraryError(Error, ImportError): ...
class TimedOutError(Error, TimeoutError): ...
class CrashedError(Error): ...
class ReadWarning(UserWarning): ...
