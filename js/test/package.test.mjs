// The package against native zqdump: every fixture, the example and
// generated documents in every format, byte for byte, with the same errors
// and warnings; then the package's own API (sheets, records, grids, errors,
// limits) and its two entry points.
//
// ZQREAD_PACKAGE: the built package (default build/wasm/js); ZQDUMP: the
// native tool (default build/native/bin/zqdump).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createRequire } from "node:module";
import { dirname, join, relative, resolve } from "node:path";
import { describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const packageDir = resolve(process.env.ZQREAD_PACKAGE || join(root, "build/wasm/js"));
const zqdump = resolve(process.env.ZQDUMP || join(root, "build/native/bin/zqdump"));
const zqread = await import(pathToFileURL(join(packageDir, "index.mjs")));
const zqreadCjs = createRequire(import.meta.url)(join(packageDir, "index.cjs"));

// Native zqdump over standard input: its output, its errors and warnings
// (the lines it prints about the document), and whether it failed.
function native(bytes, args) {
    const run = spawnSync(zqdump, [...args, "-"], { input: bytes, maxBuffer: 1 << 30, env: { ...process.env, LC_ALL: "C" } });
    const prefix = "zqdump: standard input: ";
    const errors = [], warnings = [];
    for (const line of run.stderr.toString("utf8").split("\n")) {
        if (!line.startsWith(prefix)) continue;
        const message = line.slice(prefix.length);
        if (message.startsWith("warning: ")) warnings.push(message.slice("warning: ".length));
        else errors.push(message);
    }
    return { output: run.stdout, errors, warnings, status: run.status };
}

// The package's output of a document (or of one sheet) in a format, as
// bytes, with its errors and warnings.
function written(doc, format, sheets) {
    const chunks = [];
    try {
        const { warnings } = doc.write(format, (chunk) => chunks.push(Buffer.from(chunk)), sheets ? { sheets } : {});
        return { output: Buffer.concat(chunks), errors: [], warnings, failed: false };
    } catch (error) {
        assert.ok(error instanceof zqread.Error, String(error));
        return { output: Buffer.concat(chunks), errors: error.errors, warnings: error.warnings, failed: true, error };
    }
}

// Runs work in a fresh temporary folder, removed afterwards.
async function inTemporaryFolder(prefix, work) {
    const place = mkdtempSync(join(tmpdir(), prefix));
    try {
        return await work(place);
    } finally {
        rmSync(place, { recursive: true, force: true });
    }
}

function fixtureFiles() {
    const fixtures = join(root, "tests/fixtures");
    return [
        ...readdirSync(fixtures).filter((f) => f.endsWith(".zqs")).map((f) => join(fixtures, f)),
        join(root, "examples/quarterly_report.zqs"),
    ];
}

// Documents of every shape the benchmark generator writes, small; made once
// into the build folder.
function generatedFiles() {
    const folder = join(dirname(packageDir), "test-documents");
    mkdirSync(folder, { recursive: true });
    const shapes = [
        ["mix-20k", ["--shape", "mix", "--cells", "20000"]],
        ["tall-20k", ["--shape", "tall", "--cells", "20000"]],
        ["sheets-3k", ["--shape", "sheets", "--cells", "3000"]],
        ["small", ["--sheets", "2", "--rows", "40", "--columns", "6", "--title-rows", "3", "--title-columns", "2"]],
    ];
    return shapes.map(([name, args]) => {
        const file = join(folder, name + ".zqs");
        if (!existsSync(file)) {
            const made = spawnSync("/usr/bin/python3", [join(root, "bench/gen_document.py"), ...args,
                "--out", file, "--csv", join(folder, name + ".csv")]);
            assert.equal(made.status, 0, made.stderr.toString());
        }
        return file;
    });
}

function compare(doc, bytes, format, sheet) {
    const args = ["-f", format, ...(sheet ? ["--sheet", sheet] : [])];
    const expected = native(bytes, args);
    const got = written(doc, format, sheet ? [sheet] : undefined);
    assert.equal(got.failed, expected.status !== 0, `failure: ${got.errors.join("; ")} against ${expected.errors.join("; ")}`);
    assert.deepEqual(got.errors, expected.errors);
    assert.deepEqual(got.warnings, expected.warnings);
    assert.ok(got.output.equals(expected.output),
        `${format}${sheet ? " sheet " + sheet : ""}: ${got.output.length} bytes against zqdump's ${expected.output.length}` +
        ` (first difference at ${firstDifference(got.output, expected.output)})`);
    return got;
}

function firstDifference(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; i++) if (a[i] !== b[i]) return i;
    return n;
}

