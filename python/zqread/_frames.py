"""pandas frames of sheets; pandas is imported only when a frame is made."""

from . import _zqread


def frame(rows, columns, data):
    """A DataFrame from one list of texts per column."""
    import pandas

    names = [_zqread.column_name(c) for c in columns]
    return pandas.DataFrame(dict(zip(names, data)), index=pandas.Index(rows, dtype="int64"),
                            columns=names)


def read_zqs(source, sheet_name=0, *, hidden=False, on_error="raise", linked_root=None,
             max_memory=None):
    """Read sheets into pandas frames, as ``pandas.read_excel`` does.

    sheet_name
        A 0-based index or a name: that sheet's DataFrame. A list of them: a
        dict of DataFrames keyed by the list's items. None: a dict of every
        sheet's DataFrame, keyed by name.

    The frames are those of ``Sheet.to_pandas`` (hidden, on_error); the
    document options are those of ``zqread.open``.
    """
    from ._document import open as open_document

    with open_document(source, linked_root=linked_root, max_memory=max_memory) as document:
        if sheet_name is None:
            return {sheet.name: sheet.to_pandas(hidden, on_error=on_error)
                    for sheet in document.sheets}
        if isinstance(sheet_name, (list, tuple)):
            return {key: document.sheet(key).to_pandas(hidden, on_error=on_error)
                    for key in sheet_name}
        return document.sheet(sheet_name).to_pandas(hidden, on_error=on_error)
