// The WebAssembly build against native zqdump, side by side in one run:
//
//   node bench/wasm_bench.mjs [--runs 5]
//
// - Node: sheet.toCsv() of a sheet of a million cells (tall-1m) against
//   `zqdump -f csv --sheet 1` of the same sheet, and the same for the first
//   sheet of mix-1m (a quarter of its million cells); in pairs, native first
//   then the package, each pair's ratio, the median of the ratios.
// - The viewer in headless Chromium, mix-1m: the first screen of sheet 1
//   (from the file's arrival in the page to the paint after the first rows)
//   against `zqdump -f csv --sheet 1 | head -1`; a jump to the last row
//   (from the key to the end of the frame that draws it); the page's
//   memory (its renderer process's own, RssAnon) against the document's size.
// - The size of zqread.wasm and its loader, gzip'd.
//
// Needs the native and wasm builds (build/native, build/wasm) and js/'s
// node_modules (puppeteer-core, Debian's Chromium). The documents are made by
// bench/gen_document.py into build/wasm/bench-documents, once. The machine's
// load is printed before and after: the figures compare only within a run.
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { cpus, loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { gzipSync } from "node:zlib";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const zqdump = join(root, "build/native/bin/zqdump");
const packageDir = join(root, "build/wasm/js");
const viewer = join(root, "build/wasm/viewer/zqread-viewer.html");
const runsAt = process.argv.indexOf("--runs");
const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 5;

const median = (values) => {
    const sorted = [...values].sort((a, b) => a - b);
    const mid = sorted.length >> 1;
    return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (v) => `${v.toFixed(0)} ms`;
const load = () => loadavg().map((l) => l.toFixed(2)).join(" ");

function documentOf(shape) {
    const folder = join(root, "build/wasm/bench-documents");
    mkdirSync(folder, { recursive: true });
    const file = join(folder, `${shape}-1m.zqs`);
    if (!existsSync(file))
        execFileSync("/usr/bin/python3", [join(root, "bench/gen_document.py"), "--shape", shape, "--cells", "1000000",
            "--out", file, "--csv", join(folder, `${shape}-1m.csv`)]);
    return file;
}

function wall(command, args, options = {}) {
    const start = process.hrtime.bigint();
    const run = spawnSync(command, args, { maxBuffer: 1 << 30, ...options });
    const took = Number(process.hrtime.bigint() - start) / 1e6;
    if (run.status !== 0 && !options.allowFailure) throw new Error(`${command} failed: ${run.stderr}`);
    return took;
}

console.log(`== machine: ${cpus().length} cpus, ${cpus()[0].model}; load before: ${load()}`);

// ---- Node ---------------------------------------------------------------
const zqread = await import(pathToFileURL(join(packageDir, "index.mjs")));
for (const shape of ["tall", "mix"]) {
    const file = documentOf(shape);
    const bytes = readFileSync(file);
    const doc = await zqread.open(bytes, { name: file });
    const sheet = doc.sheet(0);
    sheet.toCsv(); // the module's code settles in
    const native = [], wasm = [], ratios = [];
    let size = 0;
    for (let i = 0; i < runs; i++) {
        const a = wall(zqdump, ["-q", "-f", "csv", "--sheet", "1", file], { stdio: ["ignore", "ignore", "pipe"] });
        const start = performance.now();
        size = sheet.toCsv().length;
        const b = performance.now() - start;
        native.push(a);
        wasm.push(b);
        ratios.push(b / a);
    }
    doc.close();
    console.log(`== Node, ${shape}-1m sheet 1 (${(bytes.length / 1e6).toFixed(1)} MB document, ${(size / 1e6).toFixed(1)} M characters of CSV), ${runs} pairs`);
    console.log(`   native zqdump -f csv --sheet 1 (process): median ${ms(median(native))}`);
    console.log(`   sheet.toCsv() in Node:                    median ${ms(median(wasm))}`);
    console.log(`   ratio toCsv / zqdump: median ${median(ratios).toFixed(2)}x (${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)}); target at most 1.3x`);
}

// ---- The viewer -----------------------------------------------------------
const puppeteer = createRequire(join(root, "js/package.json"))("puppeteer-core");
const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"];
if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
// A browser of its own for each run, so that no page before it has left
// memory in the renderer measured.
let browser = null, profile = null;
async function freshBrowser() {
    if (browser) await browser.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
    profile = mkdtempSync(join(tmpdir(), "zqread-bench-chromium-"));
    browser = await puppeteer.launch({ executablePath: "/usr/bin/chromium", headless: true, userDataDir: profile, args });
}

// The resident memory of each renderer process, by id, after a garbage
// collection in the page.
async function rendererMemory(page) {
    const collect = await page.createCDPSession();
    await collect.send("HeapProfiler.collectGarbage");
    await collect.detach();
    const session = await browser.target().createCDPSession();
    const { processInfo } = await session.send("SystemInfo.getProcessInfo");
    await session.detach();
    const memory = new Map();
    for (const p of processInfo.filter((p) => p.type === "renderer")) {
        try {
            const status = readFileSync(`/proc/${p.id}/status`, "utf8");
            const kb = (field) => Number(new RegExp(field + ":\\s+(\\d+)").exec(status)[1]) * 1024;
            memory.set(p.id, { anon: kb("RssAnon"), resident: kb("VmRSS") });
        } catch {
            // a renderer that has gone
        }
    }
    return memory;
}

try {
    const file = documentOf("mix");
    const size = readFileSync(file).length;
    const native = [], first = [], ratios = [], jumps = [], memory = [], resident = [];
    let baseline = 0, parts = null;
    for (let i = 0; i < runs; i++) {
        const a = wall("sh", ["-c", `${zqdump} -q -f csv --sheet 1 "$1" | head -1 >/dev/null`, "sh", file]);
        await freshBrowser();
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 800 });
        await page.goto(pathToFileURL(viewer).href);
        await page.evaluate(() => window.zqviewer.idle());
        const before = await rendererMemory(page);
        const input = await page.$("#file");
        await input.uploadFile(file);
        await page.waitForFunction(() => performance.getEntriesByName("zqviewer-first-paint").length > 0, { timeout: 60000 });
        const b = await page.evaluate(() => performance.getEntriesByName("zqviewer-first-paint")[0].startTime -
            performance.getEntriesByName("zqviewer-file")[0].startTime);
        native.push(a);
        first.push(b);
        ratios.push(b / a);
        await page.evaluate(() => window.zqviewer.idle());
        // From the key to the end of the frame's drawing, which the paint of
        // that frame follows.
        jumps.push(await page.evaluate(async () => {
            const v = window.zqviewer;
            document.getElementById("scroller").focus();
            const start = performance.now();
            document.getElementById("scroller").dispatchEvent(new KeyboardEvent("keydown", { key: "End", ctrlKey: true, bubbles: true }));
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const last = v.state.grid.usedRows;
            const shown = [...document.querySelectorAll("#view .pane.heads .head")].some((h) => h.textContent === String(last));
            if (!shown) throw new Error(`row ${last} is not drawn`);
            const drawn = v.state.lastRender;
            return drawn.at + drawn.ms - start;
        }));
        // The page's renderer is the one the document made grow.
        const after = await rendererMemory(page);
        const growth = (id) => after.get(id).anon - (before.has(id) ? before.get(id).anon : 0);
        let own = null;
        for (const id of after.keys()) if (own === null || growth(id) > growth(own)) own = id;
        memory.push(after.get(own).anon);
        resident.push(after.get(own).resident);
        baseline = before.has(own) ? before.get(own).anon : 0;
        if (i === runs - 1) {
            parts = await page.evaluate(() => {
                const s = window.zqviewer.state;
                return { wasm: s.doc._M.HEAPU8.length, grid: s.grid.byteSize, heap: performance.memory ? performance.memory.usedJSHeapSize : 0 };
            });
        }
        await page.close();
    }
    console.log(`== viewer, mix-1m (${(size / 1e6).toFixed(1)} MB, 4 sheets of 250,000 cells), ${runs} pairs`);
    console.log(`   native zqdump -f csv --sheet 1 | head -1: median ${ms(median(native))}`);
    console.log(`   first screen of sheet 1 in the page:     median ${ms(median(first))}`);
    console.log(`   ratio: median ${median(ratios).toFixed(2)}x (${Math.min(...ratios).toFixed(2)} to ${Math.max(...ratios).toFixed(2)}); target at most 2x`);
    console.log(`   jump to the last row, key to drawn: median ${ms(median(jumps))} (${ms(Math.min(...jumps))} to ${ms(Math.max(...jumps))}); target within 100 ms`);
    const m = median(memory);
    console.log(`   page memory (its renderer's own, RssAnon): ${(m / 1e6).toFixed(0)} MB with sheet 1 read, ${(baseline / 1e6).toFixed(0)} MB before the document;` +
        ` ${(m / size).toFixed(2)}x the document's size (${((m - baseline) / size).toFixed(2)}x for what the document adds); target at most 4x`);
    console.log(`   (resident with the browser's shared libraries and fonts: ${(median(resident) / 1e6).toFixed(0)} MB)`);
    console.log(`   of which: module memory ${(parts.wasm / 1e6).toFixed(0)} MB, the sheet's grid ${(parts.grid / 1e6).toFixed(0)} MB, JavaScript heap ${(parts.heap / 1e6).toFixed(0)} MB`);
} finally {
    if (browser) await browser.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
}