// The sheets of a document to write one at a time as CSV: all of them, or
// the first and last few of a document of hundreds.
function csvSheets(doc) {
    const numbers = doc.sheetNames.map((_, i) => String(i + 1));
    return numbers.length <= 12 ? numbers : [...numbers.slice(0, 4), ...numbers.slice(-4)];
}

describe("every document in every format is byte for byte zqdump's", () => {
    for (const file of [...fixtureFiles(), ...generatedFiles()]) {
        test(relative(root, file), async () => {
            const bytes = readFileSync(file);
            let doc;
            try {
                doc = await zqread.open(bytes, { name: "standard input" });
            } catch (error) {
                // A document that does not open fails every format the same way.
                const expected = native(bytes, ["-f", "jsonl"]);
                assert.notEqual(expected.status, 0);
                assert.ok(error instanceof zqread.Error);
                assert.deepEqual([error.message], expected.errors);
                for (const format of zqread.formats) {
                    const again = native(bytes, ["-f", format]);
                    assert.deepEqual(again.errors, expected.errors, format);
                }
                return;
            }
            try {
                for (const format of ["text", "jsonl", "html"]) compare(doc, bytes, format);
                compare(doc, bytes, "csv"); // one sheet, or a usage error as zqdump's
                for (const sheet of csvSheets(doc)) compare(doc, bytes, "csv", sheet);
                // The strings are the same bytes.
                const csv = native(bytes, ["-f", "csv", "--sheet", "1"]);
                if (csv.status === 0) assert.equal(doc.sheet(0).toCsv(), csv.output.toString("utf8"));
            } finally {
                doc.close();
            }
        });
    }
});

describe("the document's name", () => {
    test("is the name outputs carry, as zqdump's file name", async () => {
        const file = "examples/quarterly_report.zqs";
        const doc = await zqread.open(readFileSync(join(root, file)), { name: file });
        for (const [format, method] of [["text", "toText"], ["jsonl", "toJsonl"], ["html", "toHtml"]]) {
            const run = spawnSync(zqdump, ["-q", "-f", format, file], { cwd: root, maxBuffer: 1 << 28 });
            assert.equal(doc[method](), run.stdout.toString("utf8"), format);
        }
        doc.close();
    });
});

