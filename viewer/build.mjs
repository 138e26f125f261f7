// Builds the one-file viewer: the page (viewer.html) with its style, the
// reader's loader, the package's core, the module itself (base64) and the
// viewer's script inlined, under a Content-Security-Policy that lets the
// page run only its own script and style (by their hashes) and compile the
// module, and request nothing at all.
//
//   node viewer/build.mjs --module build/wasm/module --out build/wasm/viewer/zqread-viewer.html
import { createHash } from "node:crypto";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

import { coreSource, loaderSource } from "../js/build.mjs";

const here = dirname(fileURLToPath(import.meta.url));

function argument(name) {
    const at = process.argv.indexOf("--" + name);
    if (at < 0 || at + 1 >= process.argv.length) {
        console.error(`viewer/build.mjs: --${name} is missing`);
        process.exit(2);
    }
    return process.argv[at + 1];
}

const hash = (text) => `'sha256-${createHash("sha256").update(text, "utf8").digest("base64")}'`;

// Text that would end the element it is inlined in, or change how the
// parser reads it, has no place in the page.
function inlined(text, element) {
    if (new RegExp(`</${element}|<!--`, "i").test(text))
        throw new Error(`viewer/build.mjs: the inlined ${element} holds "</${element}" or "<!--"`);
    return text;
}

const moduleFolder = argument("module");
const out = argument("out");
const wasm = readFileSync(join(moduleFolder, "zqread.wasm"));
const style = inlined(readFileSync(join(here, "viewer.css"), "utf8"), "style");
const cellStyle = "/* the cells' styles, made as each sheet is read */";
const script = inlined([
    loaderSource(moduleFolder),
    coreSource(),
    `const ZQREAD_WASM = "${wasm.toString("base64")}";\n`,
    readFileSync(join(here, "viewer.js"), "utf8"),
].join("\n"), "script");

const policy = [
    "default-src 'none'",
    `script-src ${hash(script)} 'wasm-unsafe-eval'`,
    `style-src ${hash(style)} ${hash(cellStyle)}`,
    "img-src blob:",
    "base-uri 'none'",
    "form-action 'none'",
].join("; ");

const page = readFileSync(join(here, "viewer.html"), "utf8");
const parts = { POLICY: policy, STYLE: style, CELL_STYLE: cellStyle, SCRIPT: script };
const built = page.replace(/\{\{([A-Z_]+)\}\}/g, (_, name) => {
    if (!(name in parts)) throw new Error("viewer/build.mjs: no part " + name);
    return parts[name];
});
mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, built);
