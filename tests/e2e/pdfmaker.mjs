// Writes small PDF files for the end-to-end tests: each page a coloured block on white.
import { writeFileSync } from "node:fs";

// pages: number of pages; width and height in points.
export function writePdf(file, { pages = 3, width = 300, height = 400 } = {}) {
  const objects = [];
  const kids = [];
  objects.push("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push(null); // the page tree, filled in once the pages are numbered
  for (let i = 0; i < pages; i++) {
    const r = ((i * 67) % 255) / 255;
    const g = ((i * 131 + 80) % 255) / 255;
    const b = ((i * 29 + 160) % 255) / 255;
    const content = `${r.toFixed(3)} ${g.toFixed(3)} ${b.toFixed(3)} rg 20 20 ${width - 40} ${height - 40} re f\n`;
    const pageNo = objects.length + 1;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${width} ${height}] /Contents ${pageNo + 1} 0 R >>`);
    objects.push(`<< /Length ${Buffer.byteLength(content)} >>\nstream\n${content}endstream`);
    kids.push(`${pageNo} 0 R`);
  }
  objects[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${pages} >>`;

  let out = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(out));
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(out);
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const off of offsets) out += `${String(off).padStart(10, "0")} 00000 n \n`;
  out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  writeFileSync(file, out, "latin1");
}