describe("records and grids carry what zqdump's JSON lines say", () => {
    // Every cell record against zqdump's JSON lines record of the same cell:
    // place, text and every field of its look.
    for (const file of fixtureFiles().filter((f) => /tool_basic|tool_strings|xlsx_styles|tool_out_of_order|quarterly|objects_record_fields/.test(f))) {
        test(relative(root, file), async () => {
            const bytes = readFileSync(file);
            const doc = await zqread.open(bytes, { name: "standard input" });
            const lines = native(bytes, ["-f", "jsonl"]).output.toString("utf8").trim().split("\n").map((l) => JSON.parse(l));
            for (const sheet of doc.sheets) {
                const expected = lines.filter((l) => l.sheetNumber === sheet.number && l.type !== "error");
                const got = [...sheet.records({ onError: "skip" })];
                assert.equal(got.length, expected.length, sheet.name);
                const header = got.find((r) => r.type === "header");
                got.forEach((record, i) => {
                    const line = expected[i];
                    assert.equal(record.type, line.type);
                    if (record.type === "cell") {
                        assert.equal(record.address, line.address);
                        assert.equal(record.text, line.text === undefined ? null : line.text);
                        assert.equal(record.valueType, line.valueType);
                        const value = line.value !== undefined ? line.value : line.valueType === "text" ? record.text : null;
                        assert.deepEqual(record.value, value, record.address);
                        assert.equal(record.style.cellFlags, line.cellFlags);
                        assert.equal(record.style.textColour, line.textColour || "#000000");
                        assert.equal(record.style.backColour, line.backColour || "#ffffff");
                        // The lines leave out a font that is the sheet's own.
                        if (line.font) assert.deepEqual(record.style.font, line.font);
                        else if (record.style.font) assert.deepEqual(record.style.font, header.defaultFont);
                        if (line.hasBorders) assert.equal(record.style.borders.bottom.name, line.bottomBorder);
                        else assert.equal(record.style.borders, null);
                    } else if (record.type === "rows" || record.type === "columns") {
                        assert.deepEqual([record.first, record.last, record.extent], [line.first, line.last, line.extent]);
                    } else if (record.type === "object") {
                        assert.deepEqual([record.from, record.to], [line.from, line.to]);
                    }
                });
                // The grid holds each place once, in order, and its rows are
                // the rows of those cells.
                const grid = sheet.read();
                let last = -1;
                for (const cells of grid.rows()) {
                    for (const cell of cells) {
                        const key = cell.row * 1e6 + cell.column;
                        assert.ok(key > last, `${cell.address} in order`);
                        last = key;
                        assert.deepEqual(grid.cell(cell.row, cell.column), cell);
                    }
                }
            }
            doc.close();
        });
    }

    test("the rows of a generated sheet are the generator's texts", async () => {
        const file = generatedFiles()[0];
        const doc = await zqread.open(readFileSync(file));
        const expected = new Map();
        const lines = readFileSync(file.replace(/\.zqs$/, ".csv"), "utf8").split("\n").slice(1);
        for (const line of lines) {
            const m = /^1,(\d+),(\d+),text,(.*)$/.exec(line);
            if (m) expected.set(m[1] + ":" + m[2], m[3]);
        }
        let seen = 0;
        for (const row of doc.sheet(0).rows()) {
            for (const cell of row) {
                const text = expected.get(cell.row + ":" + cell.column);
                if (text === undefined || /^"/.test(text)) continue;
                assert.equal(cell.text, text, cell.address);
                seen++;
            }
        }
        assert.ok(seen > 1000);
        doc.close();
    });
});

describe("the API", () => {
    test("sheets by index, name and number text; no such sheet", async () => {
        const doc = await zqread.open(readFileSync(join(root, "examples/quarterly_report.zqs")));
        assert.deepEqual(doc.sheetNames, ["Summary", "Orders", "Notes"]);
        assert.equal(doc.sheet(1).name, "Orders");
        assert.equal(doc.sheet("Notes").index, 2);
        assert.equal(doc.sheet("notes").index, 2); // letter case aside, as zqdump --sheet
        assert.equal(doc.sheet("2").name, "Orders");
        for (const key of [3, -1, 1.5, "Nothing", "9"]) assert.throws(() => doc.sheet(key), zqread.NoSuchSheetError);
        assert.equal(doc.complete, true);
        // A Blob (a page's File) reads into the module directly.
        const fromBlob = await zqread.open(new Blob([readFileSync(join(root, "examples/quarterly_report.zqs"))]));
        assert.equal(fromBlob.sheet("Orders").toCsv(), doc.sheet(1).toCsv());
        fromBlob.close();
        doc.close();
        assert.throws(() => doc.sheet(0), zqread.Error);
    });

    test("a sheet's own output is of that sheet, whatever the others are named", async () => {
        const doc = await zqread.open(readFileSync(join(root, "tests/fixtures/tool_sheet_names.zqs")));
        for (const sheet of doc.sheets) {
            const numbers = new Set(sheet.toJsonl().trim().split("\n").map((l) => JSON.parse(l).sheetNumber).filter(Boolean));
            assert.deepEqual([...numbers], [sheet.number], sheet.name);
        }
        doc.close();
    });

    test("one sheet is read at a time; a loop left early frees it", async () => {
        const doc = await zqread.open(readFileSync(join(root, "examples/quarterly_report.zqs")));
        const records = doc.sheet(0).records();
        records.next();
        assert.throws(() => doc.sheet(1).read(), zqread.SheetBusyError);
        records.return();
        assert.ok(doc.sheet(1).read().count > 0);
        for (const record of doc.sheet(2).records()) if (record.type === "cell") break;
        assert.ok(doc.sheet(0).read().count > 0);
        doc.close();
    });

    test("every error kind of the reader has its class", async () => {
        const kinds = await zqread.errorKinds();
        assert.ok(kinds.includes("damaged") && kinds.includes("timed-out"));
        for (const kind of kinds) {
            const made = Object.values(zqread).find((v) => typeof v === "function" && v.kind === kind);
            assert.ok(made && made.prototype instanceof zqread.Error, kind);
        }
    });

    test("errors carry zqdump's kinds and messages", async () => {
        const cases = [
            ["tool_not_a_document.zqs", zqread.NotThisFormatError],
            ["tool_unknown_version.zqs", zqread.NotThisFormatError],
            ["tool_no_sheets.zqs", zqread.NoSheetsError],
        ];
        for (const [name, Kind] of cases) {
            const bytes = readFileSync(join(root, "tests/fixtures", name));
            await assert.rejects(zqread.open(bytes), (error) => {
                assert.ok(error instanceof Kind, name + ": " + error.name);
                assert.deepEqual([error.message], native(bytes, ["-f", "text"]).errors);
                return true;
            });
        }
        // A document cut short opens, says it is incomplete, and fails its
        // output with zqdump's message and what was written before.
        const cut = readFileSync(join(root, "tests/fixtures/tool_cut_short.zqs"));
        const doc = await zqread.open(cut, { name: "standard input" });
        assert.equal(doc.complete, false);
        assert.throws(() => doc.toText(), (error) => {
            assert.ok(error instanceof zqread.DamagedError, error.name);
            assert.equal(error.output, native(cut, ["-f", "text"]).output.toString("utf8"));
            return true;
        });
        doc.close();
        await assert.rejects(zqread.open("text"), TypeError);
    });

    test("the memory cap and the time budget hold as zqdump's", async () => {
        const bytes = readFileSync(generatedFiles()[0]);
        for (const [options, args, Kind] of [
            [{ maxMemory: "20K" }, ["--max-memory", "20K"], zqread.OutOfMemoryError],
            [{ maxMemory: 16000 }, ["--max-memory", "16000"], zqread.OutOfMemoryError],
            [{ timeout: 0.0001 }, ["--timeout", "0.0001"], zqread.TimedOutError],
        ]) {
            const expected = native(bytes, ["-f", "jsonl", ...args]);
            assert.notEqual(expected.status, 0);
            let error = null;
            try {
                const doc = await zqread.open(bytes, { ...options, name: "standard input" });
                try {
                    doc.toJsonl();
                } finally {
                    doc.close();
                }
            } catch (e) {
                error = e;
            }
            assert.ok(error instanceof Kind, JSON.stringify(options) + ": " + (error && error.name));
            assert.equal(error.message, expected.errors[0]);
        }
        await assert.rejects(zqread.open(bytes, { maxMemory: "lots" }), RangeError);
    });

    test("sizes are read as zqdump reads them", async () => {
        // Every valid size here is far too small for the document: the
        // refusal names the limit it read.
        const bytes = readFileSync(join(root, "examples/quarterly_report.zqs"));
        const cases = [["100", 100], ["1k", 1024], ["1.5K", 1536], [".5K", 512], ["10B", 10], ["2kib", 2048],
            ["1e3", 1000], ["0x10", null], ["1e30", null], [" 64M", null], ["-1M", null], ["64MBB", null], ["lots", null]];
        for (const [form, limit] of cases) {
            if (limit === null) {
                await assert.rejects(zqread.open(bytes, { maxMemory: form }), RangeError, form);
                continue;
            }
            await assert.rejects(zqread.open(bytes, { maxMemory: form }), (error) => {
                assert.ok(error instanceof zqread.OutOfMemoryError, form);
                assert.match(error.message, new RegExp(`limit of ${limit} bytes`), form);
                return true;
            });
        }
    });

    test("each reading has the whole budget, however long the document stays open", async () => {
        const doc = await zqread.open(readFileSync(join(root, "examples/quarterly_report.zqs")), { timeout: 0.5 });
        await new Promise((r) => setTimeout(r, 700));
        assert.ok(doc.sheet(1).toCsv().includes("Harbour Supplies"));
        const reading = doc.sheet(0).startReading();
        await new Promise((r) => setTimeout(r, 700)); // a page drawing between batches
        while (reading.step(64)) await new Promise((r) => setTimeout(r, 5));
        assert.ok(reading.grid.loaded && reading.grid.errors.length === 0);
        doc.close();
    });

    test("a receiver that throws ends the output, and the module goes on", async () => {
        const doc = await zqread.open(readFileSync(generatedFiles()[0]));
        assert.throws(() => doc.write("jsonl", () => { throw new Error("full"); }), /full/);
        assert.ok(doc.sheet(0).toCsv().length > 1000);
        doc.close();
    });

    test("CommonJS and ES module entry points are one API", async () => {
        assert.deepEqual(Object.keys(zqreadCjs).sort(), Object.keys(zqread.default).sort());
        const doc = await zqreadCjs.open(readFileSync(join(root, "examples/quarterly_report.zqs")));
        assert.equal(doc.sheet("Orders").toCsv(), (await zqread.open(readFileSync(join(root, "examples/quarterly_report.zqs")))).sheet(1).toCsv());
        assert.equal(zqread.columnName(27), "AA");
        assert.equal(zqread.cellAddress(703, 4), "AAA4");
    });
});

describe("the tarball", () => {
    test("npm pack gives a package that installs offline and loads both ways", async () => {
        await inTemporaryFolder("zqread-pack-", (place) => {
            const npm = (args, cwd) => {
                const run = spawnSync("npm", args, { cwd, encoding: "utf8", env: { ...process.env, npm_config_update_notifier: "false" } });
                assert.equal(run.status, 0, run.stderr);
                return run.stdout;
            };
            const packed = JSON.parse(npm(["pack", "--json", "--pack-destination", place], packageDir))[0];
            const version = /project\(zqread VERSION ([0-9.]+)/.exec(readFileSync(join(root, "CMakeLists.txt"), "utf8"))[1];
            assert.equal(packed.version, version);
            assert.equal(packed.filename, `zqread-${version}.tgz`);
            assert.deepEqual(packed.files.map((f) => f.path).sort(),
                ["README.md", "index.cjs", "index.d.ts", "index.mjs", "package.json", "zqread.wasm"]);
            const user = join(place, "user");
            mkdirSync(user);
            writeFileSync(join(user, "package.json"), JSON.stringify({ name: "user", private: true }));
            npm(["install", "--offline", "--no-audit", "--no-fund", join(place, packed.filename)], user);
            const example = join(root, "examples/quarterly_report.zqs");
            const script = `const z = require("zqread"); z.open(require("fs").readFileSync(${JSON.stringify(example)}))` +
                `.then(async (d) => { const m = await import("zqread"); const e = await m.open(require("fs").readFileSync(${JSON.stringify(example)}));` +
                ` console.log(d.sheetNames.join() + "|" + (e.sheet(1).toCsv() === d.sheet(1).toCsv())); })`;
            const run = spawnSync(process.execPath, ["-e", script], { cwd: user, encoding: "utf8" });
            assert.equal(run.stdout.trim(), "Summary,Orders,Notes|true", run.stderr);
        });
    });
});

describe("the types", () => {
    test("index.d.ts describes the API as the README uses it (tsc --strict)", async () => {
        await inTemporaryFolder("zqread-types-", (place) => {
            writeFileSync(join(place, "tsconfig.json"), JSON.stringify({
                compilerOptions: {
                    strict: true, noEmit: true, target: "es2022", module: "esnext", moduleResolution: "bundler",
                    lib: ["es2022", "dom"], types: [], paths: { zqread: [join(packageDir, "index.d.ts")] },
                },
                files: [join(root, "js/test/types.ts")],
            }));
            const tsc = join(root, "js/node_modules/typescript/bin/tsc");
            const run = spawnSync(process.execPath, [tsc, "-p", join(place, "tsconfig.json")], { encoding: "utf8" });
            assert.equal(run.status, 0, run.stdout + run.stderr);
        });
    });
});
