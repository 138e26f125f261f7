// zqread for JavaScript: documents opened from bytes and read through the
// WebAssembly build of the reader, its host layer and zqdump's writers.
//
// This file is the body of both entry points (index.cjs, index.mjs; see
// build.mjs): it defines makeZqread(createModule, loadWasm), which the entry
// point calls with the module's factory and a way to get the module's bytes.
/* eslint-disable no-unused-vars */

function makeZqread(createModule, loadWasm) {
    "use strict";

    // ---- Errors ---------------------------------------------------------

    // Every error about a document: message is the sentence zqdump prints for
    // the same failure (without the document's name), kind its short name.
    class ZqreadError extends Error {
        constructor(message, details = {}) {
            super(message);
            this.name = new.target.name;
            this.kind = details.kind || new.target.kind || "error";
            this.errors = details.errors || [message];
            this.warnings = details.warnings || [];
            if (details.output !== undefined) this.output = details.output;
        }
    }
    ZqreadError.kind = "error";

    const errorClasses = {};
    function kindClass(name, kind, base, summary) {
        const made = { [name]: class extends base {} }[name];
        made.kind = kind;
        made.summary = summary;
        errorClasses[kind] = made;
        return made;
    }
    const UnreadableError = kindClass("UnreadableError", "unreadable", ZqreadError,
        "the document cannot be read");
    const NotThisFormatError = kindClass("NotThisFormatError", "not-this-format", ZqreadError,
        "not a document of this format, or of a version not known");
    const NoSheetsError = kindClass("NoSheetsError", "no-sheets", ZqreadError,
        "the document holds no sheet");
    const DamagedError = kindClass("DamagedError", "damaged", ZqreadError,
        "the document's tables contradict themselves, or it is cut short");
    const OutOfMemoryError = kindClass("OutOfMemoryError", "out-of-memory", ZqreadError,
        "reading needed more memory than maxMemory allows, or than there is");
    const BadCellAddressError = kindClass("BadCellAddressError", "bad-cell-address", DamagedError,
        "a cell line addresses a cell outside the sheet's grid");
    const NoSuchSheetError = kindClass("NoSuchSheetError", "no-such-sheet", ZqreadError,
        "no sheet has that name or index");
    const SheetBusyError = kindClass("SheetBusyError", "sheet-busy", ZqreadError,
        "another sheet of the document is being read");
    const NoLibraryError = kindClass("NoLibraryError", "no-library", ZqreadError,
        "the reader module cannot be loaded");
    const TimedOutError = kindClass("TimedOutError", "timed-out", ZqreadError,
        "reading took longer than the time budget");
    const CrashedError = kindClass("CrashedError", "crashed", ZqreadError,
        "the process reading it (in isolation) died before it was done");
    const UnwritableError = kindClass("UnwritableError", "unwritable", ZqreadError,
        "the output could not be written");
    const UsageError = kindClass("UsageError", "usage", ZqreadError,
        "the output asked for cannot hold what was chosen");

    function errorOf(kind, message, details = {}) {
        const Made = errorClasses[kind] || ZqreadError;
        return new Made(message, { ...details, kind: kind || "error" });
    }

    // ---- The module -----------------------------------------------------

    const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });
    const encoder = new TextEncoder();
    let instance = null; // a promise of the running module
    let given = null; // what init() was handed

    function start() {
        const made = (async () => {
            const wasmBinary = given && given.wasmBinary ? given.wasmBinary : await loadWasm(given);
            const sinks = new Map();
            const state = { sinks, nextSink: 1, dead: false, outOfMemory: false };
            const M = await createModule({
                wasmBinary,
                print() {},
                printErr() {},
                zqEmit(sink, pointer, size) {
                    const take = sinks.get(sink);
                    if (!take || take.failed) return 0;
                    try {
                        take(M.HEAPU8.subarray(pointer, pointer + size));
                        return 1;
                    } catch (error) {
                        take.failed = { error };
                        return 0;
                    }
                },
                zqOutOfMemory() {
                    state.outOfMemory = true;
                },
            });
            M.zq = state;
            valueKinds = [];
            for (let k = 0, n = M._zq_value_kind_count(); k < n; k++) valueKinds.push(cString(M, M._zq_value_kind_name(k)));
            return M;
        })();
        made.catch(() => {
            if (instance === made) instance = null;
        });
        return made;
    }

    function module() {
        if (!instance) instance = start();
        return instance;
    }

    // Loads the module ahead of the first open; options.wasmBinary (bytes)
    // or options.wasmUrl say where its bytes are, when the default place
    // (zqread.wasm beside this file) does not fit.
    async function init(options = {}) {
        if (!instance) given = options;
        await module();
    }

    // A call into the module. A stop inside it (memory beyond the module's
    // reach, or a fault) ends that instance: the next open starts a fresh one.
    function call(M, work) {
        if (M.zq.dead) throw new ZqreadError("the document was closed when its reader stopped");
        try {
            return work();
        } catch (stop) {
            M.zq.dead = true;
            if (instance) instance.then((running) => { if (running === M) instance = null; });
            if (M.zq.outOfMemory)
                throw new OutOfMemoryError("out of memory in zqread itself", { kind: "out-of-memory" });
            throw new ZqreadError("the reader stopped: " + (stop && stop.message ? stop.message : stop),
                { kind: "error" });
        }
    }

    function cString(M, pointer) {
        const heap = M.HEAPU8;
        let end = pointer;
        while (heap[end] !== 0) end++;
        return utf8.decode(heap.subarray(pointer, end));
    }

    function withCString(M, text, work) {
        const bytes = encoder.encode(text);
        const pointer = M._malloc(bytes.length + 1);
        if (!pointer) throw new OutOfMemoryError("out of memory in zqread itself");
        M.HEAPU8.set(bytes, pointer);
        M.HEAPU8[pointer + bytes.length] = 0;
        try {
            return work(pointer);
        } finally {
            M._free(pointer);
        }
    }

    function failure(M, details = {}) {
        const errors = [];
        const warnings = [];
        for (let i = 0, n = M._zq_failure_errors(); i < n; i++) errors.push(cString(M, M._zq_failure_error(i)));
        for (let i = 0, n = M._zq_failure_warnings(); i < n; i++)
            warnings.push(cString(M, M._zq_failure_warning(i)));
        const message = cString(M, M._zq_failure_message());
        return errorOf(cString(M, M._zq_failure_kind()), message, { ...details, errors, warnings });
    }

    function bytesOf(source) {
        if (source instanceof Uint8Array) return source;
        if (source instanceof ArrayBuffer) return new Uint8Array(source);
        if (ArrayBuffer.isView(source)) return new Uint8Array(source.buffer, source.byteOffset, source.byteLength);
        throw new TypeError("zqread.open takes a Uint8Array, an ArrayBuffer, a Buffer or a Blob");
    }

    // The document's bytes copied into the module, as the C API takes them.
    function moduleBytes(M, bytes) {
        const holder = M._zq_bytes_new(bytes.length);
        if (!holder) throw new OutOfMemoryError("out of memory in zqread itself");
        M.HEAPU8.set(bytes, M._zq_bytes_data(holder));
        return holder;
    }

    // A Blob's bytes (a File the page was given) read straight into the
    // module, a piece at a time, with no copy of the whole in JavaScript.
    async function blobBytes(M, blob) {
        const holder = M._zq_bytes_new(blob.size);
        if (!holder) throw new OutOfMemoryError("out of memory in zqread itself");
        const start = M._zq_bytes_data(holder);
        const reader = blob.stream().getReader();
        let at = 0;
        try {
            for (;;) {
                const { done, value } = await reader.read();
                if (done) break;
                if (at + value.length > blob.size) throw new UnreadableError("the file grew while it was read");
                M.HEAPU8.set(value, start + at);
                at += value.length;
            }
        } catch (error) {
            M._zq_bytes_free(holder);
            if (error instanceof ZqreadError) throw error;
            throw new UnreadableError("cannot read it: " + (error && error.message ? error.message : error));
        }
        if (at !== blob.size) {
            M._zq_bytes_free(holder);
            throw new UnreadableError("the file changed while it was read");
        }
        return holder;
    }

    // "64M", "1.5G", 1048576: bytes, as zqdump's --max-memory reads them;
    // undefined: the default (1 GiB); 0: no cap.
    function sizeOf(M, value, what) {
        if (value === undefined || value === null) return -1;
        if (typeof value === "number") {
            if (!(value >= 0) || !Number.isFinite(value)) throw new RangeError(what + " must be a size of 0 or more");
            return Math.floor(value);
        }
        const parsed = withCString(M, String(value), (pointer) => M._zq_parse_size(pointer));
        if (parsed < 0) throw new RangeError(what + " " + JSON.stringify(value) + " is not a size (64M, 1.5G, 100000)");
        return parsed;
    }

    function secondsOf(value) {
        if (value === undefined || value === null) return -1;
        if (typeof value !== "number" || !(value >= 0)) throw new RangeError("timeout must be seconds, 0 or more");
        return value;
    }

    // ---- Records --------------------------------------------------------

    function columnName(column) {
        if (!(column >= 1)) return "?";
        let name = "";
        for (let n = column; n > 0; n = Math.floor((n - 1) / 26))
            name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
        return name;
    }
    function cellAddress(column, row) {
        return columnName(column) + row;
    }

    const TAG_HEADER = 1, TAG_OPTION = 2, TAG_ROWS = 3, TAG_COLUMNS = 4, TAG_OBJECT = 5,
        TAG_CELL = 6, TAG_STYLE = 7, TAG_ERROR = 8, TAG_FORMAT = 9;
    // The kinds of stored value, by their numbers in the records (the host
    // layer's names, read from the module when it starts).
    let valueKinds = [];
    const KIND_NUMBER = 1, KIND_DATE = 2, KIND_TIME = 3, KIND_DATETIME = 4, KIND_BOOLEAN = 5, KIND_TEXT = 6;

    // A stored value as JavaScript gives it: a number, true or false, an ISO
    // 8601 date or time, a text's own text, or null for none.
    function valueOf(kind, number, iso, text) {
        switch (kind) {
            case KIND_NUMBER: return number;
            case KIND_BOOLEAN: return number !== 0;
            case KIND_DATE: case KIND_TIME: case KIND_DATETIME: return iso;
            case KIND_TEXT: return text;
            default: return null;
        }
    }
    const NUMERIC = 0x80000000;

    // Walks one batch of records (the layout of js/src/zqread_wasm.cpp),
    // handing each to the visitor's method for its kind. Text stays bytes
    // here (a view of the batch) unless the visitor decodes it; a cell's
    // value comes as its kind, its number, and where its ISO text is.
    function walkBatch(heap, start, size, styles, formats, visit) {
        const view = new DataView(heap.buffer, heap.byteOffset + start, size);
        let at = 0;
        const json = () => {
            const length = view.getUint32(at, true);
            const text = utf8.decode(heap.subarray(start + at + 4, start + at + 4 + length));
            at += 4 + length;
            return JSON.parse(text);
        };
        while (at < size) {
            const tag = view.getUint8(at++);
            switch (tag) {
                case TAG_CELL: {
                    const row = view.getInt32(at, true);
                    const column = view.getInt32(at + 4, true);
                    const style = view.getUint32(at + 8, true);
                    const length = view.getInt32(at + 12, true);
                    at += 16;
                    const textStart = start + at;
                    if (length > 0) at += length;
                    const kind = view.getUint8(at++);
                    let number = 0, isoStart = 0, isoLength = 0;
                    if (kind === KIND_NUMBER || kind === KIND_BOOLEAN) {
                        number = view.getFloat64(at, true);
                        at += 8;
                    } else if (kind === KIND_DATE || kind === KIND_TIME || kind === KIND_DATETIME) {
                        isoLength = view.getUint32(at, true);
                        isoStart = start + at + 4;
                        at += 4 + isoLength;
                    }
                    const format = view.getUint32(at, true);
                    at += 4;
                    visit.cell(row, column, (style & ~NUMERIC) >>> 0, (style & NUMERIC) !== 0, length, textStart,
                        kind, number, isoStart, isoLength, format);
                    break;
                }
                case TAG_FORMAT: {
                    const id = view.getUint32(at, true);
                    const length = view.getUint32(at + 4, true);
                    formats[id] = utf8.decode(heap.subarray(start + at + 8, start + at + 8 + length));
                    at += 8 + length;
                    break;
                }
                case TAG_STYLE: {
                    const id = view.getUint32(at, true);
                    at += 4;
                    styles[id] = Object.freeze(json());
                    break;
                }
                case TAG_ROWS:
                case TAG_COLUMNS: {
                    const first = view.getInt32(at, true);
                    const last = view.getInt32(at + 4, true);
                    const extent = view.getInt32(at + 8, true);
                    at += 12;
                    visit.extent(tag === TAG_ROWS ? "rows" : "columns", first, last, extent);
                    break;
                }
                case TAG_HEADER:
                    visit.header(json());
                    break;
                case TAG_OPTION:
                    visit.option(json().optionValue);
                    break;
                case TAG_OBJECT: {
                    const object = json();
                    const length = view.getInt32(at, true);
                    at += 4;
                    object.data = length < 0 ? null : heap.slice(start + at, start + at + length);
                    if (length > 0) at += length;
                    visit.object(object);
                    break;
                }
                case TAG_ERROR: {
                    const e = json();
                    visit.error(errorOf(e.kind, e.message));
                    break;
                }
                default:
                    throw new ZqreadError("the reader's records are out of step (tag " + tag + ")");
            }
        }
    }

    const kBatchBytes = 1 << 20;

    // ---- Sheets read whole ------------------------------------------------

    // A sheet's grid as its records describe it, kept compactly: the cells in
    // typed arrays by (row, column) with their texts as UTF-8 in one pool, so
    // that a sheet of a million cells costs some tens of megabytes, not a
    // million objects. Rows and columns are in sheet order (title rows and
    // columns first), as every record gives them.
    class SheetGrid {
        constructor(info) {
            this.name = info.name;
            this.index = info.index;
            this.number = info.index + 1;
            this.header = null;
            this.option = null;
            this.titleRows = 0;
            this.titleColumns = 0;
            this.rowHeights = new Map(); // twips, by row
            this.columnWidths = new Map();
            this.hiddenRows = []; // [first, last] ranges
            this.hiddenColumns = [];
            this.objects = [];
            this.errors = [];
            this.styles = [];
            this.formats = []; // workbook number formats, by id
            this.usedRows = 0;
            this.usedColumns = 0;
            this.textRows = 0;
            this.textColumns = 0;
            this.count = 0;
            this._capacity = 0;
            this._pool = new Uint8Array(1 << 16);
            this._poolUsed = 0;
            this._sorted = true;
            this._lastKey = -1;
            this._rowCount = 0; // rows indexed in _rowNumbers and _rowStarts
            this._rowNumbers = new Int32Array(256);
            this._rowStarts = new Uint32Array(257);
            this.loaded = false; // all records are in
            this._joined = {}; // hidden ranges joined, by kind
            this._grow(1024);
        }

        _grow(capacity) {
            const copy = (Type, old) => {
                const made = new Type(capacity);
                if (old) made.set(old.subarray(0, this.count));
                return made;
            };
            this._row = copy(Int32Array, this._row);
            this._column = copy(Int32Array, this._column);
            this._style = copy(Uint32Array, this._style); // bit 31: the text reads as a number
            this._textAt = copy(Uint32Array, this._textAt);
            this._textLength = copy(Int32Array, this._textLength); // -1: no text
            this._valueKind = copy(Uint8Array, this._valueKind);
            // A number's or a boolean's value; for a date or a time, where its
            // ISO text lies in the pool (offset * 256 + length).
            this._valueNumber = copy(Float64Array, this._valueNumber);
            this._format = copy(Uint32Array, this._format);
            this._capacity = capacity;
        }

        _add(row, column, style, numeric, length, heap, textStart, kind, number, isoStart, isoLength, format) {
            if (this.count === this._capacity) this._grow(this._capacity * 2);
            const i = this.count++;
            this._row[i] = row;
            this._column[i] = column;
            this._style[i] = numeric ? (style | NUMERIC) >>> 0 : style;
            this._textLength[i] = length;
            if (length > 0) this._textAt[i] = this._keep(heap, textStart, length);
            this._valueKind[i] = kind;
            this._valueNumber[i] = isoLength > 0 ? this._keep(heap, isoStart, isoLength) * 256 + isoLength : number;
            this._format[i] = format;
            const key = row * 4294967296 + column;
            if (key <= this._lastKey) {
                // The index keeps the rows read in order up to here until
                // the sheet is in and sorted.
                if (this._sorted) this._rowStarts[this._rowCount] = i;
                this._sorted = false;
            } else if (this._sorted && (i === 0 || this._row[i - 1] !== row)) this._indexRow(row, i);
            this._lastKey = key;
            if (row > this.usedRows) this.usedRows = row;
            if (column > this.usedColumns) this.usedColumns = column;
            if (length >= 0) {
                if (row > this.textRows) this.textRows = row;
                if (column > this.textColumns) this.textColumns = column;
            }
        }

        // Bytes of the batch kept in the pool; where they start there.
        _keep(heap, from, length) {
            if (this._poolUsed + length > this._pool.length) {
                let size = this._pool.length * 2;
                while (size < this._poolUsed + length) size *= 2;
                const pool = new Uint8Array(size);
                pool.set(this._pool.subarray(0, this._poolUsed));
                this._pool = pool;
            }
            const pool = this._pool;
            const start = this._poolUsed;
            if (length <= 32) for (let k = 0, at = start; k < length; k++) pool[at++] = heap[from + k];
            else pool.set(heap.subarray(from, from + length), start);
            this._poolUsed += length;
            return start;
        }

        _indexRow(row, start) {
            if (this._rowCount + 1 >= this._rowStarts.length) {
                const numbers = new Int32Array(this._rowNumbers.length * 2);
                numbers.set(this._rowNumbers);
                this._rowNumbers = numbers;
                const starts = new Uint32Array(this._rowStarts.length * 2);
                starts.set(this._rowStarts);
                this._rowStarts = starts;
            }
            this._rowNumbers[this._rowCount] = row;
            this._rowStarts[this._rowCount++] = start;
        }

        // After the last record: the cells in (row, column) order, one per
        // place (two records for one place come only from a damaged
        // document, or title lines that move one cell onto another).
        _finish(mergeLooks) {
            if (!this._sorted) {
                this._sort();
                let kept = 0;
                for (let i = 0; i < this.count; i++) {
                    if (kept > 0 && this._row[kept - 1] === this._row[i] && this._column[kept - 1] === this._column[i]) {
                        this._merge(kept - 1, i, mergeLooks);
                        continue;
                    }
                    if (kept !== i) this._move(i, kept);
                    kept++;
                }
                this.count = kept;
                this._rowCount = 0;
                for (let i = 0; i < this.count; i++)
                    if (i === 0 || this._row[i] !== this._row[i - 1]) this._indexRow(this._row[i], i);
            }
            this._rowStarts[this._rowCount] = this.count;
            this._pool = this._pool.slice(0, this._poolUsed);
            this.hiddenRows = joinRanges(this.hiddenRows);
            this.hiddenColumns = joinRanges(this.hiddenColumns);
            this.loaded = true;
        }

        _move(from, to) {
            this._row[to] = this._row[from];
            this._column[to] = this._column[from];
            this._style[to] = this._style[from];
            this._textAt[to] = this._textAt[from];
            this._textLength[to] = this._textLength[from];
            this._valueKind[to] = this._valueKind[from];
            this._valueNumber[to] = this._valueNumber[from];
            this._format[to] = this._format[from];
        }

        // Two records for one place, joined by the host's rule (mergeLooks
        // asks the module): the look of the result, and whose text it keeps.
        _merge(there, added, mergeLooks) {
            const joined = mergeLooks(this._style[there] & ~NUMERIC, this._textLength[there] >= 0,
                this._style[added] & ~NUMERIC, this._textLength[added] >= 0);
            // The stored value and its format go with the text they belong to.
            if (joined.textFrom === 2) {
                this._textAt[there] = this._textAt[added];
                this._textLength[there] = this._textLength[added];
                this._valueKind[there] = this._valueKind[added];
                this._valueNumber[there] = this._valueNumber[added];
                this._format[there] = this._format[added];
            } else if (joined.textFrom === 0) {
                this._textLength[there] = -1;
                this._valueKind[there] = 0;
            }
            const numeric = joined.textFrom === 2 ? this._style[added] & NUMERIC : joined.textFrom === 1 ? this._style[there] & NUMERIC : 0;
            this._style[there] = (numeric | joined.style) >>> 0;
        }

        // By row, then column, keeping the records' order within a place:
        // a counting sort by row where the rows are not far beyond the cells.
        _sort() {
            const n = this.count;
            let order;
            if (this.usedRows <= 4 * n + 1000000) {
                const starts = new Uint32Array(this.usedRows + 2);
                for (let i = 0; i < n; i++) starts[this._row[i] + 1]++;
                for (let r = 1; r < starts.length; r++) starts[r] += starts[r - 1];
                order = new Uint32Array(n);
                for (let i = 0; i < n; i++) order[starts[this._row[i]]++] = i;
                // Within a row, by column (stable: insertion sort on runs).
                for (let a = 0; a < n;) {
                    let b = a + 1;
                    while (b < n && this._row[order[b]] === this._row[order[a]]) b++;
                    for (let i = a + 1; i < b; i++) {
                        const item = order[i];
                        const column = this._column[item];
                        let j = i - 1;
                        while (j >= a && this._column[order[j]] > column) {
                            order[j + 1] = order[j];
                            j--;
                        }
                        order[j + 1] = item;
                    }
                    a = b;
                }
            } else {
                order = new Uint32Array(n);
                for (let i = 0; i < n; i++) order[i] = i;
                order.sort((x, y) => this._row[x] - this._row[y] || this._column[x] - this._column[y] || x - y);
            }
            const permute = (array) => {
                const made = new array.constructor(array.length);
                for (let i = 0; i < n; i++) made[i] = array[order[i]];
                return made;
            };
            this._row = permute(this._row);
            this._column = permute(this._column);
            this._style = permute(this._style);
            this._textAt = permute(this._textAt);
            this._textLength = permute(this._textLength);
            this._valueKind = permute(this._valueKind);
            this._valueNumber = permute(this._valueNumber);
            this._format = permute(this._format);
            this._sorted = true;
        }

        // The last row and column of the grid to show: the header's size, or
        // further where a cell or an object lies beyond it.
        get lastRow() {
            let last = Math.max(this.header ? this.header.lastRow : 0, this.usedRows);
            for (const o of this.objects) last = Math.max(last, o.toRow);
            return last;
        }
        get lastColumn() {
            let last = Math.max(this.header ? this.header.lastColumn : 0, this.usedColumns);
            for (const o of this.objects) last = Math.max(last, o.toColumn);
            return last;
        }

        // The hidden ranges of "rows" or "columns", joined and in order
        // (also while the sheet is being read).
        hiddenRanges(kind) {
            const ranges = kind === "rows" ? this.hiddenRows : this.hiddenColumns;
            const cached = this._joined[kind];
            if (!cached || cached.from !== ranges || cached.length !== ranges.length)
                this._joined[kind] = { from: ranges, length: ranges.length, ranges: this.loaded ? ranges : joinRanges(ranges) };
            return this._joined[kind].ranges;
        }
        rowHidden(row) {
            return inRanges(this.hiddenRanges("rows"), row);
        }
        columnHidden(column) {
            return inRanges(this.hiddenRanges("columns"), column);
        }

        // The range [start, end) of the cells of a row (in column order).
        // While the sheet is being read, the rows read so far in order.
        rowSpan(row) {
            const rows = this._rowNumbers, n = this._rowCount;
            let lo = 0, hi = n;
            while (lo < hi) {
                const mid = (lo + hi) >>> 1;
                if (rows[mid] < row) lo = mid + 1;
                else hi = mid;
            }
            if (lo < n && rows[lo] === row)
                return [this._rowStarts[lo], lo + 1 < n || !this._sorted ? this._rowStarts[lo + 1] : this.count];
            return [0, 0];
        }

        // The i-th cell in (row, column) order, as an object.
        cellAt(i) {
            const row = this._row[i], column = this._column[i];
            const style = this._style[i];
            const text = this.textAt(i);
            return {
                row,
                column,
                address: cellAddress(column, row),
                text,
                valueType: valueKinds[this._valueKind[i]],
                value: this._value(i, text),
                numberFormat: this.formats[this._format[i]],
                numeric: (style & NUMERIC) !== 0,
                style: this.styles[style & ~NUMERIC],
            };
        }
        _value(i, text) {
            const kind = this._valueKind[i];
            let iso = null;
            if (kind === KIND_DATE || kind === KIND_TIME || kind === KIND_DATETIME) {
                const packed = this._valueNumber[i];
                const at = Math.floor(packed / 256);
                iso = utf8.decode(this._pool.subarray(at, at + (packed % 256)));
            }
            return valueOf(kind, this._valueNumber[i], iso, text);
        }
        // The stored value of the i-th cell, as cellAt(i).value.
        valueAt(i) {
            return this._value(i, this._valueKind[i] === KIND_TEXT ? this.textAt(i) : null);
        }
        textAt(i) {
            const length = this._textLength[i];
            if (length < 0) return null;
            if (length === 0) return "";
            const at = this._textAt[i];
            return utf8.decode(this._pool.subarray(at, at + length));
        }
        rowOfCell(i) {
            return this._row[i];
        }
        columnOfCell(i) {
            return this._column[i];
        }
        styleOfCell(i) {
            return this.styles[this._style[i] & ~NUMERIC];
        }
        numericCell(i) {
            return (this._style[i] & NUMERIC) !== 0;
        }
        // The cell at a place, or null.
        cell(row, column) {
            const [start, end] = this.rowSpan(row);
            let lo = start, hi = end;
            while (lo < hi) {
                const mid = (lo + hi) >>> 1;
                if (this._column[mid] < column) lo = mid + 1;
                else hi = mid;
            }
            return lo < end && this._column[lo] === column ? this.cellAt(lo) : null;
        }

        *rows() {
            for (let r = 0; r < this._rowCount; r++) {
                const cells = [];
                for (let i = this._rowStarts[r]; i < this._rowStarts[r + 1]; i++) cells.push(this.cellAt(i));
                yield cells;
            }
        }

        // The memory the grid holds, in bytes.
        get byteSize() {
            return this._capacity * 33 + this._pool.byteLength + this._rowNumbers.byteLength + this._rowStarts.byteLength;
        }
    }

    function joinRanges(ranges) {
        const sorted = ranges.slice().sort((a, b) => a[0] - b[0]);
        const joined = [];
        for (const [first, last] of sorted) {
            const top = joined[joined.length - 1];
            if (top && first <= top[1] + 1) top[1] = Math.max(top[1], last);
            else joined.push([first, last]);
        }
        return joined;
    }
    function inRanges(ranges, n) {
        let lo = 0, hi = ranges.length;
        while (lo < hi) {
            const mid = (lo + hi) >>> 1;
            if (ranges[mid][1] < n) lo = mid + 1;
            else hi = mid;
        }
        return lo < ranges.length && ranges[lo][0] <= n;
    }

    // ---- Documents and sheets ---------------------------------------------

    const FORMATS = { text: 0, jsonl: 1, csv: 2, html: 3 };

    class Document {
        constructor(M, handle, name) {
            this._M = M;
            this._handle = handle;
            this.name = name;
            this.complete = M._zq_complete(handle) === 1;
            const names = [];
            for (let i = 0, n = M._zq_sheet_count(handle); i < n; i++) names.push(cString(M, M._zq_sheet_name(handle, i)));
            this.sheetNames = Object.freeze(names);
            this._busy = null;
        }

        get closed() {
            return this._handle === 0;
        }
        _live() {
            if (this._handle === 0) throw new ZqreadError("the document is closed");
            return this._handle;
        }

        get sheets() {
            return this.sheetNames.map((_, index) => this.sheet(index));
        }

        // A sheet by index from 0, or by name: the sheet with that name, else
        // for a number from 1 that sheet, as zqdump's --sheet chooses.
        sheet(key) {
            const handle = this._live();
            let index = -1;
            if (typeof key === "number") {
                if (Number.isInteger(key) && key >= 0 && key < this.sheetNames.length) index = key;
            } else {
                index = withCString(this._M, String(key), (pointer) => this._M._zq_find_sheet(handle, pointer));
            }
            if (index < 0)
                throw new NoSuchSheetError("no sheet " + (typeof key === "number" ? "at index " + key : JSON.stringify(String(key))) +
                    " (the document has " + this.sheetNames.length + ")");
            return new Sheet(this, index);
        }

        // How the reading goes: the document's size and the stream's position
        // in bytes, the reader's live memory and the long lines met so far.
        reading() {
            const M = this._M;
            const at = M._zq_reading(this._live()) >> 3;
            const f = M.HEAPF64;
            return { size: f[at], position: f[at + 1], memoryInUse: f[at + 2], longLines: f[at + 3] };
        }

        // The document as zqdump writes it, in format ("text", "jsonl",
        // "csv", "html"), each piece handed to onChunk (a Uint8Array, valid
        // only during the call) as the output fills. options.sheets: names or
        // numbers from 1 (zqdump --sheet), default every sheet.
        write(format, onChunk, options = {}) {
            this._live();
            if (!(format in FORMATS)) throw new TypeError("format must be one of " + Object.keys(FORMATS).join(", "));
            const M = this._M;
            const sheets = (options.sheets || []).map(String).join("\n");
            const htmlMaxRows = options.htmlMaxRows === undefined ? -1 : options.htmlMaxRows;
            const sink = M.zq.nextSink++;
            const take = (chunk) => onChunk(chunk);
            M.zq.sinks.set(sink, take);
            try {
                const ok = call(M, () => withCString(M, this.name, (name) => withCString(M, sheets, (chosen) =>
                    M._zq_write(this._live(), name, FORMATS[format], chosen, htmlMaxRows, sink))));
                if (take.failed) throw take.failed.error;
                if (!ok) throw failure(M);
                const warnings = [];
                for (let i = 0, n = M._zq_failure_warnings(); i < n; i++) warnings.push(cString(M, M._zq_failure_warning(i)));
                return { warnings };
            } finally {
                M.zq.sinks.delete(sink);
            }
        }

        _text(format, options) {
            const decoder = new TextDecoder("utf-8", { ignoreBOM: true });
            const parts = [];
            try {
                const { warnings } = this.write(format, (chunk) => parts.push(decoder.decode(chunk, { stream: true })), options);
                if (options && options.onWarning) for (const w of warnings) options.onWarning(w);
            } catch (error) {
                if (error instanceof ZqreadError) error.output = parts.join("") + decoder.decode();
                throw error;
            }
            return parts.join("") + decoder.decode();
        }
        toText(options = {}) { return this._text("text", options); }
        toJsonl(options = {}) { return this._text("jsonl", options); }
        toCsv(options = {}) { return this._text("csv", options); }
        toHtml(options = {}) { return this._text("html", options); }

        close() {
            if (this._handle !== 0) {
                if (!this._M.zq.dead) this._M._zq_close(this._handle);
                this._handle = 0;
            }
        }
    }
    if (typeof Symbol.dispose === "symbol") Document.prototype[Symbol.dispose] = Document.prototype.close;

    class Sheet {
        constructor(document, index) {
            this.document = document;
            this.index = index;
            this.number = index + 1;
            this.name = document.sheetNames[index];
        }

        write(format, onChunk, options = {}) {
            return this.document.write(format, onChunk, { ...options, sheets: this._key() });
        }
        // This sheet as zqdump's --sheet names it: its number, unless
        // another sheet is named so; then its name, where that is its own.
        _key() {
            const names = this.document.sheetNames;
            const number = String(this.number);
            return [names.includes(number) && names.indexOf(this.name) === this.index ? this.name : number];
        }
        toText(options = {}) { return this.document._text("text", { ...options, sheets: this._key() }); }
        toJsonl(options = {}) { return this.document._text("jsonl", { ...options, sheets: this._key() }); }
        toCsv(options = {}) { return this.document._text("csv", { ...options, sheets: this._key() }); }
        toHtml(options = {}) { return this.document._text("html", { ...options, sheets: this._key() }); }

        // Every record of the sheet in the order the reader gives them:
        // { type: "header" | "option" | "rows" | "columns" | "object" |
        // "cell", ... }. An error the sheet can go on after is thrown
        // (options.onError "throw", the default), passed over ("skip"), or
        // handed to options.onError when it is a function. Records come a
        // batch at a time; a loop left early closes the sheet.
        *records(options = {}) {
            const onError = options.onError || "throw";
            const styles = [], formats = [];
            let pending = [];
            let failed = null;
            const visit = {
                header: (h) => pending.push({ type: "header", ...h }),
                option: (value) => pending.push({ type: "option", optionValue: value }),
                extent: (kind, first, last, extent) => pending.push({ type: kind, first, last, extent, hidden: extent === 0 }),
                object: (o) => pending.push({ type: "object", from: cellAddress(o.fromColumn, o.fromRow), to: cellAddress(o.toColumn, o.toRow), ...o }),
                cell: (row, column, style, numeric, length, textStart, kind, number, isoStart, isoLength, format) => {
                    const heap = this.document._M.HEAPU8;
                    const text = length < 0 ? null : utf8.decode(heap.subarray(textStart, textStart + length));
                    const iso = isoLength > 0 ? utf8.decode(heap.subarray(isoStart, isoStart + isoLength)) : null;
                    pending.push({
                        type: "cell", row, column, address: cellAddress(column, row), text,
                        valueType: valueKinds[kind], value: valueOf(kind, number, iso, text), numberFormat: formats[format],
                        numeric, style: styles[style],
                    });
                },
                error: (e) => {
                    if (onError === "throw") {
                        if (!failed) failed = e;
                    } else if (typeof onError === "function") {
                        pending.push(e);
                    }
                },
            };
            // The sheet stays open in the module between batches, until the
            // loop ends or is left.
            const doc = this.document;
            const M = doc._M;
            const handle = doc._live();
            if (doc._busy) throw new SheetBusyError("another sheet of the document is being read", { kind: "sheet-busy" });
            if (!call(M, () => M._zq_sheet_open(handle, this.index))) throw failure(M);
            doc._busy = this;
            try {
                for (;;) {
                    const pointer = call(M, () => M._zq_sheet_pull(handle, kBatchBytes));
                    const size = M._zq_batch_size(handle);
                    if (size === 0) break;
                    walkBatch(M.HEAPU8, pointer, size, styles, formats, visit);
                    const batch = pending;
                    pending = [];
                    for (const item of batch) {
                        if (item instanceof ZqreadError) onError(item);
                        else yield item;
                    }
                    if (failed) throw failed;
                }
            } finally {
                doc._busy = null;
                if (!M.zq.dead && !doc.closed) M._zq_sheet_close(handle);
            }
        }

        *cells(options = {}) {
            for (const record of this.records(options)) if (record.type === "cell") yield record;
        }

        // The whole sheet as a grid (SheetGrid): header, extents, hidden
        // ranges, title counts, objects, and the cells in (row, column)
        // order. Errors the sheet went on after are in grid.errors.
        read() {
            const reading = this.startReading();
            while (reading.step()) {}
            return reading.grid;
        }

        // The same a batch at a time, for a program that shows the sheet
        // while it comes in (its grid holds the rows read so far): step()
        // pulls one batch and answers whether more is to come; the grid is
        // complete (grid.loaded) when it answers false. The sheet stays open
        // in the module until then, or until close().
        startReading() {
            return new SheetReading(this);
        }
        // The rows that hold cells, in order, each the list of its cells in
        // column order: { row, column, address, text, value, style }.
        *rows(options = {}) {
            const grid = this.read(options);
            if (grid.errors.length > 0 && (options.onError || "throw") === "throw") throw grid.errors[0];
            if (typeof options.onError === "function") grid.errors.forEach(options.onError);
            yield* grid.rows();
        }
    }

    class SheetReading {
        constructor(sheet) {
            const doc = sheet.document;
            const M = doc._M;
            const handle = doc._live();
            if (doc._busy) throw new SheetBusyError("another sheet of the document is being read", { kind: "sheet-busy" });
            if (!call(M, () => M._zq_sheet_open(handle, sheet.index))) throw failure(M);
            doc._busy = this;
            this._doc = doc;
            const grid = new SheetGrid({ name: sheet.name, index: sheet.index });
            this.grid = grid;
            this.done = false;
            this._visit = {
                header: (h) => {
                    grid.header = h;
                    grid.titleRows = h.titleRows;
                    grid.titleColumns = h.titleColumns;
                },
                option: (value) => { grid.option = value; },
                extent: (kind, first, last, extent) => {
                    if (extent === 0) (kind === "rows" ? grid.hiddenRows : grid.hiddenColumns).push([first, last]);
                    else for (let n = first; n <= last && n - first < 100000; n++)
                        (kind === "rows" ? grid.rowHeights : grid.columnWidths).set(n, extent);
                },
                object: (o) => grid.objects.push(o),
                cell: (row, column, style, numeric, length, textStart, kind, number, isoStart, isoLength, format) =>
                    grid._add(row, column, style, numeric, length, M.HEAPU8, textStart, kind, number, isoStart, isoLength, format),
                error: (e) => grid.errors.push(e),
            };
        }

        // maxBytes: about how much of the records one batch holds (a small
        // first batch brings the first rows sooner).
        step(maxBytes = kBatchBytes) {
            if (this.done) return false;
            const M = this._doc._M;
            const handle = this._doc._live();
            let more = false;
            try {
                const pointer = call(M, () => M._zq_sheet_pull(handle, maxBytes));
                const size = M._zq_batch_size(handle);
                if (size > 0) {
                    walkBatch(M.HEAPU8, pointer, size, this.grid.styles, this.grid.formats, this._visit);
                    more = true;
                }
            } catch (error) {
                this.close();
                throw error;
            }
            if (!more) {
                try {
                    this.grid._finish((there, thereText, added, addedText) => {
                        const joined = M._zq_merge_at_place(handle, there, thereText ? 1 : 0, added, addedText ? 1 : 0) >>> 0;
                        const style = joined & 0x3fffffff;
                        if (!this.grid.styles[style]) this.grid.styles[style] = Object.freeze(JSON.parse(cString(M, M._zq_look_json(handle, style))));
                        return { style, textFrom: joined >>> 30 };
                    });
                } finally {
                    this.close();
                }
            }
            return more;
        }

        close() {
            if (this.done) return;
            this.done = true;
            const doc = this._doc;
            if (doc._busy === this) doc._busy = null;
            if (!doc._M.zq.dead && !doc.closed) doc._M._zq_sheet_close(doc._handle);
        }
    }

    // Opens a document from its bytes (Uint8Array, ArrayBuffer or Buffer),
    // which are copied into the module: the caller may drop or change them;
    // or from a Blob (a File of a page), read into the module directly.
    // options.name: its name in the outputs (default the File's name, else
    // "document"); maxMemory:
    // the reader's memory cap (bytes or "64M", default 1 GiB, 0 none);
    // timeout: seconds the open and each reading after it (an output, a
    // sheet) may take (default zqdump's for the size, 0 none).
    async function open(source, options = {}) {
        const blob = typeof Blob !== "undefined" && source instanceof Blob;
        const bytes = blob ? null : bytesOf(source);
        const M = await module();
        const name = options.name === undefined ? (blob && source.name ? source.name : "document") : String(options.name);
        const maxMemory = sizeOf(M, options.maxMemory, "maxMemory");
        const timeout = secondsOf(options.timeout);
        const holder = blob ? await blobBytes(M, source) : moduleBytes(M, bytes);
        const handle = call(M, () => withCString(M, name, (pointer) => M._zq_open(holder, pointer, maxMemory, timeout)));
        if (!handle) throw failure(M);
        return new Document(M, handle, name);
    }

    // The error kinds the reader knows, for a check that every one has a class.
    async function errorKinds() {
        const M = await module();
        const kinds = [];
        for (let i = 0, n = M._zq_error_kind_count(); i < n; i++) kinds.push(cString(M, M._zq_error_kind_name(i)));
        return kinds;
    }

    return {
        open,
        init,
        errorKinds,
        columnName,
        cellAddress,
        formats: Object.freeze(Object.keys(FORMATS)),
        Error: ZqreadError,
        UnreadableError,
        NotThisFormatError,
        NoSheetsError,
        DamagedError,
        OutOfMemoryError,
        BadCellAddressError,
        NoSuchSheetError,
        SheetBusyError,
        NoLibraryError,
        TimedOutError,
        CrashedError,
        UnwritableError,
        UsageError,
        Document,
        Sheet,
        SheetGrid,
        SheetReading,
    };
}
