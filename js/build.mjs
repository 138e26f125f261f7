// Assembles the npm package from the WebAssembly build: the module's loader
// and js/lib/core.js become the two entry points (index.cjs for require,
// index.mjs for import and browsers), beside zqread.wasm, the types, the
// README and a manifest carrying the build's version.
//
//   node js/build.mjs --module build/wasm/module --out build/wasm/js --version 1.0.0
import { copyFileSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

function argument(name) {
    const at = process.argv.indexOf("--" + name);
    if (at < 0 || at + 1 >= process.argv.length) {
        console.error(`build.mjs: --${name} is missing`);
        process.exit(2);
    }
    return process.argv[at + 1];
}

// The exports are bound under names of their own, so that none of them
// (Error, Document) hides the global of that name from the code above.
// The loader as a plain function declaration: Emscripten's modularised
// output defines createZqreadModule and then exports it in whichever module
// system it finds; the entry points export it their own way instead.
export function loaderSource(moduleFolder) {
    const loader = readFileSync(join(moduleFolder, "zqread.js"), "utf8");
    const tail = loader.search(/\n?if\s*\(\s*typeof exports\s*===\s*['"]object['"]\s*&&\s*typeof module\s*===\s*['"]object['"]\s*\)/);
    if (tail < 0) throw new Error("build.mjs: the loader's export block was not found in zqread.js");
    return loader.slice(0, tail) + "\n";
}

export function coreSource() {
    return readFileSync(join(here, "lib", "core.js"), "utf8");
}

const names = ["open", "init", "errorKinds", "columnName", "cellAddress", "formats", "Error",
    "UnreadableError", "NotThisFormatError", "NoSheetsError", "DamagedError", "OutOfMemoryError",
    "BadCellAddressError", "NoSuchSheetError", "SheetBusyError", "NoLibraryError", "TimedOutError",
    "CrashedError",
    "UnwritableError", "UsageError", "Document", "Sheet", "SheetGrid", "SheetReading"];

function build() {
    const moduleFolder = argument("module");
    const out = argument("out");
    const version = argument("version");
    mkdirSync(out, { recursive: true });
    const loader = loaderSource(moduleFolder);
    const core = coreSource();
    const banner = `// zqread ${version}: the reader of spreadsheet text documents, compiled to WebAssembly.\n`;

    writeFileSync(join(out, "index.cjs"), banner + `"use strict";\n` + loader + core + `
module.exports = makeZqread(createZqreadModule, async function loadWasm(given) {
    if (given && given.wasmUrl) {
        const response = await fetch(given.wasmUrl);
        if (!response.ok) throw new Error("cannot fetch " + given.wasmUrl + ": " + response.status);
        return new Uint8Array(await response.arrayBuffer());
    }
    return require("fs").readFileSync(require("path").join(__dirname, "zqread.wasm"));
});
`);

    writeFileSync(join(out, "index.mjs"), banner + loader + core + `
const zqread = makeZqread(createZqreadModule, async function loadWasm(given) {
    const url = new URL(given && given.wasmUrl ? given.wasmUrl : "./zqread.wasm", import.meta.url);
    if (url.protocol === "file:" && typeof process === "object" && process.versions && process.versions.node) {
        const { readFile } = await import(/* webpackIgnore: true */ "node:fs/promises");
        return readFile(url);
    }
    const response = await fetch(url);
    if (!response.ok) throw new Error("cannot fetch " + url + ": " + response.status);
    return new Uint8Array(await response.arrayBuffer());
});
${names.map((name) => `const zqread_${name} = zqread.${name};`).join("\n")}
export { ${names.map((name) => `zqread_${name} as ${name}`).join(", ")} };
export default zqread;
`);

    copyFileSync(join(moduleFolder, "zqread.wasm"), join(out, "zqread.wasm"));
    copyFileSync(join(here, "index.d.ts"), join(out, "index.d.ts"));
    copyFileSync(join(here, "README.md"), join(out, "README.md"));
    const manifest = JSON.parse(readFileSync(join(here, "package.json"), "utf8"));
    delete manifest.devDependencies;
    delete manifest.scripts;
    delete manifest.private;
    // The build's version, set once in CMakeLists.txt.
    manifest.version = version;
    writeFileSync(join(out, "package.json"), JSON.stringify(manifest, null, 2) + "\n");
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) build();
