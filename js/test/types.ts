// Compiled (not run) by the package tests: the types say what the
// package's README shows.
import * as zqread from "zqread";

async function main(bytes: Uint8Array): Promise<string[]> {
    const doc: zqread.Document = await zqread.open(bytes, { name: "report.zqs", maxMemory: "64M", timeout: 30 });
    const sheet = doc.sheet(1);
    const csv: string = sheet.toCsv();
    sheet.write("jsonl", (chunk: Uint8Array) => void chunk.length);
    const out: string[] = [csv, doc.toHtml({ sheets: ["Orders", 3] })];
    for (const row of sheet.rows()) {
        for (const cell of row) out.push(`${cell.address} ${cell.text ?? ""} ${cell.style.horizontal} ${cell.style.font?.face ?? ""}`,
            `${cell.valueType} ${String(cell.value)} ${cell.numberFormat}`);
    }
    for (const record of sheet.records({ onError: "skip" })) {
        if (record.type === "cell") out.push(record.address);
        else if (record.type === "object") out.push(record.from, String(record.data?.length ?? 0));
    }
    const reading = sheet.startReading();
    while (reading.step()) out.push(String(reading.grid.count));
    const grid: zqread.SheetGrid = reading.grid;
    out.push(String(grid.rowHidden(2)), String(grid.cell(1, 1)?.text));
    try {
        await zqread.open(new ArrayBuffer(4));
    } catch (error) {
        if (error instanceof zqread.NotThisFormatError) out.push(error.kind, error.message);
        if (error instanceof zqread.Error) out.push(...error.errors);
    }
    doc.close();
    return out;
}
void main;
