import os
from typing import Callable, Iterable, List, Literal, Optional, Sequence, Union

import dask.dataframe
import distributed
import pandas

PathOrPattern = Union[str, os.PathLike]
Inputs = Union[PathOrPattern, Iterable[PathOrPattern]]
Size = Union[int, str]

FORMATS: tuple
STATUS_COLUMNS: List[str]
EXIT_FINE: int
EXIT_FAILED: int
EXIT_USAGE: int

def read_cells(paths: Inputs, *, sheets: Optional[Sequence[Union[str, int]]] = ...,
               columns: Optional[Sequence[str]] = ...,
               errors: Literal["raise", "skip"] = ..., recursive: bool = ...,
               linked_root: Optional[PathOrPattern] = ..., max_memory: Optional[Size] = ...,
               timeout: Optional[float] = ..., split_bytes: int = ...,
               client: Optional[distributed.Client] = ...) -> dask.dataframe.DataFrame: ...

def convert(paths: Inputs, output_dir: PathOrPattern, *, format: str = ...,
            client: Optional[distributed.Client] = ..., processes: bool = ...,
            sheets: Optional[Sequence[Union[str, int]]] = ...,
            linked_root: Optional[PathOrPattern] = ...,
            max_memory: Optional[Size] = ..., timeout: Optional[float] = ...,
            strict: bool = ..., isolate: bool = ..., recursive: bool = ...,
            send_bytes: int = ..., batch_bytes: int = ...,
            progress: Optional[Callable[[int, int, int], object]] = ...) -> pandas.DataFrame: ...

def main(argv: Optional[List[str]] = ...) -> int: ...
