// The batch: scanning a folder for PDFs, its table of files, and converting them one by one.
import { $, setText } from "./dom.js";
import { uiAlert } from "./dialog.js";
import { buildParams } from "./fields.js";
import { errText, invoke } from "./host.js";
import { setActiveFlow, startOne } from "./job.js";
import { log } from "./log.js";
import { baseName, guessOutName, joinPath } from "./paths.js";
import { pickInto } from "./pickers.js";
import { state } from "./state.js";

// Appends a file's row (its name, also as the tooltip; the page count being asked; waiting) and
// answers the cells that change later.
function addRow(body, file) {
  const name = baseName(file);
  const tr = document.createElement("tr");
  const [nameCell, pages, status] = [name, "检测中…", "待处理"].map((text) => {
    const td = document.createElement("td");
    td.textContent = text;
    tr.appendChild(td);
    return td;
  });
  nameCell.title = name;
  body.appendChild(tr);
  return { pages, status };
}

async function scanBatch() {
  const dir = $("batchDir").value.trim();
  if (dir === "") {
    await uiAlert("请选择 PDF 文件夹");
    return;
  }
  let files;
  try {
    files = await invoke("list_pdfs", { dir });
  } catch (e) {
    await uiAlert("扫描失败: " + errText(e));
    return;
  }
  files = Array.isArray(files) ? files.map(String) : [];
  state.batchFiles = files;
  state.batchRows = [];
  const body = $("batchBody");
  body.textContent = "";
  if (files.length === 0) {
    setText("batchInfo", "未找到 PDF 文件");
    return;
  }
  setText("batchInfo", `找到 ${files.length} 个 PDF 文件`);
  for (const file of files) {
    const row = addRow(body, file);
    state.batchRows.push(row);
    invoke("pdf_page_count", { path: file }).then(
      (n) => { row.pages.textContent = String(n); },
      () => { row.pages.textContent = "-"; },
    );
  }
}

function setRowStatus(row, text, cls) {
  row.status.textContent = text;
  row.status.className = cls;
}

async function startBatch() {
  if (state.activeFlow) return;
  if (!state.componentReady) {
    await uiAlert("运行组件尚未就绪，请稍候再试");
    return;
  }
  if (state.batchFiles.length === 0) {
    await uiAlert("请先选择 PDF 文件夹并扫描");
    return;
  }
  const outDir = $("batchOut").value.trim() || $("batchDir").value.trim();
  if (outDir === "") {
    await uiAlert("请设置输出目录");
    return;
  }
  // The run works through the list and rows it started with, even if a new scan replaces them.
  const files = state.batchFiles.slice();
  const rows = state.batchRows.slice();
  const total = files.length;
  state.batchCancelled = false;
  setActiveFlow("batch");
  $("batchBar").style.width = "0%";
  log(`===== 批量转换开始（共 ${total} 个）=====`);
  const base = buildParams();
  // The videos this run has made, by output path, with the PDF each came from: a later file with
  // the same output ("a.pdf" and "a.PDF") would replace one of them. Paths are compared as text, as
  // the names tell two files apart on a file system that tells case apart.
  const made = new Map();
  let succeeded = 0;
  for (let i = 0; i < total; i++) {
    if (state.batchCancelled) break;
    const k = i + 1;
    const file = files[i];
    const name = baseName(file);
    setRowStatus(rows[i], "转换中", "");
    setText("batchStatus", `[${k}/${total}] ${name}`);
    log(`[${k}/${total}] 开始转换: ${name}`);
    const output = joinPath(outDir, guessOutName(file));
    const madeFrom = made.get(output);
    const result = madeFrom === undefined
      ? await startOne({ ...base, pdfPath: file, outputPath: output })
      : { success: false, error: `输出文件 ${baseName(output)} 已由本批次的 ${baseName(madeFrom)} 生成，跳过以免覆盖` };
    if (result.success) {
      succeeded += 1;
      made.set(output, file);
      setRowStatus(rows[i], "完成", "st-done");
    } else {
      setRowStatus(rows[i], "失败", "st-fail");
      log(`[${k}/${total}] 失败: ${result.error || ""}`);
    }
    $("batchBar").style.width = ((k / total) * 100).toFixed(1) + "%";
  }
  const how = state.batchCancelled ? "已取消" : "全部完成";
  setText("batchStatus", `${how}：成功 ${succeeded}/${total}`);
  log(`===== 批量转换结束：成功 ${succeeded}/${total} =====`);
  setActiveFlow(null);
}

function cancelBatch() {
  state.batchCancelled = true;
  invoke("cancel_generate").catch(() => {});
  setText("batchStatus", "正在取消…（当前文件完成后停止）");
}

export function wireBatch() {
  $("btnPickBatchDir").addEventListener("click", () => pickInto("batchDir", "pick_folder", { title: "选择 PDF 文件夹" }, scanBatch));
  $("btnPickBatchOut").addEventListener("click", () => pickInto("batchOut", "pick_folder", { title: "选择输出文件夹" }));
  $("btnScanBatch").addEventListener("click", scanBatch);
  $("btnBatchStart").addEventListener("click", startBatch);
  $("btnBatchCancel").addEventListener("click", cancelBatch);
}
