// Types of the zqread package: spreadsheet text documents read in Node and
// in browsers through the WebAssembly build of the reader.

export type Bytes = Uint8Array | ArrayBuffer | ArrayBufferView;
export type Size = number | string;
export type OutputFormat = "text" | "jsonl" | "csv" | "html";

export interface OpenOptions {
    /** The document's name in the outputs (zqdump's file name); default "document". */
    name?: string;
    /** The reader's memory cap: bytes, or "64M", "1.5G" as zqdump's --max-memory; default 1 GiB, 0 none. */
    maxMemory?: Size;
    /** Seconds the open and each reading after it (an output, a sheet) may take; default zqdump's for the document's size, 0 none. */
    timeout?: number;
}

export interface InitOptions {
    /** The module's bytes, when they are at hand. */
    wasmBinary?: Uint8Array | ArrayBuffer;
    /** Where to fetch the module from, instead of zqread.wasm beside the package's files. */
    wasmUrl?: string | URL;
}

export interface WriteOptions {
    /** HTML: the rows of each sheet shown (zqdump --max-rows); 0 every row; default 10000. */
    htmlMaxRows?: number;
    /** Called with each warning of a reading that succeeded (a refused link, rows left out). */
    onWarning?: (warning: string) => void;
}

export interface DocumentWriteOptions extends WriteOptions {
    /** Sheets by name, or by number from 1, as zqdump --sheet takes them; default every sheet. */
    sheets?: Array<string | number>;
}

export interface Font {
    face: string;
    size: number;
    bold: boolean;
    italic: boolean;
    underline: boolean;
    familyFlags: number;
}

export interface Border {
    /** The module's numbering: 0 none, 1, 5, 6, 7, 8. */
    style: number;
    /** "none", "thin", ... as zqdump's JSON lines name it. */
    name: string;
    /** "#rrggbb" */
    colour: string;
}

export interface Shading {
    pattern: number;
    percent: number;
    foreground: string;
    background: string;
}

/** How a cell looks; cells that look the same share one frozen object. */
export interface CellStyle {
    cellFlags: number;
    /** A cell with a row's format but no cell line: shading and borders only. */
    formatOnly: boolean;
    /** The reader asked for a text block and got none. */
    textRefused: boolean;
    textColour: string;
    backColour: string;
    horizontal: "general" | "left" | "right" | "centre" | "justify";
    vertical: "bottom" | "middle" | "top";
    wraps: boolean;
    font: Font | null;
    borders: { left: Border; top: Border; right: Border; bottom: Border } | null;
    shadingId: number;
    shading: Shading | null;
}

export interface Cell {
    /** From 1, in sheet order (title rows first). */
    row: number;
    /** A = 1, in sheet order. */
    column: number;
    /** "B3" */
    address: string;
    /** The display text; null for hidden and format-only cells. */
    text: string | null;
    /** The kind of the stored value beside the display text. */
    valueType: "empty" | "number" | "date" | "time" | "datetime" | "boolean" | "text";
    /** The stored value: a number, true or false, an ISO 8601 date or time ("2024-01-15",
     * "18:00:00", "2024-01-15T18:00:00"), a text's own text, or null for none (as zqdump's JSON lines). */
    value: number | boolean | string | null;
    /** A workbook number format that shows the value as the display text does ("#,##0.00", "@"). */
    numberFormat: string;
    /** The text reads as a number (a grid shows it right-aligned unless the cell says otherwise). */
    numeric: boolean;
    style: CellStyle;
}

export interface SheetHeader {
    sheetType: number;
    lastRow: number;
    lastColumn: number;
    defaultColumnWidth: number;
    defaultFontSize: number;
    defaultFontFlag: number;
    defaultFont: Font;
    defaultShadingId: number;
    sheetFlag1: number;
    sheetFlag2: number;
    sheetFlag3: number;
    pageSettings: number[];
    /** Rows 1 to titleRows are the sheet's title rows. */
    titleRows: number;
    titleColumns: number;
}

export interface GraphicObject {
    objectType: number;
    fromColumn: number;
    fromRow: number;
    toColumn: number;
    toRow: number;
    /** X in twips, Y in 1/256 of the row. */
    fromX: number;
    fromY: number;
    toX: number;
    toY: number;
    hasFrame: boolean;
    frame: Border[];
    hasDescriptor: boolean;
    lineStyle: number;
    lineColour: string;
    kind: "none" | "embedded" | "linked" | "unknown";
    dataSize: number;
    /** The object's data, when it was read. */
    data: Uint8Array | null;
    complete: boolean;
    sizeText: string;
    link: { path: string; outcome: "opened" | "refused" | "unreadable"; reason: string } | null;
}

export type SheetRecord =
    | ({ type: "header" } & SheetHeader)
    | { type: "option"; optionValue: number }
    | { type: "rows" | "columns"; first: number; last: number; extent: number; hidden: boolean }
    | ({ type: "object"; from: string; to: string } & GraphicObject)
    | ({ type: "cell" } & Cell);

export type OnError = "throw" | "skip" | ((error: Error) => void);

export interface ReadOptions {
    onError?: OnError;
}

