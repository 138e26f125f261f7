// The one-file viewer in Debian's Chromium, driven through puppeteer-core:
// the example through the file chooser (tabs, cells, styles, the picture,
// hidden rows, selection, keys, find, a download), a sheet of a million
// cells scrolled to its end, and the messages for a damaged document and
// for a file that is not one. The page may request nothing beyond itself.
// Screenshots go to the build folder (build/wasm/screenshots).
//
// ZQREAD_VIEWER: the built page (default build/wasm/viewer/zqread-viewer.html);
// CHROMIUM: the browser (default /usr/bin/chromium).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { after, before, describe, test } from "node:test";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const build = join(root, "build/wasm");
const viewer = resolve(process.env.ZQREAD_VIEWER || join(build, "viewer/zqread-viewer.html"));
const viewerUrl = pathToFileURL(viewer).href;
const zqdump = resolve(process.env.ZQDUMP || join(root, "build/native/bin/zqdump"));
const screenshots = join(build, "screenshots");
const puppeteer = createRequire(import.meta.url)("puppeteer-core");

let browser, profile, page;
const requests = [];
const pageErrors = [];

async function freshPage() {
    const made = await browser.newPage();
    await made.setViewport({ width: 1280, height: 800 });
    await made.setRequestInterception(true);
    made.on("request", (request) => {
        requests.push(request.url());
        // Nothing but the page itself (and what it makes in memory) may load.
        if (request.url() === viewerUrl || /^(blob|data):/.test(request.url())) request.continue();
        else request.abort();
    });
    made.on("pageerror", (error) => pageErrors.push(error.message));
    made.on("console", (message) => { if (message.type() === "error") pageErrors.push(message.text()); });
    await made.goto(viewerUrl);
    return made;
}

// Opens a file through the page's file chooser and waits until its first
// sheet is read whole.
async function openThroughChooser(target, file) {
    const opened = await target.evaluate(() => window.zqviewer.state.opened);
    const [chooser] = await Promise.all([target.waitForFileChooser(), target.click("label[for=file]")]);
    await chooser.accept([file]);
    await target.waitForFunction((before) => window.zqviewer.state.opened > before, { timeout: 120000 }, opened);
    await target.evaluate(() => window.zqviewer.idle());
    await settled(target);
}

// After the next paint.
const settled = (target) => target.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));

const cellText = (target, address) => target.$eval(`#view .cell[data-address="${address}"]`, (cell) => cell.textContent).catch(() => null);
const cellStyle = (target, address, properties) =>
    target.$eval(`#view .cell[data-address="${address}"]`, (cell, names) => {
        const style = getComputedStyle(cell);
        const span = cell.querySelector("span");
        const text = span ? getComputedStyle(span) : style;
        return Object.fromEntries(names.map((n) => [n, n.startsWith("text") || n.startsWith("font") || n === "color" ? text[n] : style[n]]));
    }, properties);

before(async () => {
    mkdirSync(screenshots, { recursive: true });
    profile = mkdtempSync(join(tmpdir(), "zqread-chromium-"));
    const args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
        "--disable-component-update", "--disable-sync"];
    if (process.getuid && process.getuid() === 0) args.push("--no-sandbox");
    browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || "/usr/bin/chromium", headless: true, userDataDir: profile, args });
    page = await freshPage();
});

after(async () => {
    if (browser) await browser.close();
    if (profile) rmSync(profile, { recursive: true, force: true });
});

