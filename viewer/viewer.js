// The viewer: a document chosen or dropped is read in this page by the
// WebAssembly reader (makeZqread, from the package's core) and shown one
// sheet at a time in a virtual grid: only the rows and columns in view are
// in the page, placed from the sheet's row heights and column widths, with
// the title rows and columns frozen at the top and left.
/* global makeZqread, createZqreadModule, ZQREAD_WASM */
"use strict";

const zqread = makeZqread(createZqreadModule, async () => {
    const text = atob(ZQREAD_WASM);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    return bytes;
});

const $ = (id) => document.getElementById(id);
const ui = {
    file: $("file"), name: $("document-name"), messages: $("messages"), tabs: $("tabs"),
    stage: $("stage"), scroller: $("scroller"), spacer: $("spacer"), view: $("view"), empty: $("empty"),
    find: $("find"), findNext: $("find-next"), findPrevious: $("find-previous"), showHidden: $("show-hidden"),
    csv: $("download-csv"), jsonl: $("download-jsonl"),
    address: $("info-address"), text: $("info-text"), value: $("info-value"), format: $("info-format"), status: $("info-status"),
};
const cellRules = $("cell-styles").sheet;

const HEADER_HEIGHT = 20;
const TWIPS_PER_PIXEL = 15; // 1440 twips an inch, 96 pixels an inch (as the HTML writer)
const MOST_SCROLL = 15000000; // pixels a scroll area may have in every browser
const SLICE_MS = 30; // reading between two paints

const state = {
    doc: null, fileName: "", sheetIndex: -1, grid: null, reading: null, loadToken: 0,
    rows: null, columns: null, selected: { row: 1, column: 1 }, showHidden: false, styleRules: new Map(),
    idle: Promise.resolve(), cache: new Map(), layoutKey: "", opened: 0,
};

// ---- Messages ----------------------------------------------------------

function clearMessages() {
    ui.messages.replaceChildren();
}
function say(kind, text) {
    const p = document.createElement("p");
    p.className = kind;
    p.textContent = text;
    ui.messages.append(p);
}

// What a failure to open says to a reader of the page.
function openFailure(error, name) {
    if (error instanceof zqread.NotThisFormatError)
        return `${name} is not a spreadsheet text document this viewer can read: ${error.message}.`;
    if (error instanceof zqread.NoSheetsError) return `${name} holds no sheet: ${error.message}.`;
    if (error instanceof zqread.DamagedError) return `${name} is damaged: ${error.message}.`;
    if (error instanceof zqread.OutOfMemoryError) return `${name} needs more memory than this page may use: ${error.message}.`;
    if (error instanceof zqread.TimedOutError) return `Reading ${name} took too long: ${error.message}.`;
    return `${name} cannot be read: ${error.message}.`;
}

// ---- Rows and columns: where each one lies ------------------------------

// One axis of the grid: numbers 1 to count, each of the default size in
// pixels except the sized ones and the hidden ones (size 0 unless hidden
// rows are shown). Kept as runs, so that a million rows cost only their
// exceptions.
class Axis {
    // hidden: the hidden ranges, joined and in order; isHidden(n) says
    // whether n lies in one.
    constructor(count, defaultSize, sizes, hidden, isHidden, showHidden) {
        this.count = Math.max(count, 1);
        this.size0 = defaultSize;
        this.hiddenAt = isHidden;
        const runs = [];
        if (!showHidden)
            for (const [first, last] of hidden) if (first <= this.count) runs.push([first, Math.min(last, this.count), 0]);
        for (const [n, px] of sizes) if (n >= 1 && n <= this.count && (showHidden || !isHidden(n))) runs.push([n, n, px]);
        runs.sort((a, b) => a[0] - b[0]);
        this.runs = runs;
        const joined = runs;
        this.starts = new Float64Array(joined.length); // pixel offset of each run's first
        let delta = 0;
        for (let i = 0; i < joined.length; i++) {
            const [first, last, size] = joined[i];
            this.starts[i] = (first - 1) * defaultSize + delta;
            delta += (last - first + 1) * (size - defaultSize);
        }
        this.total = this.count * defaultSize + delta;
    }
    _runAt(n) {
        let lo = 0, hi = this.runs.length - 1, found = -1;
        while (lo <= hi) {
            const mid = (lo + hi) >> 1;
            if (this.runs[mid][0] <= n) { found = mid; lo = mid + 1; } else hi = mid - 1;
        }
        return found;
    }
    offset(n) {
        const i = this._runAt(n);
        if (i < 0) return (n - 1) * this.size0;
        const [first, last, size] = this.runs[i];
        if (n <= last) return this.starts[i] + (n - first) * size;
        return this.starts[i] + (last - first + 1) * size + (n - last - 1) * this.size0;
    }
    size(n) {
        const i = this._runAt(n);
        return i >= 0 && n <= this.runs[i][1] ? this.runs[i][2] : this.size0;
    }
    // The number whose span holds pixel px (clamped to 1..count).
    at(px) {
        if (px <= 0) return 1;
        let lo = 0, hi = this.runs.length - 1, i = -1;
        while (lo <= hi) {
            const mid = (lo + hi) >> 1;
            if (this.starts[mid] <= px) { i = mid; lo = mid + 1; } else hi = mid - 1;
        }
        let n;
        if (i < 0) n = 1 + Math.floor(px / this.size0);
        else {
            const [first, last, size] = this.runs[i];
            const span = (last - first + 1) * size;
            if (px < this.starts[i] + span && size > 0) n = first + Math.floor((px - this.starts[i]) / size);
            else n = last + 1 + Math.floor((px - this.starts[i] - span) / this.size0);
        }
        return Math.min(Math.max(n, 1), this.count);
    }
}