/** A whole sheet, read once and kept compactly (the cells in typed arrays). */
export declare class SheetGrid {
    readonly name: string;
    readonly index: number;
    readonly number: number;
    header: SheetHeader | null;
    option: number | null;
    titleRows: number;
    titleColumns: number;
    /** Twips, by row or column number. */
    rowHeights: Map<number, number>;
    columnWidths: Map<number, number>;
    /** [first, last] ranges, joined and in order. */
    hiddenRows: Array<[number, number]>;
    hiddenColumns: Array<[number, number]>;
    objects: GraphicObject[];
    /** Errors the sheet went on after. */
    errors: Error[];
    styles: CellStyle[];
    /** All records are in. */
    loaded: boolean;
    /** Cells, after duplicates of a place are joined. */
    count: number;
    usedRows: number;
    usedColumns: number;
    textRows: number;
    textColumns: number;
    readonly lastRow: number;
    readonly lastColumn: number;
    readonly byteSize: number;
    /** The hidden ranges, joined and in order (also while the sheet is read). */
    hiddenRanges(kind: "rows" | "columns"): Array<[number, number]>;
    rowHidden(row: number): boolean;
    columnHidden(column: number): boolean;
    cell(row: number, column: number): Cell | null;
    /** The cells of a row as [start, end) of the cell order. */
    rowSpan(row: number): [number, number];
    cellAt(i: number): Cell;
    textAt(i: number): string | null;
    rowOfCell(i: number): number;
    columnOfCell(i: number): number;
    styleOfCell(i: number): CellStyle;
    valueAt(i: number): number | boolean | string | null;
    /** Workbook number formats, by the ids the cells use. */
    formats: string[];
    numericCell(i: number): boolean;
    rows(): Generator<Cell[]>;
}

export declare class Sheet {
    readonly document: Document;
    /** From 0. */
    readonly index: number;
    /** From 1, as zqdump numbers sheets. */
    readonly number: number;
    readonly name: string;
    /** Exactly what zqdump -f FORMAT --sheet NUMBER writes. */
    toText(options?: WriteOptions): string;
    toJsonl(options?: WriteOptions): string;
    toCsv(options?: WriteOptions): string;
    toHtml(options?: WriteOptions): string;
    /** The same output streamed: each chunk is valid only during the call. */
    write(format: OutputFormat, onChunk: (chunk: Uint8Array) => void, options?: WriteOptions): { warnings: string[] };
    /** Every record in the reader's order, a batch at a time. */
    records(options?: ReadOptions): Generator<SheetRecord>;
    cells(options?: ReadOptions): Generator<{ type: "cell" } & Cell>;
    /** The rows that hold cells, in order; each the list of its cells in column order. */
    rows(options?: ReadOptions): Generator<Cell[]>;
    /** The whole sheet as a grid. */
    read(): SheetGrid;
    /** The same a batch at a time, for a page that shows the rows as they come. */
    startReading(): SheetReading;
}

export declare class SheetReading {
    /** The rows read so far; complete once step() has answered false (grid.loaded). */
    readonly grid: SheetGrid;
    readonly done: boolean;
    /** Pulls one batch of about maxBytes of records (default 1 MiB); false when the sheet is in. */
    step(maxBytes?: number): boolean;
    /** Leaves the sheet before its end. */
    close(): void;
}

export declare class Document {
    readonly name: string;
    readonly sheetNames: readonly string[];
    readonly sheets: Sheet[];
    /** False when the scan stopped early (damaged or cut short). */
    readonly complete: boolean;
    readonly closed: boolean;
    /** By index from 0, or by name as zqdump --sheet matches it (a name, else a number from 1). */
    sheet(key: number | string): Sheet;
    reading(): { size: number; position: number; memoryInUse: number; longLines: number };
    toText(options?: DocumentWriteOptions): string;
    toJsonl(options?: DocumentWriteOptions): string;
    toCsv(options?: DocumentWriteOptions): string;
    toHtml(options?: DocumentWriteOptions): string;
    write(format: OutputFormat, onChunk: (chunk: Uint8Array) => void, options?: DocumentWriteOptions): { warnings: string[] };
    close(): void;
}

/** From bytes (copied into the module), or a Blob such as a page's File (read into it directly). */
export declare function open(bytes: Bytes | Blob, options?: OpenOptions): Promise<Document>;
export declare function init(options?: InitOptions): Promise<void>;
/** The error kinds the reader knows ("unreadable", "not-this-format", ...). */
export declare function errorKinds(): Promise<string[]>;
export declare function columnName(column: number): string;
export declare function cellAddress(column: number, row: number): string;
export declare const formats: readonly OutputFormat[];

/** Every error about a document: message is zqdump's sentence, kind its short name. */
declare class ZqreadError extends globalThis.Error {
    readonly kind: string;
    /** Every error of the reading, the first one as message. */
    readonly errors: string[];
    readonly warnings: string[];
    /** What was written before the failure, for an output. */
    readonly output?: string;
    static readonly kind: string;
    static readonly summary: string;
}
export { ZqreadError as Error };
export declare class UnreadableError extends ZqreadError {}
export declare class NotThisFormatError extends ZqreadError {}
export declare class NoSheetsError extends ZqreadError {}
export declare class DamagedError extends ZqreadError {}
export declare class BadCellAddressError extends DamagedError {}
export declare class OutOfMemoryError extends ZqreadError {}
export declare class NoSuchSheetError extends ZqreadError {}
export declare class SheetBusyError extends ZqreadError {}
export declare class NoLibraryError extends ZqreadError {}
export declare class TimedOutError extends ZqreadError {}
/** The process reading the document in isolation died (zqdump --isolate); not raised here. */
export declare class CrashedError extends ZqreadError {}
export declare class UnwritableError extends ZqreadError {}
export declare class UsageError extends ZqreadError {}