describe("the viewer", () => {
    test("is one file whose policy allows no request", async () => {
        const html = readFileSync(viewer, "utf8");
        assert.doesNotMatch(html, /<(script|link|img|iframe)[^>]+(src|href)=/i);
        const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (m) => m.content);
        assert.match(policy, /default-src 'none'/);
        assert.doesNotMatch(policy, /'unsafe-inline'|'unsafe-eval'|https?:|\*/);
        // A request the page would make is refused by the policy itself.
        const refused = await page.evaluate(() => fetch("https://example.invalid/").then(() => "sent", (e) => e.name));
        assert.equal(refused, "TypeError");
    });

    test("shows the example: tabs, cells, styles, the picture, hidden rows", async () => {
        await openThroughChooser(page, join(root, "examples/quarterly_report.zqs"));
        assert.deepEqual(await page.$$eval("#tabs button", (tabs) => tabs.map((t) => t.textContent)), ["Summary", "Orders", "Notes"]);
        assert.equal(await cellText(page, "A1"), "Region");
        assert.equal(await cellText(page, "B2"), "$12,500.00");
        assert.equal(await cellText(page, "D3"), "-5.0%");
        // Bold on a grey shading, a rule below; numbers to the right; red.
        assert.deepEqual(await cellStyle(page, "A1", ["fontWeight", "backgroundColor", "borderBottomStyle", "borderBottomColor"]),
            { fontWeight: "700", backgroundColor: "rgb(217, 217, 217)", borderBottomStyle: "solid", borderBottomColor: "rgb(0, 0, 0)" });
        assert.equal((await cellStyle(page, "B2", ["textAlign"])).textAlign, "right");
        assert.equal((await cellStyle(page, "D3", ["color"])).color, "rgb(255, 0, 0)");
        assert.equal((await cellStyle(page, "A9", ["fontStyle"])).fontStyle, "italic");
        // Row 1 and column A are the titles.
        assert.deepEqual(await page.$$eval("#view .head.title", (h) => h.map((e) => e.textContent)), ["A", "1"]);
        // The chart at its anchors, G2 to J14, with its bars.
        const chart = await page.$eval('#view .object[data-anchor="G2:J14"]', (o) => ({
            bars: o.querySelectorAll("svg rect").length, title: o.querySelector("svg text").textContent,
            width: o.getBoundingClientRect().width, height: o.getBoundingClientRect().height,
        }));
        assert.equal(chart.title, "Revenue by region, first and second quarter");
        assert.ok(chart.bars >= 8 && chart.width > 200 && chart.height > 150, JSON.stringify(chart));
        // Row 6 is hidden until hidden rows are shown (its cells have no
        // text: the reader gives none for hidden cells).
        const rowHeads = () => page.$$eval("#view .pane.heads .head", (h) => h.map((e) => e.textContent + (e.classList.contains("hidden-shown") ? "*" : "")));
        assert.ok(!(await rowHeads()).includes("6*") && !(await rowHeads()).includes("6"));
        await page.click("#show-hidden");
        await settled(page);
        assert.ok((await rowHeads()).includes("6*"));
        assert.equal(await cellText(page, "A6"), "");
        await page.screenshot({ path: join(screenshots, "example-summary.png") });
        await page.click("#show-hidden");
        await settled(page);
        assert.equal(await cellText(page, "A6"), null);
    });

    test("selection, keys and find", async () => {
        const box = await page.$eval('#view .cell[data-address="B2"]', (c) => { const r = c.getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; });
        await page.mouse.click(box[0], box[1]);
        await settled(page);
        const info = () => page.evaluate(() => [document.getElementById("info-address").textContent, document.getElementById("info-text").textContent]);
        assert.deepEqual(await info(), ["B2", "$12,500.00"]);
        // Its stored value and the format that shows it.
        assert.equal(await page.$eval("#info-value", (e) => e.textContent), "number 12500");
        assert.match(await page.$eval("#info-format", (e) => e.textContent), /^format .*#,##0\.00/);
        await page.keyboard.press("ArrowDown");
        await settled(page);
        assert.deepEqual(await info(), ["B3", "$9,800.00"]);
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowDown"); // over the hidden row 6
        await settled(page);
        assert.deepEqual(await info(), ["B7", "$40,000.00"]);
        assert.match(await page.$eval("#info-format", (e) => e.textContent), /bold/);
        await page.click("#find");
        await page.keyboard.type("west");
        await page.keyboard.press("Enter");
        await settled(page);
        assert.deepEqual(await info(), ["A5", "West"]);
        await page.keyboard.press("Enter");
        await settled(page);
        assert.deepEqual(await info(), ["A5", "West"]); // the only one: round again
        await page.click("#find", { clickCount: 3 });
        await page.keyboard.type("nowhere at all");
        await page.keyboard.press("Enter");
        assert.match(await page.$eval("#messages", (m) => m.textContent), /not in this sheet/);
    });

    test("another sheet, and its CSV downloaded as zqdump writes it", async () => {
        await page.click("#tabs button:nth-child(2)");
        await page.evaluate(() => window.zqviewer.idle());
        await settled(page);
        assert.equal(await cellText(page, "C3"), "Harbour Supplies");
        // Its title row (the document's row 2) comes first, as in every output.
        assert.deepEqual(await page.$$eval("#view .head.title", (h) => h.map((e) => e.textContent)), ["1"]);
        assert.equal(await cellText(page, "A1"), "Order");
        const folder = mkdtempSync(join(tmpdir(), "zqread-download-"));
        try {
            const session = await page.createCDPSession();
            await session.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: folder });
            await page.click("#download-csv");
            let file = null;
            for (let i = 0; i < 100 && !file; i++) {
                await new Promise((r) => setTimeout(r, 50));
                file = readdirSync(folder).find((f) => f.endsWith(".csv"));
            }
            assert.equal(file, "quarterly_report-2-Orders.csv");
            const expected = spawnSync(zqdump, ["-q", "-f", "csv", "--sheet", "2", join(root, "examples/quarterly_report.zqs")]).stdout;
            assert.ok(readFileSync(join(folder, file)).equals(expected));
        } finally {
            rmSync(folder, { recursive: true, force: true });
        }
        await page.screenshot({ path: join(screenshots, "example-orders.png") });
    });

    test("a sheet of a million cells scrolls to its end", { timeout: 240000 }, async () => {
        const file = join(build, "test-documents/tall-1m.zqs");
        const texts = join(build, "test-documents/tall-1m.csv");
        if (!existsSync(file)) {
            mkdirSync(dirname(file), { recursive: true });
            const made = spawnSync("/usr/bin/python3", [join(root, "bench/gen_document.py"), "--shape", "tall", "--cells", "1000000", "--out", file, "--csv", texts]);
            assert.equal(made.status, 0, made.stderr.toString());
        }
        await openThroughChooser(page, file);
        const grid = await page.evaluate(() => { const g = window.zqviewer.state.grid; return { count: g.count, lastRow: g.lastRow, loaded: g.loaded }; });
        assert.ok(grid.loaded && grid.count >= 1000000, JSON.stringify(grid));
        // Only the rows in view are in the page.
        assert.ok(await page.$$eval("#view .cell", (c) => c.length) < 200);
        // Scrolled to the very end: the last row is drawn, with its text.
        await page.$eval("#scroller", (s) => { s.scrollTop = s.scrollHeight; });
        await settled(page);
        await settled(page);
        const rowHeads = await page.$$eval("#view .pane.heads .head", (h) => h.map((e) => e.textContent));
        assert.ok(rowHeads.includes(String(grid.lastRow)), `row ${grid.lastRow} among ${rowHeads.slice(-3)}`);
        const lines = readFileSync(texts, "utf8").trimEnd().split("\n");
        let lastText = null;
        for (let i = lines.length - 1; i > 0 && !lastText; i--) {
            const m = /^1,(\d+),1,text,([^",]*)$/.exec(lines[i]);
            if (m) lastText = { row: m[1], text: m[2] };
        }
        await page.evaluate((row) => window.zqviewer.select(Number(row), 1), lastText.row);
        await settled(page);
        assert.equal(await cellText(page, "A" + lastText.row), lastText.text);
        await page.screenshot({ path: join(screenshots, "million-cells-end.png") });
    });

    test("says what is wrong with a damaged document and with a file that is not one", async () => {
        const cases = [
            ["tests/fixtures/tool_cut_short.zqs", /damaged or cut short/],
            ["tests/fixtures/tool_not_a_document.zqs", /is not a spreadsheet text document.*\*BEGIN SPREADSHEETS VERSION=/],
            ["tests/fixtures/tool_unknown_version.zqs", /not a spreadsheet text document.*version "510"/],
            ["tests/fixtures/tool_no_sheets.zqs", /holds no sheet/],
        ];
        for (const [file, message] of cases) {
            await openThroughChooser(page, join(root, file));
            const shown = await page.$$eval("#messages p.error", (ps) => ps.map((p) => p.textContent).join(" | "));
            assert.match(shown, message, file);
        }
        await page.screenshot({ path: join(screenshots, "damaged-message.png") });
    });

    test("opens a document dropped on the page", async () => {
        const text = readFileSync(join(root, "tests/fixtures/tool_two_sheets.zqs"), "latin1");
        const opened = await page.evaluate(() => window.zqviewer.state.opened);
        await page.evaluate((content) => {
            const data = new DataTransfer();
            data.items.add(new File([content], "dropped.zqs"));
            document.body.dispatchEvent(new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true }));
            document.body.dispatchEvent(new DragEvent("drop", { dataTransfer: data, bubbles: true, cancelable: true }));
        }, text);
        await page.waitForFunction((before) => window.zqviewer.state.opened > before, {}, opened);
        await page.evaluate(() => window.zqviewer.idle());
        assert.equal(await page.$eval("#document-name", (e) => e.textContent), "dropped.zqs");
        assert.equal((await page.$$eval("#tabs button", (tabs) => tabs.length)), 2);
    });

    test("asked for nothing beyond itself and met no error", () => {
        assert.deepEqual([...new Set(requests.filter((u) => !/^(blob|data):/.test(u)))], [viewerUrl]);
        assert.deepEqual(pageErrors.filter((e) => !/example\.invalid|Content Security Policy/.test(e)), []);
    });
});