function pixels(twips) {
    return Math.min(Math.max(Math.round(twips / TWIPS_PER_PIXEL), 1), 100000);
}

// ---- How cells look ------------------------------------------------------

const WHITE = "#ffffff";

// A patterned fill has no single colour; it shows as the half tone of its
// two, as on the HTML page.
function shadingColour(shading) {
    const percent = shading.pattern === 0 ? Math.min(Math.max(shading.percent, 0), 100) : 50;
    const channel = (hex, at) => parseInt(hex.slice(at, at + 2), 16);
    let out = "#";
    for (const at of [1, 3, 5]) {
        const v = Math.floor((channel(shading.background, at) * (100 - percent) + channel(shading.foreground, at) * percent + 50) / 100);
        out += v.toString(16).padStart(2, "0");
    }
    return out;
}

function fontFamily(face) {
    const lower = face.toLowerCase();
    let generic = "sans-serif";
    if (/times|roman|serif/.test(lower)) generic = "serif";
    if (/courier|mono/.test(lower)) generic = "monospace";
    const quoted = face.replace(/["\\;<>{}]/g, "");
    return quoted ? `"${quoted}", ${generic}` : generic;
}

// By the style's name (zqread.h's ZQ_BORDER_*); thin and single are plain lines.
function borderCss(border) {
    switch (border.name) {
        case "none": return null;
        case "dotted": return `1px dotted ${border.colour}`;
        case "medium": return `2px solid ${border.colour}`;
        case "thick": return `3px solid ${border.colour}`;
        default: return `1px solid ${border.colour}`;
    }
}

// The class of a style, its rule made on first use.
function styleClass(grid, id) {
    const key = grid.index + ":" + id;
    let name = state.styleRules.get(key);
    if (name) return name;
    name = "s" + state.styleRules.size;
    state.styleRules.set(key, name);
    const style = grid.styles[id];
    const font = grid.header ? grid.header.defaultFont : null;
    const rules = [];
    if (style.shading) rules.push(`background: ${shadingColour(style.shading)}`);
    else if (style.backColour !== WHITE) rules.push(`background: ${style.backColour}`);
    if (style.textColour !== "#000000") rules.push(`color: ${style.textColour}`);
    if (style.font) {
        if (!font || style.font.face !== font.face || style.font.size !== font.size) {
            rules.push(`font-family: ${fontFamily(style.font.face)}`);
            if (style.font.size > 0) rules.push(`font-size: ${Math.min(style.font.size, 400)}pt`);
        }
        if (style.font.bold) rules.push("font-weight: bold");
        if (style.font.italic) rules.push("font-style: italic");
        if (style.font.underline) rules.push("text-decoration: underline");
    }
    if (style.horizontal === "right") rules.push("text-align: right");
    if (style.horizontal === "centre") rules.push("text-align: center");
    if (style.horizontal === "justify") rules.push("text-align: justify");
    if (style.vertical === "middle") rules.push("align-items: center");
    if (style.vertical === "top") rules.push("align-items: flex-start");
    if (style.wraps) rules.push("white-space: pre-line", "overflow-wrap: anywhere");
    if (style.borders) {
        for (const side of ["left", "top", "right", "bottom"]) {
            const css = borderCss(style.borders[side]);
            if (css) rules.push(`border-${side}: ${css}`);
        }
    }
    cellRules.insertRule(`#view .${name} { ${rules.join("; ")} }`, cellRules.cssRules.length);
    return name;
}

// ---- Pictures ------------------------------------------------------------

function pictureType(data) {
    if (!data || data.length < 4) return null;
    const starts = (...bytes) => bytes.every((b, i) => data[i] === b);
    if (starts(0x89, 0x50, 0x4e, 0x47)) return "image/png";
    if (starts(0xff, 0xd8, 0xff)) return "image/jpeg";
    if (starts(0x47, 0x49, 0x46, 0x38)) return "image/gif";
    if (starts(0x42, 0x4d)) return "image/bmp";
    return null;
}

// A chart's data block as the document keeps it: a title, an axis, bars of
// values by label, the series' names.
function parseChart(data) {
    const text = new TextDecoder("latin1").decode(data);
    if (!/^\*BEGIN GRAPHICS[^\n]*chart/i.test(text)) return null;
    const chart = { title: "", bars: [], legend: [], low: 0, high: null };
    for (const raw of text.split(/\r?\n/)) {
        const line = raw.trim();
        let m;
        if ((m = /^title\s+"(.*)"$/.exec(line))) chart.title = m[1];
        else if ((m = /^axis\s+y\s+(-?[\d.]+)\s+(-?[\d.]+)/.exec(line))) { chart.low = +m[1]; chart.high = +m[2]; }
        else if ((m = /^legend\s+(.*)$/.exec(line))) chart.legend = m[1].split(/\s+/);
        else if ((m = /^bar\s+(\S+)\s+(.*)$/.exec(line))) chart.bars.push({ label: m[1], values: m[2].split(/\s+/).map(Number).filter(Number.isFinite) });
    }
    return chart.bars.length > 0 ? chart : null;
}

const SVG = "http://www.w3.org/2000/svg";
const SERIES = ["#4c78a8", "#f58518", "#54a24b", "#e45756", "#72b7b2", "#b279a2"];

function svgElement(name, attributes, text) {
    const element = document.createElementNS(SVG, name);
    for (const [k, v] of Object.entries(attributes)) element.setAttribute(k, String(v));
    if (text !== undefined) element.textContent = text;
    return element;
}

function chartSvg(chart) {
    const w = 480, h = 320, left = 48, right = 12, top = chart.title ? 34 : 12, bottom = chart.legend.length ? 46 : 30;
    const svg = svgElement("svg", { viewBox: `0 0 ${w} ${h}`, preserveAspectRatio: "none", role: "img", "aria-label": chart.title || "chart" });
    const values = chart.bars.flatMap((b) => b.values);
    const high = chart.high !== null ? chart.high : Math.max(...values, 0);
    const low = Math.min(chart.low, ...values);
    const y = (v) => top + (h - top - bottom) * (1 - (v - low) / (high - low || 1));
    if (chart.title) svg.append(svgElement("text", { x: w / 2, y: 20, "text-anchor": "middle", "font-size": 14, "font-weight": "bold" }, chart.title));
    svg.append(svgElement("line", { x1: left, y1: y(low), x2: w - right, y2: y(low), stroke: "#888" }));
    svg.append(svgElement("line", { x1: left, y1: top, x2: left, y2: y(low), stroke: "#888" }));
    for (const v of [low, (low + high) / 2, high])
        svg.append(svgElement("text", { x: left - 4, y: y(v) + 4, "text-anchor": "end", "font-size": 10, fill: "#555" }, String(Math.round(v))));
    const group = (w - left - right) / chart.bars.length;
    chart.bars.forEach((bar, i) => {
        const width = (group * 0.75) / Math.max(bar.values.length, 1);
        bar.values.forEach((v, k) => {
            const x = left + i * group + group * 0.125 + k * width;
            svg.append(svgElement("rect", { x, y: Math.min(y(v), y(0)), width: width - 1, height: Math.abs(y(0) - y(v)), fill: SERIES[k % SERIES.length] }));
        });
        svg.append(svgElement("text", { x: left + (i + 0.5) * group, y: y(low) + 14, "text-anchor": "middle", "font-size": 11 }, bar.label));
    });
    chart.legend.forEach((name, k) => {
        const x = left + k * 90;
        svg.append(svgElement("rect", { x, y: h - 16, width: 10, height: 10, fill: SERIES[k % SERIES.length] }));
        svg.append(svgElement("text", { x: x + 14, y: h - 7, "font-size": 11 }, name));
    });
    return svg;
}

function objectContent(object) {
    if (object._content !== undefined) return object._content ? object._content.cloneNode(true) : null;
    let content = null;
    const type = pictureType(object.data);
    if (type) {
        if (!object._url) object._url = URL.createObjectURL(new Blob([object.data], { type }));
        content = document.createElement("img");
        content.src = object._url;
        content.alt = `picture at ${zqread.cellAddress(object.fromColumn, object.fromRow)}`;
    } else if (object.data) {
        const chart = parseChart(object.data);
        if (chart) content = chartSvg(chart);
    }
    if (!content) {
        content = document.createElement("span");
        content.textContent = object.link ? `linked picture ${object.link.path} (${object.link.reason || object.link.outcome})`
            : object.objectType === 21 ? "chart" : "graphic object";
    }
    object._content = content;
    return content.cloneNode(true);
}

// ---- Drawing -------------------------------------------------------------

function layout() {
    const grid = state.grid;
    const header = grid.header;
    const key = [grid.index, grid.lastRow, grid.lastColumn, grid.rowHeights.size, grid.columnWidths.size,
        grid.hiddenRows.length, grid.hiddenColumns.length, state.showHidden].join(",");
    if (key === state.layoutKey) return;
    state.layoutKey = key;
    const fontPt = header && header.defaultFont.size > 0 ? header.defaultFont.size : 10;
    const rowDefault = Math.max(18, Math.round(fontPt * 1.8));
    const columnDefault = header && header.defaultColumnWidth > 0 ? pixels(header.defaultColumnWidth) : 64;
    const heights = new Map(), widths = new Map();
    for (const [n, twips] of grid.rowHeights) heights.set(n, pixels(twips));
    for (const [n, twips] of grid.columnWidths) widths.set(n, pixels(twips));
    state.rows = new Axis(grid.lastRow, rowDefault, heights, grid.hiddenRanges("rows"), (n) => grid.rowHidden(n), state.showHidden);
    state.columns = new Axis(grid.lastColumn, columnDefault, widths, grid.hiddenRanges("columns"), (n) => grid.columnHidden(n), state.showHidden);
    state.rowHeaderWidth = 14 + 7 * String(grid.lastRow).length;
    state.titleRows = Math.min(grid.titleRows, state.rows.count);
    state.titleColumns = Math.min(grid.titleColumns, state.columns.count);
    state.titleHeight = state.rows.offset(state.titleRows + 1);
    state.titleWidth = state.columns.offset(state.titleColumns + 1);
    if (header) {
        ui.view.style.fontFamily = fontFamily(header.defaultFont.face || "");
        ui.view.style.fontSize = fontPt + "pt";
    }
    sizeScrollArea();
}

function sizeScrollArea() {
    const width = state.rowHeaderWidth + state.columns.total + 40;
    const height = HEADER_HEIGHT + state.rows.total + 40;
    state.scaleX = Math.min(width, MOST_SCROLL);
    state.scaleY = Math.min(height, MOST_SCROLL);
    state.realWidth = width;
    state.realHeight = height;
    ui.spacer.style.width = state.scaleX + "px";
    ui.spacer.style.height = state.scaleY + "px";
}

// The scroll position as pixels of the grid's body (the part past the
// title rows and columns), scaled where the grid is taller than a scroll
// area may be.
function bodyScroll() {
    const viewW = ui.scroller.clientWidth, viewH = ui.scroller.clientHeight;
    const scaled = (scroll, area, real, view) => area >= real || area <= view ? scroll : scroll * (real - view) / (area - view);
    return {
        x: scaled(ui.scroller.scrollLeft, state.scaleX, state.realWidth, viewW),
        y: scaled(ui.scroller.scrollTop, state.scaleY, state.realHeight, viewH),
    };
}
function setBodyScroll(x, y) {
    const viewW = ui.scroller.clientWidth, viewH = ui.scroller.clientHeight;
    const unscaled = (v, area, real, view) => area >= real || area <= view ? v : v * (area - view) / (real - view);
    if (x !== null) ui.scroller.scrollLeft = unscaled(x, state.scaleX, state.realWidth, viewW);
    if (y !== null) ui.scroller.scrollTop = unscaled(y, state.scaleY, state.realHeight, viewH);
}

// The rows (or columns) of one band in view: [number, pixel offset in the
// band] for each shown one.
function bandItems(axis, from, to, start, length) {
    const items = [];
    if (from > to) return items;
    let n = Math.max(from, axis.at(axis.offset(from) + start));
    const origin = axis.offset(from) + start;
    for (; n <= to; n++) {
        const size = axis.size(n);
        const at = axis.offset(n) - origin;
        if (at >= length) break;
        if (size > 0 && at + size > 0) items.push([n, at, size]);
        if (items.length > 2000) break;
    }
    return items;
}

let frameRequested = false;
function requestRender() {
    if (frameRequested) return;
    frameRequested = true;
    requestAnimationFrame(() => {
        frameRequested = false;
        render();
    });
}

function render() {
    const grid = state.grid;
    if (!grid) return;
    const started = performance.now();
    layout();
    const viewW = ui.scroller.clientWidth, viewH = ui.scroller.clientHeight;
    ui.view.style.width = viewW + "px";
    ui.view.style.height = viewH + "px";
    const scroll = bodyScroll();
    const left0 = state.rowHeaderWidth, top0 = HEADER_HEIGHT;
    const titleW = Math.min(state.titleWidth, Math.max(viewW - left0 - 40, 0));
    const titleH = Math.min(state.titleHeight, Math.max(viewH - top0 - 40, 0));
    const rows = state.rows, columns = state.columns;
    const bodyRows = bandItems(rows, state.titleRows + 1, rows.count, scroll.y, viewH - top0 - titleH);
    const bodyColumns = bandItems(columns, state.titleColumns + 1, columns.count, scroll.x, viewW - left0 - titleW);
    const titleRowItems = bandItems(rows, 1, state.titleRows, 0, titleH);
    const titleColumnItems = bandItems(columns, 1, state.titleColumns, 0, titleW);
    state.visible = { bodyRows, bodyColumns, titleRowItems, titleColumnItems, left0, top0, titleW, titleH };

    const made = [];
    const panes = [
        { rows: titleRowItems, columns: titleColumnItems, x: left0, y: top0, w: titleW, h: titleH, kind: "title-corner" },
        { rows: titleRowItems, columns: bodyColumns, x: left0 + titleW, y: top0, w: viewW - left0 - titleW, h: titleH, kind: "title-rows" },
        { rows: bodyRows, columns: titleColumnItems, x: left0, y: top0 + titleH, w: titleW, h: viewH - top0 - titleH, kind: "title-columns" },
        { rows: bodyRows, columns: bodyColumns, x: left0 + titleW, y: top0 + titleH, w: viewW - left0 - titleW, h: viewH - top0 - titleH, kind: "body" },
    ];
    for (const pane of panes) if (pane.w > 0 && pane.h > 0) made.push(drawPane(grid, pane));
    made.push(...drawHeaders(grid, panes));
    if (state.titleRows > 0 && titleH > 0) made.push(box("frozen-edge-row", 0, top0 + titleH - 1, viewW, 2));
    if (state.titleColumns > 0 && titleW > 0) made.push(box("frozen-edge-column", left0 + titleW - 1, 0, 2, viewH));
    ui.view.replaceChildren(...made);
    showSelection();
    showStatus();
    state.lastRender = { at: started, ms: performance.now() - started };
}

function box(className, x, y, w, h) {
    const element = document.createElement("div");
    element.className = className;
    element.style.left = x + "px";
    element.style.top = y + "px";
    if (w !== null) element.style.width = w + "px";
    if (h !== null) element.style.height = h + "px";
    return element;
}

function drawPane(grid, pane) {
    const element = box("pane " + pane.kind, pane.x, pane.y, pane.w, pane.h);
    if (pane.rows.length === 0 || pane.columns.length === 0) return element;
    const children = [];
    const firstColumn = pane.columns[0][0], lastColumn = pane.columns[pane.columns.length - 1][0];
    const columnAt = new Map(pane.columns.map((c) => [c[0], c]));
    // The grid's lines end with its last row and column.
    const paneRight = pane.columns[pane.columns.length - 1][1] + pane.columns[pane.columns.length - 1][2];
    const paneBottom = pane.rows[pane.rows.length - 1][1] + pane.rows[pane.rows.length - 1][2];
    for (const [, y, h] of pane.rows) children.push(box("row-line", 0, y + h - 1, paneRight, 1));
    for (const [, x, w] of pane.columns) children.push(box("column-line", x + w - 1, 0, 1, paneBottom));
    for (const [row, y, h] of pane.rows) {
        const [start, end] = grid.rowSpan(row);
        if (start === end) continue;
        // The first cell at or after the first column in view.
        let lo = start, hi = end;
        while (lo < hi) {
            const mid = (lo + hi) >>> 1;
            if (grid.columnOfCell(mid) < firstColumn) lo = mid + 1;
            else hi = mid;
        }
        // A text coming from a cell left of the view may spill into it.
        if (lo > start) {
            const before = lo - 1;
            const spill = spillEnd(grid, before, end, lastColumn);
            if (spill >= firstColumn) children.push(cellBox(grid, before, row, y, h, pane, columnAt, spill));
        }
        for (let i = lo; i < end; i++) {
            const column = grid.columnOfCell(i);
            if (column > lastColumn) break;
            if (!columnAt.has(column)) continue; // a hidden column
            children.push(cellBox(grid, i, row, y, h, pane, columnAt, spillEnd(grid, i, end, lastColumn)));
        }
    }
    for (const object of grid.objects) {
        const placed = objectBox(object, pane, paneRight);
        if (placed) children.push(placed);
    }
    if (!grid.loaded && pane.kind === "body") {
        const last = pane.rows[pane.rows.length - 1];
        const readUpTo = grid._rowCount > 0 ? grid._rowNumbers[grid._rowCount - 1] : 0;
        if (last && last[0] > readUpTo) {
            const note = box("loading", 4, Math.max(0, (pane.rows.find((r) => r[0] > readUpTo) || last)[1]), null, null);
            note.textContent = "reading…";
            children.push(note);
        }
    }
    element.replaceChildren(...children);
    return element;
}

// The last column a cell's text may spill into: the cells after it in the
// row that are empty, as a grid shows a long label, when the text is not
// wrapped and is left-aligned.
function spillEnd(grid, i, end, lastColumn) {
    const column = grid.columnOfCell(i);
    const style = grid.styleOfCell(i);
    const text = grid._textLength[i];
    if (text <= 0 || style.wraps || grid.numericCell(i) || (style.horizontal !== "general" && style.horizontal !== "left")) return column;
    const next = i + 1 < end ? grid.columnOfCell(i + 1) : Infinity;
    return Math.min(next - 1, lastColumn, column + 12);
}

function cellBox(grid, i, row, y, h, pane, columnAt, spill) {
    const column = grid.columnOfCell(i);
    const style = grid.styleOfCell(i);
    const styleId = grid._style[i] & 0x7fffffff;
    let x, w;
    const own = columnAt.get(column);
    if (own) {
        x = own[1];
        w = own[2];
    } else {
        x = state.columns.offset(column) - state.columns.offset(pane.columns[0][0]) + pane.columns[0][1];
        w = state.columns.size(column);
    }
    for (let c = column + 1; c <= spill; c++) {
        const item = columnAt.get(c);
        w += item ? item[2] : state.columns.size(c);
    }
    const element = box("cell " + styleClass(grid, styleId), x, y, w, h);
    if (spill > column) element.classList.add("spill");
    if (style.horizontal === "general" && grid.numericCell(i)) element.style.textAlign = "right";
    element.dataset.address = zqread.cellAddress(column, row);
    const text = grid.textAt(i);
    if (text) {
        const span = document.createElement("span");
        span.textContent = text;
        element.append(span);
    }
    return element;
}

// An object at its anchors: the corner cells and the offsets within them
// (X in twips, Y in 1/256 of the row's height).
function objectBox(object, pane, paneRight) {
    const rows = state.rows, columns = state.columns;
    const rowOrigin = rows.offset(pane.rows[0][0]) - pane.rows[0][1];
    const columnOrigin = columns.offset(pane.columns[0][0]) - pane.columns[0][1];
    const left = columns.offset(object.fromColumn) + object.fromX / TWIPS_PER_PIXEL - columnOrigin;
    const right = columns.offset(object.toColumn) + object.toX / TWIPS_PER_PIXEL - columnOrigin;
    const top = rows.offset(object.fromRow) + (object.fromY / 256) * rows.size(object.fromRow) - rowOrigin;
    const bottom = rows.offset(object.toRow) + (object.toY / 256) * rows.size(object.toRow) - rowOrigin;
    if (right <= left || bottom <= top || right < 0 || bottom < 0 || left > paneRight || top > pane.h) return null;
    const element = box("object", left, top, right - left, bottom - top);
    element.dataset.anchor = `${zqread.cellAddress(object.fromColumn, object.fromRow)}:${zqread.cellAddress(object.toColumn, object.toRow)}`;
    if (object.hasFrame) {
        const css = borderCss(object.frame[0]);
        if (css) element.style.border = css;
    }
    const content = objectContent(object);
    if (content) element.append(content);
    return element;
}

// The row numbers and column letters, each band in a pane of its own so
// that a row scrolled half out of the body does not reach into the titles.
function drawHeaders(grid, panes) {
    const made = [];
    const { left0, top0 } = state.visible;
    const band = (items, pane, vertical, titles) => {
        const x = vertical ? 0 : pane.x, y = vertical ? pane.y : 0;
        const w = vertical ? left0 : pane.w, h = vertical ? pane.h : top0;
        const element = box("pane heads", x, y, w, h);
        element.style.zIndex = "4";
        const axis = vertical ? state.rows : state.columns;
        const heads = [];
        for (const [n, at, size] of items) {
            const head = vertical ? box("head", 0, at, left0, size) : box("head", at, 0, size, top0);
            head.textContent = vertical ? String(n) : zqread.columnName(n);
            if (n <= titles) head.classList.add("title");
            if (axis.hiddenAt(n)) head.classList.add("hidden-shown");
            heads.push(head);
        }
        element.replaceChildren(...heads);
        if (w > 0 && h > 0) made.push(element);
    };
    band(panes[0].columns, panes[0], false, state.titleColumns);
    band(panes[1].columns, panes[1], false, state.titleColumns);
    band(panes[0].rows, panes[0], true, state.titleRows);
    band(panes[2].rows, panes[2], true, state.titleRows);
    made.push(box("corner", 0, 0, left0, top0));
    return made;
}

// ---- Selection, keys, find -------------------------------------------------

// Where a row (column) is drawn now, or null when it is out of view.
function placeOf(items, n) {
    for (const item of items) if (item[0] === n) return item;
    return null;
}

function showSelection() {
    const v = state.visible;
    if (!v) return;
    const { row, column } = state.selected;
    const inTitleRow = row <= state.titleRows, inTitleColumn = column <= state.titleColumns;
    const r = placeOf(inTitleRow ? v.titleRowItems : v.bodyRows, row);
    const c = placeOf(inTitleColumn ? v.titleColumnItems : v.bodyColumns, column);
    if (r && c) {
        const x = v.left0 + (inTitleColumn ? 0 : v.titleW) + c[1];
        const y = v.top0 + (inTitleRow ? 0 : v.titleH) + r[1];
        ui.view.append(box("selection", x - 1, y - 1, c[2] + 1, r[2] + 1));
    }
    showCellInfo();
}

function describeStyle(style) {
    if (!style) return "";
    const parts = [];
    if (style.formatOnly) parts.push("format only");
    if (style.font) parts.push(`${style.font.face} ${style.font.size}pt${style.font.bold ? " bold" : ""}${style.font.italic ? " italic" : ""}${style.font.underline ? " underlined" : ""}`);
    if (style.horizontal !== "general") parts.push(style.horizontal);
    if (style.wraps) parts.push("wrapped");
    if (style.textColour !== "#000000") parts.push("text " + style.textColour);
    if (style.shading) parts.push("shading " + shadingColour(style.shading));
    else if (style.backColour !== WHITE) parts.push("fill " + style.backColour);
    if (style.borders) {
        const sides = ["left", "top", "right", "bottom"].filter((s) => style.borders[s].name !== "none");
        if (sides.length) parts.push("borders " + sides.map((s) => `${s} ${style.borders[s].name}`).join(", "));
    }
    return parts.join(" · ");
}

function showCellInfo() {
    const grid = state.grid;
    const { row, column } = state.selected;
    ui.address.textContent = zqread.cellAddress(column, row);
    const cell = grid ? grid.cell(row, column) : null;
    ui.text.textContent = cell && cell.text !== null ? cell.text : "";
    ui.text.title = ui.text.textContent;
    if (cell && cell.value !== null && cell.valueType !== "text") {
        ui.value.hidden = false;
        ui.value.textContent = `${cell.valueType} ${typeof cell.value === "string" ? cell.value : String(cell.value)}`;
    } else {
        ui.value.hidden = true;
    }
    const format = cell && cell.valueType !== "empty" && cell.valueType !== "text" ? `format ${cell.numberFormat}` : "";
    ui.format.textContent = cell ? [format, describeStyle(cell.style)].filter(Boolean).join(" · ") : "";
}

function showStatus() {
    const grid = state.grid;
    if (!grid) return;
    const parts = [`sheet ${grid.number} of ${state.doc.sheetNames.length}`, `${grid.count.toLocaleString("en")} cells`];
    if (!grid.loaded) {
        const r = state.doc.reading();
        parts.push(`reading ${r.size > 0 ? Math.round((100 * r.position) / r.size) : 0}%`);
    }
    ui.status.textContent = parts.join(" · ");
}

function select(row, column, reveal = true) {
    const rows = state.rows, columns = state.columns;
    row = Math.min(Math.max(row, 1), rows.count);
    column = Math.min(Math.max(column, 1), columns.count);
    state.selected = { row, column };
    if (reveal) revealSelection();
    requestRender();
}

// Scrolls the selected cell into the body's view (title rows and columns
// are always in view).
function revealSelection() {
    const { row, column } = state.selected;
    const v = state.visible;
    if (!v) return;
    const scroll = bodyScroll();
    // The scroll that brings n of axis into a body band of length pixels
    // (past titles title ones), or null when it is in view already.
    const reveal = (axis, n, titles, at, length) => {
        if (n <= titles) return null;
        const start = axis.offset(n) - axis.offset(titles + 1);
        const end = start + axis.size(n);
        if (start < at) return start;
        if (end > at + length) return end - length;
        return null;
    };
    const y = reveal(state.rows, row, state.titleRows, scroll.y, ui.scroller.clientHeight - v.top0 - v.titleH);
    const x = reveal(state.columns, column, state.titleColumns, scroll.x, ui.scroller.clientWidth - v.left0 - v.titleW);
    if (x !== null || y !== null) setBodyScroll(x, y);
}

// The next shown row (column) from n in direction step.
function nextShown(axis, n, step) {
    let m = n + step;
    while (m >= 1 && m <= axis.count && axis.size(m) === 0) m += step;
    return m >= 1 && m <= axis.count ? m : n;
}

function cellAtPoint(clientX, clientY) {
    const v = state.visible;
    if (!v) return null;
    const bounds = ui.scroller.getBoundingClientRect();
    const x = clientX - bounds.left, y = clientY - bounds.top;
    if (x < v.left0 || y < v.top0) return null;
    const find = (items, at) => items.find(([, start, size]) => at >= start && at < start + size);
    const r = y < v.top0 + v.titleH ? find(v.titleRowItems, y - v.top0) : find(v.bodyRows, y - v.top0 - v.titleH);
    const c = x < v.left0 + v.titleW ? find(v.titleColumnItems, x - v.left0) : find(v.bodyColumns, x - v.left0 - v.titleW);
    return r && c ? { row: r[0], column: c[0] } : null;
}

function onKey(event) {
    if (!state.grid) return;
    const { row, column } = state.selected;
    const page = Math.max(1, (state.visible ? state.visible.bodyRows.length : 20) - 2);
    const rows = state.rows, columns = state.columns;
    const ctrl = event.ctrlKey || event.metaKey;
    let to = null;
    switch (event.key) {
        case "ArrowDown": to = [nextShown(rows, row, 1), column]; break;
        case "ArrowUp": to = [nextShown(rows, row, -1), column]; break;
        case "ArrowRight": case "Tab": to = [row, nextShown(columns, column, event.shiftKey && event.key === "Tab" ? -1 : 1)]; break;
        case "ArrowLeft": to = [row, nextShown(columns, column, -1)]; break;
        case "PageDown": to = [rows.at(rows.offset(row) + page * rows.size0), column]; break;
        case "PageUp": to = [rows.at(Math.max(rows.offset(row) - page * rows.size0, 0)), column]; break;
        case "Home": to = ctrl ? [1, 1] : [row, 1]; break;
        case "End": to = ctrl ? [Math.max(state.grid.usedRows, 1), Math.max(state.grid.usedColumns, 1)] : [row, Math.max(state.grid.usedColumns, 1)]; break;
        case "f": case "F":
            if (ctrl) { event.preventDefault(); ui.find.focus(); ui.find.select(); }
            return;
        default: return;
    }
    event.preventDefault();
    select(to[0], to[1]);
}

// The next cell, from the selection on, whose text holds the search text
// (letter case aside), wrapping at the sheet's end.
function find(step) {
    const grid = state.grid;
    const wanted = ui.find.value.toLocaleLowerCase();
    if (!grid || !wanted) return;
    const n = grid.count;
    if (n === 0) return;
    const [start, end] = grid.rowSpan(state.selected.row);
    let at = start;
    while (at < end && grid.columnOfCell(at) < state.selected.column) at++;
    const here = at < end && grid.columnOfCell(at) === state.selected.column;
    let i = step > 0 ? (here ? at + 1 : at) : at - 1;
    for (let k = 0; k < n; k++, i += step) {
        i = ((i % n) + n) % n;
        const text = grid.textAt(i);
        if (text && text.toLocaleLowerCase().includes(wanted)) {
            clearFindNote();
            select(grid.rowOfCell(i), grid.columnOfCell(i));
            return;
        }
    }
    clearFindNote();
    say("info", `“${ui.find.value}” is not in this sheet.`);
    ui.messages.lastChild.dataset.find = "1";
}
function clearFindNote() {
    for (const p of [...ui.messages.children]) if (p.dataset.find) p.remove();
}

// ---- Downloads -------------------------------------------------------------

function download(format) {
    const grid = state.grid;
    if (!state.doc || !grid) return;
    const parts = [];
    let warnings = [];
    try {
        ({ warnings } = state.doc.sheet(grid.index).write(format, (chunk) => parts.push(chunk.slice())));
    } catch (error) {
        say("error", `The ${format === "csv" ? "CSV" : "JSON lines"} of sheet “${grid.name}” is incomplete: ${error.message}.`);
    }
    for (const w of warnings) say("warning", w);
    const stem = state.fileName.replace(/\.[^.]*$/, "") || "document";
    const safe = (text) => text.replace(/[\\/:*?"<>|\s\u0000-\u001f]+/g, "_").slice(0, 60) || "sheet";
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob(parts, { type: format === "csv" ? "text/csv" : "application/jsonl" }));
    link.download = `${safe(stem)}-${grid.number}-${safe(grid.name)}.${format === "csv" ? "csv" : "jsonl"}`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// ---- Documents and sheets ----------------------------------------------------

function nextTask() {
    return new Promise((resolve) => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => resolve();
        channel.port2.postMessage(0);
    });
}

function setControls(enabled) {
    for (const control of [ui.find, ui.findNext, ui.findPrevious, ui.showHidden, ui.csv, ui.jsonl]) control.disabled = !enabled;
}

async function openFile(file) {
    if (!file) return;
    try {
        await readDocument(file);
    } finally {
        state.opened++;
    }
}

async function readDocument(file) {
    performance.mark("zqviewer-file");
    const token = ++state.loadToken;
    if (state.reading) state.reading.close();
    state.reading = null;
    clearMessages();
    say("info", `Reading ${file.name}…`);
    ui.name.textContent = file.name;
    await new Promise((resolve) => requestAnimationFrame(resolve));
    let doc;
    try {
        doc = await zqread.open(file, { name: file.name });
    } catch (error) {
        if (token !== state.loadToken) return;
        clearMessages();
        say("error", openFailure(error, file.name));
        closeDocument();
        ui.empty.hidden = false;
        return;
    }
    if (token !== state.loadToken) {
        doc.close();
        return;
    }
    performance.mark("zqviewer-opened");
    closeDocument();
    state.doc = doc;
    state.fileName = file.name;
    clearMessages();
    if (!doc.complete)
        say("error", `${file.name} is damaged or cut short: only ${doc.sheetNames.length} ${doc.sheetNames.length === 1 ? "sheet" : "sheets"} could be read, and what is shown may be incomplete.`);
    ui.empty.hidden = true;
    ui.tabs.replaceChildren(...doc.sheetNames.map((name, i) => {
        const tab = document.createElement("button");
        tab.setAttribute("role", "tab");
        tab.textContent = name || `Sheet ${i + 1}`;
        tab.addEventListener("click", () => showSheet(i));
        return tab;
    }));
    setControls(true);
    await showSheet(0);
}

function closeDocument() {
    if (state.reading) state.reading.close();
    state.reading = null;
    if (state.doc) state.doc.close();
    for (const grid of state.cache.values()) for (const o of grid.objects) if (o._url) URL.revokeObjectURL(o._url);
    state.doc = null;
    state.grid = null;
    state.cache.clear();
    state.styleRules.clear();
    while (cellRules.cssRules.length) cellRules.deleteRule(0);
    state.layoutKey = "";
    ui.tabs.replaceChildren();
    ui.view.replaceChildren();
    for (const part of [ui.address, ui.text, ui.value, ui.format, ui.status]) part.textContent = "";
    ui.find.value = "";
    setControls(false);
}

// Shows sheet index: from the cache, or read a batch at a time with a paint
// after the first batch, so that the first rows show while the rest comes.
async function showSheet(index) {
    const doc = state.doc;
    if (!doc) return;
    const token = ++state.loadToken;
    if (state.reading) state.reading.close();
    state.reading = null;
    [...ui.tabs.children].forEach((tab, i) => tab.setAttribute("aria-selected", String(i === index)));
    for (const p of [...ui.messages.children]) if (p.dataset.sheet) p.remove();
    state.sheetIndex = index;
    state.selected = { row: 1, column: 1 };
    state.layoutKey = "";
    ui.scroller.scrollTop = 0;
    ui.scroller.scrollLeft = 0;
    let finished;
    state.idle = new Promise((resolve) => { finished = resolve; });
    try {
        const cached = state.cache.get(index);
        if (cached) {
            state.grid = cached;
            render();
            sheetMessages(cached);
            return;
        }
        let reading;
        try {
            reading = doc.sheet(index).startReading();
        } catch (error) {
            say("error", `Sheet “${doc.sheetNames[index]}” cannot be read: ${error.message}.`);
            state.grid = null;
            ui.view.replaceChildren();
            return;
        }
        state.reading = reading;
        state.grid = reading.grid;
        let more = reading.step(64 << 10);
        render();
        performance.mark("zqviewer-first-screen");
        requestAnimationFrame(() => performance.mark("zqviewer-first-paint"));
        while (more) {
            await nextTask();
            if (token !== state.loadToken) return;
            const start = performance.now();
            while (more && performance.now() - start < SLICE_MS) more = reading.step();
            requestRender();
        }
        state.reading = null;
        // Keep the sheet before this one too, for a quick way back.
        state.cache.set(index, reading.grid);
        while (state.cache.size > 2) state.cache.delete(state.cache.keys().next().value);
        render();
        sheetMessages(reading.grid);
    } catch (error) {
        if (token === state.loadToken) say("error", `Sheet “${doc.sheetNames[index]}” cannot be read: ${error.message}.`);
    } finally {
        finished();
    }
}

function sheetMessages(grid) {
    const shown = grid.errors.slice(0, 5);
    for (const error of shown) {
        say("error", `Sheet “${grid.name}”: ${error.message}.`);
        ui.messages.lastChild.dataset.sheet = "1";
    }
    if (grid.errors.length > shown.length) {
        say("error", `Sheet “${grid.name}”: ${grid.errors.length - shown.length} more errors.`);
        ui.messages.lastChild.dataset.sheet = "1";
    }
    for (const object of grid.objects) {
        if (object.link && object.link.outcome !== "opened") {
            say("warning", `Sheet “${grid.name}”: the picture at ${zqread.cellAddress(object.fromColumn, object.fromRow)} is the linked file ${object.link.path}, which a page cannot open.`);
            ui.messages.lastChild.dataset.sheet = "1";
        }
    }
}

// ---- Wiring ----------------------------------------------------------------

ui.file.addEventListener("change", () => openFile(ui.file.files[0]));
ui.scroller.addEventListener("scroll", requestRender, { passive: true });
window.addEventListener("resize", requestRender);
ui.scroller.addEventListener("keydown", onKey);
ui.scroller.addEventListener("mousedown", (event) => {
    const at = cellAtPoint(event.clientX, event.clientY);
    if (at) select(at.row, at.column, false);
});
ui.showHidden.addEventListener("change", () => {
    state.showHidden = ui.showHidden.checked;
    state.layoutKey = "";
    requestRender();
});
ui.find.addEventListener("keydown", (event) => {
    if (event.key === "Enter") {
        event.preventDefault();
        find(event.shiftKey ? -1 : 1);
    } else if (event.key === "Escape") {
        ui.scroller.focus();
    }
});
ui.findNext.addEventListener("click", () => find(1));
ui.findPrevious.addEventListener("click", () => find(-1));
ui.csv.addEventListener("click", () => download("csv"));
ui.jsonl.addEventListener("click", () => download("jsonl"));

for (const target of [document.body]) {
    target.addEventListener("dragover", (event) => {
        event.preventDefault();
        document.body.classList.add("dragging");
    });
    target.addEventListener("dragleave", (event) => {
        if (event.relatedTarget === null) document.body.classList.remove("dragging");
    });
    target.addEventListener("drop", (event) => {
        event.preventDefault();
        document.body.classList.remove("dragging");
        const file = event.dataTransfer && event.dataTransfer.files[0];
        if (file) openFile(file);
    });
}

// For a program that drives the page (the tests): the state, and a promise
// that is settled once the sheet in view has been read whole.
window.zqviewer = {
    state,
    idle: () => state.idle,
    select,
    scrollToRow(row) {
        select(row, state.selected.column);
    },
};
zqread.init().catch((error) => say("error", `The reader cannot start in this browser: ${error.message}.`));
