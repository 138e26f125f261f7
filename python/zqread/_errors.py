"""The exceptions of zqread: one base class, one class per kind of failure."""


class Error(Exception):
    """Base of every error zqread raises about a document.

    ``str(error)`` is the message the zqdump tool prints for the same
    failure; ``error.kind`` is its short stable name ("damaged", ...).
    """

    kind = "error"

    def __init__(self, message):
        super().__init__(message)
        self.message = message


class NotThisFormatError(Error):
    """The data is not a document of this format, or of a version not known."""

    kind = "not-this-format"


class DamagedError(Error):
    """The document's tables contradict themselves, or it is cut short."""

    kind = "damaged"


class BadCellAddressError(DamagedError):
    """A cell line addresses a cell outside the sheet's grid."""

    kind = "bad-cell-address"


class NoSheetsError(Error):
    """The document holds no sheet."""

    kind = "no-sheets"


class OutOfMemoryError(Error):
    """Reading needed more memory than max_memory allows, or than there is."""

    kind = "out-of-memory"


class NoSuchSheetError(Error, LookupError):
    """No sheet has that name or index."""

    kind = "no-such-sheet"


class SheetBusyError(Error):
    """Another sheet of the document is being read (one at a time per document)."""

    kind = "sheet-busy"


class UnreadableError(Error, OSError):
    """The file cannot be opened or read."""

    kind = "unreadable"

    def __init__(self, message):
        OSError.__init__(self, message)
        self.message = message


class ReadWarning(UserWarning):
    """An error met while reading a sheet with on_error="warn"."""


BY_KIND = {
    cls.kind: cls
    for cls in (
        NotThisFormatError,
        DamagedError,
        BadCellAddressError,
        NoSheetsError,
        OutOfMemoryError,
        NoSuchSheetError,
        SheetBusyError,
        UnreadableError,
    )
}