// ---- One-byte reads ----------------------------------------------------------
// The reader asks its host for every document byte through a function
// pointer: what such a call costs here and in WebAssembly under this Node.
{
    const place = mkdtempSync(join(tmpdir(), "zqread-bench-reads-"));
    try {
        const source = join(root, "bench/indirect_read.cpp");
        execFileSync("g++", ["-O2", "-o", join(place, "native"), source]);
        execFileSync("em++", ["-O3", "-sENVIRONMENT=node", "-sSINGLE_FILE=1", "-sALLOW_MEMORY_GROWTH=1", "-o", join(place, "wasm.js"), source],
            { env: { ...process.env, NODE_PATH: "/usr/share/nodejs" } });
        const native = execFileSync(join(place, "native"), { encoding: "utf8" }).trim();
        const wasm = execFileSync(process.execPath, [join(place, "wasm.js")], { encoding: "utf8" }).trim();
        console.log("== one-byte reads through a function pointer, 45 MB");
        console.log(`   native: ${native}; WebAssembly in Node ${process.versions.node}: ${wasm}`);
    } finally {
        rmSync(place, { recursive: true, force: true });
    }
}

// ---- Size ---------------------------------------------------------------------
const gz = (path) => gzipSync(readFileSync(path), { level: 9 }).length;
const wasmGz = gz(join(packageDir, "zqread.wasm"));
const loaderGz = gz(join(root, "build/wasm/module/zqread.js"));
const entryGz = gz(join(packageDir, "index.mjs"));
const kb = (v) => `${(v / 1024).toFixed(0)} KB`;
console.log("== size, gzip'd (zlib, level 9)");
console.log(`   zqread.wasm ${kb(wasmGz)}, its loader ${kb(loaderGz)}: ${kb(wasmGz + loaderGz)}; target at most 250 KB`);
console.log(`   with the package's API (index.mjs: loader and API) ${kb(wasmGz + entryGz)}; the viewer page ${kb(gz(viewer))}`);
console.log(`== load after: ${load()}`);
