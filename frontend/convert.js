// The single conversion: its view's pickers, the PDF's page count, the run and its progress.
import { $, setText } from "./dom.js";
import { uiAlert, uiConfirm } from "./dialog.js";
import { buildParams } from "./fields.js";
import { errText, invoke, listen } from "./host.js";
import { setActiveFlow, startOne } from "./job.js";
import { log } from "./log.js";
import { folderOf, guessOutName, joinPath } from "./paths.js";
import { pickInto } from "./pickers.js";
import { state } from "./state.js";

const DETECT_PAGE_LIMIT = 50;

function setStage(text, kind) {
  const stage = $("stage");
  stage.textContent = text;
  stage.className = "stage " + kind;
}

function pickOutput() {
  const name = guessOutName($("pdfPath").value) || "output.mp4";
  return pickInto("outPath", "pick_save", { defaultName: name });
}

async function detectPages() {
  const pdf = $("pdfPath").value.trim();
  if (pdf === "") {
    setText("pdfInfo", "请先选择 PDF 文件");
    return;
  }
  let n;
  try {
    n = await invoke("pdf_page_count", { path: pdf });
  } catch (e) {
    setText("pdfInfo", "检测失败: " + errText(e));
    return;
  }
  setText("pdfInfo", `共 ${n} 页`);
  $("pageCount").value = String(Math.min(n, DETECT_PAGE_LIMIT));
  const folder = folderOf(pdf);
  // A bare file name has no folder to put the video next to; the user then picks the output.
  if ($("outPath").value.trim() === "" && folder !== null) {
    $("outPath").value = joinPath(folder, guessOutName(pdf));
  }
}

// Progress of whichever job runs, shown in this view's progress card.
function onGenProgress(payload) {
  const p = payload || {};
  const cur = Number(p.cur) || 0;
  const total = Number(p.total) || 0;
  const msg = p.msg == null ? "" : String(p.msg);
  const pct = total > 0 ? Math.min(100, (cur / total) * 100) : 0;
  $("barFill").style.width = pct.toFixed(1) + "%";
  setText("progressTxt", total > 0 ? `${msg} — ${cur}/${total}` : msg);
  if (msg.includes("渲染")) setStage("渲染 PDF 页面…", "working");
  else if (msg.includes("滚动帧") || msg.includes("结尾图片帧")) setStage("编码视频…", "working");
}

function singleCheck() {
  if (!state.componentReady) return "运行组件尚未就绪，请稍候再试";
  if ($("pdfPath").value.trim() === "") return "请选择 PDF 文件";
  if ($("outPath").value.trim() === "") return "请设置输出路径";
  if ($("endEnabled").checked && $("endPath").value.trim() === "") return "已启用结尾图片，但未选择图片路径";
  if ($("musicEnabled").checked && $("musicDir").value.trim() === "") return "已启用背景音乐，但未选择音乐目录";
  return "";
}

async function generate() {
  if (state.activeFlow) return;
  const problem = singleCheck();
  if (problem) {
    await uiAlert(problem, "提示");
    return;
  }
  setActiveFlow("single");
  $("btnGenerate").textContent = "生成中…";
  $("barFill").style.width = "0%";
  setStage("准备中…", "working");
  setText("progressTxt", "初始化…");
  setText("logStatus", "状态：生成中…");
  log("===== 开始生成 =====");
  const result = await startOne(buildParams());
  setActiveFlow(null);
  $("btnGenerate").textContent = "开始生成视频";
  if (result.success) {
    $("barFill").style.width = "100%";
    setStage("完成！", "ok");
    setText("progressTxt", "视频已生成");
    setText("logStatus", "状态：完成");
    log("===== 视频生成成功 =====");
    const open = await uiConfirm(`视频已生成：\n${result.output}\n\n是否打开所在文件夹？`, "生成完成");
    if (open) invoke("reveal_path", { path: result.output }).catch(() => {});
  } else {
    setStage("失败", "err");
    setText("progressTxt", "生成失败，请查看日志");
    setText("logStatus", "状态：失败");
    await uiAlert("视频生成失败：\n" + (result.error || "未知错误"));
  }
}

export function wireConvert() {
  $("btnPickPdf").addEventListener("click", () => pickInto("pdfPath", "pick_pdf", undefined, detectPages));
  $("btnDetect").addEventListener("click", detectPages);
  $("btnPickOut").addEventListener("click", pickOutput);
  $("btnPickEndImg").addEventListener("click", () => pickInto("endPath", "pick_image"));
  $("btnPickEndDir").addEventListener("click", () => pickInto("endPath", "pick_folder", { title: "选择结尾图片文件夹" }));
  $("btnPickMusic").addEventListener("click", () => pickInto("musicDir", "pick_folder", { title: "选择背景音乐文件夹" }));
  $("btnGenerate").addEventListener("click", generate);
  listen("gen-progress", (e) => onGenProgress(e.payload));
}
