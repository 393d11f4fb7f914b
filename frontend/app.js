// The page's behaviour: form, settings, component boot, single and batch conversion, run log.
// Every file, process and long job belongs to the host; the page only asks and shows.
"use strict";

const invoke = (cmd, args) => window.plenkoBridge.invoke(cmd, args);
const listen = (event, handler) => window.plenkoBridge.listen(event, handler);

const $ = (id) => document.getElementById(id);

const POLL_MS = 400;
const DETECT_PAGE_LIMIT = 50;
const MB = 1048576;

// Page state for the window's lifetime.
const S = {
  componentReady: false,
  componentInfo: null,
  genResolve: null,
  batchFiles: [],
  batchCancelled: false,
  batchTotal: 0,
  logCount: 0,
  update: null,
  updatePrompted: false,
};

// The "app_info" answer, kept for the page's lifetime; null when the command failed.
let appInfo = null;
// Cells of the batch table, parallel to S.batchFiles. A new scan builds new rows, so late page
// counts of an older scan land in rows that are no longer shown.
let batchRows = [];
// Which flow holds the host's single job slot from the page's side: null, "single" or "batch".
let activeFlow = null;

// ---------------------------------------------------------------------------------------------
// Helpers

// Host failures reach the page as plain texts; anything else is turned into one.
function errText(e) {
  if (typeof e === "string") return e;
  if (e && typeof e.message === "string") return e.message;
  return String(e);
}

function setText(id, text) {
  $(id).textContent = text;
}

function setPathValue(id, text) {
  const el = $(id);
  el.textContent = text;
  el.title = text;
}

// Dialogs are shown one at a time; a dialog asked for while another is open waits its turn.
let dialogQueue = Promise.resolve();

function uiDialog(message, options = {}) {
  const { title = "提示", confirm = false, okText = "确定" } = options;
  const shown = dialogQueue.then(() => new Promise((resolve) => {
    const mask = $("modalMask");
    const ok = $("modalOk");
    const cancel = $("modalCancel");
    setText("modalTitle", title);
    setText("modalMsg", message == null ? "" : String(message));
    ok.textContent = okText;
    cancel.hidden = !confirm;
    const close = (answer) => {
      ok.removeEventListener("click", onOk);
      cancel.removeEventListener("click", onCancel);
      mask.classList.remove("show");
      resolve(answer);
    };
    const onOk = () => close(true);
    const onCancel = () => close(false);
    ok.addEventListener("click", onOk);
    cancel.addEventListener("click", onCancel);
    mask.classList.add("show");
    ok.focus();
  }));
  dialogQueue = shown.then(() => undefined);
  return shown;
}

function uiAlert(message, title) {
  return uiDialog(message, { title: title || "提示" });
}

function uiConfirm(message, title) {
  return uiDialog(message, { title: title || "确认", confirm: true, okText: "确定" });
}

function log(line) {
  const box = $("logBox");
  S.logCount += 1;
  box.appendChild(document.createTextNode(String(line) + "\n"));
  box.scrollTop = box.scrollHeight;
  setText("logCount", `共 ${S.logCount} 条日志`);
}

function clearLog() {
  $("logBox").textContent = "";
  S.logCount = 0;
  setText("logCount", "共 0 条日志");
}

function baseName(path) {
  const s = String(path == null ? "" : path).replace(/\\/g, "/");
  return s.slice(s.lastIndexOf("/") + 1);
}

function guessOutName(pdfPath) {
  const name = baseName(pdfPath);
  if (name === "") return "";
  return name.replace(/\.pdf$/i, "") + ".mp4";
}

// Joins with the separator the folder already uses: "\" when it holds one, else "/".
function joinPath(folder, name) {
  const dir = String(folder);
  const sep = dir.includes("\\") ? "\\" : "/";
  return dir.replace(/[\\/]+$/, "") + sep + name;
}

// The folder part of a path, or null when it has no "\" or "/".
function folderOf(path) {
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return cut < 0 ? null : path.slice(0, cut);
}

function escapeHtml(text) {
  return String(text)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

// A field's number: the leading decimal (or integer) of its text; the fallback stands for an
// empty field, one holding no number, and 0. Negative numbers stay as they are.
function decimalOf(id, fallback) {
  const n = parseFloat($(id).value);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

function integerOf(id, fallback) {
  const n = parseInt($(id).value, 10);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

function checkedMode() {
  const radio = document.querySelector('input[name="mode"]:checked');
  return radio ? radio.value : "scroll";
}

// ---------------------------------------------------------------------------------------------
// Form behaviour

function showView(name) {
  for (const btn of $("nav").querySelectorAll(".nav-item")) {
    btn.classList.toggle("active", btn.dataset.view === name);
  }
  for (const view of document.querySelectorAll(".view")) {
    view.classList.toggle("active", view.id === "view-" + name);
  }
  // Lines logged while the view was hidden could not scroll it; show the newest now.
  if (name === "log") $("logBox").scrollTop = $("logBox").scrollHeight;
}

function applyMode() {
  const flip = checkedMode() === "flip";
  $("rowStay").hidden = !flip;
  $("rowSpeed").hidden = flip;
  $("transition").disabled = !flip;
  $("transitionSec").disabled = !flip;
  $("rowTransition").style.opacity = flip ? "1" : "0.45";
}

function raiseModeChange() {
  const radio = document.querySelector('input[name="mode"]:checked');
  if (radio) radio.dispatchEvent(new Event("change", { bubbles: true }));
}

function syncEndPicture() {
  $("endPath").disabled = !$("endEnabled").checked;
}

function syncMusic() {
  $("musicDir").disabled = !$("musicEnabled").checked;
}

function updateFpsHint() {
  const fps = integerOf("defFps", 30);
  setText("fpsHint", `输出帧率：${fps} FPS（在「参数设置」中统一调整，两种模式均生效）`);
}

function setStage(text, kind) {
  const stage = $("stage");
  stage.textContent = text;
  stage.className = "stage " + kind;
}

// ---------------------------------------------------------------------------------------------
// Settings

function collectSettings() {
  return {
    pdfPath: $("pdfPath").value,
    outputPath: $("outPath").value,
    mode: checkedMode(),
    staySeconds: decimalOf("staySeconds", 4),
    speed: integerOf("speed", 80),
    pageCount: integerOf("pageCount", 10),
    dpi: integerOf("dpi", 200),
    defFps: integerOf("defFps", 30),
    transition: $("transition").value,
    transitionSec: decimalOf("transitionSec", 0),
    endEnabled: $("endEnabled").checked,
    endImagePath: $("endPath").value,
    endStay: decimalOf("endStay", 3),
    musicEnabled: $("musicEnabled").checked,
    musicDir: $("musicDir").value,
    batchDir: $("batchDir").value,
    batchOut: $("batchOut").value,
    defDpi: integerOf("defDpi", 200),
    defStay: decimalOf("defStay", 4),
    defSpeed: integerOf("defSpeed", 80),
    defEndStay: decimalOf("defEndStay", 3),
  };
}

function applySettings(s) {
  if (s == null) return;
  const put = (id, value) => {
    if (value != null) $(id).value = String(value);
  };
  put("pdfPath", s.pdfPath);
  put("outPath", s.outputPath);
  put("staySeconds", s.staySeconds);
  put("speed", s.speed);
  put("pageCount", s.pageCount);
  put("dpi", s.dpi);
  put("defFps", s.defFps);
  $("transition").value = s.transition == null || s.transition === "" ? "fade" : String(s.transition);
  $("transitionSec").value = s.transitionSec == null ? "0.3" : String(s.transitionSec);
  updateFpsHint();
  put("endPath", s.endImagePath);
  put("endStay", s.endStay);
  put("musicDir", s.musicDir);
  put("batchDir", s.batchDir);
  put("batchOut", s.batchOut);
  put("defDpi", s.defDpi);
  put("defStay", s.defStay);
  put("defSpeed", s.defSpeed);
  put("defEndStay", s.defEndStay);
  if (s.mode != null && s.mode !== "") {
    for (const radio of document.querySelectorAll('input[name="mode"]')) {
      if (radio.value === String(s.mode)) radio.checked = true;
    }
  }
  $("endEnabled").checked = Boolean(s.endEnabled);
  $("musicEnabled").checked = s.musicEnabled !== false;
  syncEndPicture();
  syncMusic();
  raiseModeChange();
}

async function saveSettings() {
  try {
    await invoke("save_settings", { settings: collectSettings() });
  } catch (e) {
    await uiAlert("保存失败: " + errText(e));
    return;
  }
  const file = (appInfo && appInfo.settingsFile) || "data\\plenko.json";
  await uiAlert("设置已保存到\n" + file);
  log("设置已保存");
}

// ---------------------------------------------------------------------------------------------
// Runtime component

async function bootComponent() {
  await listen("component-log", (e) => log(e.payload));
  await listen("component-progress", (e) => onComponentProgress(e.payload));
  await listen("component-ready", (e) => onComponentReady(e.payload));
  await listen("component-error", (e) => onComponentError(e.payload));
  pollComponent();
}

// Asks for the component state until it is ready or has failed; events sent before the
// handlers were registered are made up for by these answers.
function pollComponent() {
  invoke("component_status").then(
    (st) => {
      if (st && st.ready) {
        onComponentReady(st.info);
      } else if (st && st.error) {
        onComponentError(st.error);
      } else {
        setTimeout(pollComponent, POLL_MS);
      }
    },
    (e) => {
      log("组件状态查询失败: " + errText(e));
      setTimeout(pollComponent, POLL_MS);
    },
  );
}

function onComponentProgress(p) {
  const done = (Number(p && p.downloaded) || 0) / MB;
  const total = (Number(p && p.total) || 0) / MB;
  setText("bootMsg", total
    ? `正在下载运行组件 ${done.toFixed(1)} / ${total.toFixed(1)} MB`
    : `正在下载运行组件 ${done.toFixed(1)} MB`);
}

function onComponentReady(info) {
  if (S.componentReady) return;
  const rec = info || {};
  S.componentReady = true;
  S.componentInfo = rec;
  $("compDot").className = "comp-dot ok";
  setText("compText", "运行组件就绪（" + (rec.source ?? "") + "）");
  $("btnReveal").disabled = false;
  setText("infoSource", rec.source ?? "");
  setPathValue("infoFfmpeg", rec.ffmpeg ?? "");
  setPathValue("infoFfprobe", rec.ffprobe ?? "");
  $("bootOverlay").classList.add("hide");
  log("[组件] ffmpeg: " + (rec.ffmpeg ?? ""));
}

function onComponentError(message) {
  const msg = message == null ? "" : String(message);
  $("compDot").className = "comp-dot err";
  setText("compText", "组件错误");
  setText("bootMsg", msg);
  $("bootSpinner").hidden = true;
  $("bootOverlay").classList.add("failed");
  setText("bootTitle", "组件错误");
  log("[组件错误] " + msg);
}

function revealComponent() {
  if (!S.componentInfo) return;
  invoke("reveal_path", { path: S.componentInfo.ffmpeg }).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Pickers and page-count detection

// Runs a picker; a chosen path goes into the field, a cancel or a failure changes nothing.
async function pickInto(fieldId, cmd, args, then) {
  let path;
  try {
    path = await invoke(cmd, args);
  } catch {
    return;
  }
  if (typeof path !== "string" || path === "") return;
  $(fieldId).value = path;
  if (then) await then();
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

// ---------------------------------------------------------------------------------------------
// Jobs

// The job request, read from the form now.
function buildParams(outputPath, pdfPath) {
  const musicOn = $("musicEnabled").checked;
  return {
    pdfPath: pdfPath ?? $("pdfPath").value.trim(),
    outputPath,
    mode: checkedMode(),
    staySeconds: decimalOf("staySeconds", 4),
    speed: integerOf("speed", 80),
    pageCount: integerOf("pageCount", 1),
    dpi: integerOf("dpi", 200),
    fps: integerOf("defFps", 30),
    transition: $("transition").value,
    transitionSeconds: decimalOf("transitionSec", 0),
    endEnabled: $("endEnabled").checked,
    endImagePath: $("endPath").value.trim(),
    endStaySeconds: decimalOf("endStay", 3),
    musicDir: musicOn ? $("musicDir").value.trim() : "",
  };
}

// Runs one job and answers its result. The host admits one job at a time and the page holds at
// most one waiting completion: a second start while one waits is refused here, so the running
// job's "gen-done" always reaches the flow that started it.
function startOne(params) {
  if (S.genResolve) {
    return Promise.resolve({ success: false, error: "已有任务正在运行", output: params.outputPath });
  }
  return new Promise((resolve) => {
    S.genResolve = resolve;
    invoke("start_generate", { params }).catch((e) => {
      if (S.genResolve === resolve) S.genResolve = null;
      resolve({ success: false, error: errText(e), output: params.outputPath });
    });
  });
}

function onGenDone(payload) {
  const finish = S.genResolve;
  if (!finish) return;
  S.genResolve = null;
  const p = payload || {};
  finish({ success: p.success === true, error: p.error ?? null, output: p.output ?? "" });
}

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

// Marks which flow runs; the other flow's start button waits until it ends.
function setActiveFlow(flow) {
  activeFlow = flow;
  $("btnGenerate").disabled = flow !== null;
  $("btnBatchStart").disabled = flow !== null;
  $("btnBatchCancel").disabled = flow !== "batch";
}

function singleCheck() {
  if (!S.componentReady) return "运行组件尚未就绪，请稍候再试";
  if ($("pdfPath").value.trim() === "") return "请选择 PDF 文件";
  if ($("outPath").value.trim() === "") return "请设置输出路径";
  if ($("endEnabled").checked && $("endPath").value.trim() === "") return "已启用结尾图片，但未选择图片路径";
  if ($("musicEnabled").checked && $("musicDir").value.trim() === "") return "已启用背景音乐，但未选择音乐目录";
  return "";
}

async function generate() {
  if (activeFlow) return;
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
  const result = await startOne(buildParams($("outPath").value.trim(), $("pdfPath").value.trim()));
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

// ---------------------------------------------------------------------------------------------
// Batch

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
  S.batchFiles = files;
  batchRows = [];
  const body = $("batchBody");
  body.textContent = "";
  if (files.length === 0) {
    setText("batchInfo", "未找到 PDF 文件");
    return;
  }
  setText("batchInfo", `找到 ${files.length} 个 PDF 文件`);
  for (const file of files) {
    const name = escapeHtml(baseName(file));
    const tr = document.createElement("tr");
    tr.innerHTML = `<td title="${name}">${name}</td><td>检测中…</td><td>待处理</td>`;
    body.appendChild(tr);
    const row = { pages: tr.cells[1], status: tr.cells[2] };
    batchRows.push(row);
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
  if (activeFlow) return;
  if (!S.componentReady) {
    await uiAlert("运行组件尚未就绪，请稍候再试");
    return;
  }
  if (S.batchFiles.length === 0) {
    await uiAlert("请先选择 PDF 文件夹并扫描");
    return;
  }
  const outDir = $("batchOut").value.trim() || $("batchDir").value.trim();
  if (outDir === "") {
    await uiAlert("请设置输出目录");
    return;
  }
  // The run works through the list and rows it started with, even if a new scan replaces them.
  const files = S.batchFiles.slice();
  const rows = batchRows.slice();
  const total = files.length;
  S.batchCancelled = false;
  S.batchTotal = total;
  setActiveFlow("batch");
  $("batchBar").style.width = "0%";
  log(`===== 批量转换开始（共 ${total} 个）=====`);
  const base = buildParams("");
  let succeeded = 0;
  for (let i = 0; i < total; i++) {
    if (S.batchCancelled) break;
    const k = i + 1;
    const file = files[i];
    const name = baseName(file);
    setRowStatus(rows[i], "转换中", "");
    setText("batchStatus", `[${k}/${total}] ${name}`);
    log(`[${k}/${total}] 开始转换: ${name}`);
    const output = joinPath(outDir, guessOutName(file));
    const result = await startOne({ ...base, pdfPath: file, outputPath: output });
    if (result.success) {
      succeeded += 1;
      setRowStatus(rows[i], "完成", "st-done");
    } else {
      setRowStatus(rows[i], "失败", "st-fail");
      log(`[${k}/${total}] 失败: ${result.error || ""}`);
    }
    $("batchBar").style.width = ((k / total) * 100).toFixed(1) + "%";
  }
  const how = S.batchCancelled ? "已取消" : "全部完成";
  setText("batchStatus", `${how}：成功 ${succeeded}/${total}`);
  log(`===== 批量转换结束：成功 ${succeeded}/${total} =====`);
  setActiveFlow(null);
}

function cancelBatch() {
  S.batchCancelled = true;
  invoke("cancel_generate").catch(() => {});
  setText("batchStatus", "正在取消…（当前文件完成后停止）");
}

// ---------------------------------------------------------------------------------------------
// Update and software cards

// The update dialog's status line: scrubbed for the user, technical texts collapsed only for
// errors; an empty text clears it.
function setUpdStatus(text, isError) {
  const el = $("updStatus");
  el.textContent = scrubStatus(text, Boolean(isError));
  el.classList.toggle("err", Boolean(isError));
}

function updateDialogShown() {
  return $("updMask").classList.contains("show");
}

// The user's update check; the page never checks by itself.
async function refreshVersion() {
  const btn = $("btnCheckUpdate");
  btn.disabled = true;
  btn.textContent = "检查中…";
  setText("verHint", "正在检查最新版本…");
  let st;
  try {
    const answer = await invoke("check_update");
    st = answer && typeof answer === "object" ? answer : {};
  } catch (e) {
    st = {
      current: (appInfo && appInfo.version) || "",
      latest: "",
      hasUpdate: false,
      date: "",
      notes: [],
      error: errText(e),
    };
  }
  btn.disabled = false;
  btn.textContent = "检查更新";
  S.update = st;
  setText("verCurrent", st.current || "—");
  if (st.error) {
    setText("verLatest", "—");
    setText("verDate", "—");
    setText("verHint", scrubStatus(st.error, true));
    $("btnDoUpdate").hidden = true;
    return;
  }
  setText("verLatest", st.latest || "—");
  setText("verDate", st.date || "—");
  if (st.hasUpdate === true) {
    setText("verHint", `发现新版本 ${maskAddresses(st.latest)}，可点击「立即升级」`);
    $("btnDoUpdate").hidden = false;
    if (!S.updatePrompted) showUpdatePrompt(st);
  } else {
    setText("verHint", "已是最新版本");
    $("btnDoUpdate").hidden = true;
  }
}

function showUpdatePrompt(u) {
  S.updatePrompted = true;
  setText("updVer", `最新版本 ${maskAddresses(u.latest)}\u3000（当前 ${maskAddresses(u.current)}）`);
  const box = $("updNotes");
  box.textContent = "";
  const notes = Array.isArray(u.notes) && u.notes.length > 0 ? u.notes.map(maskAddresses) : ["本次更新未提供说明。"];
  for (const note of notes) {
    const p = document.createElement("p");
    p.textContent = note;
    box.appendChild(p);
  }
  $("updBarWrap").hidden = true;
  $("updBar").style.width = "0%";
  setUpdStatus("", false);
  const now = $("updNow");
  const later = $("updLater");
  now.disabled = false;
  now.textContent = "立即升级";
  later.disabled = false;
  later.textContent = "暂不升级";
  $("updMask").classList.add("show");
}

function closeUpdatePrompt() {
  $("updMask").classList.remove("show");
  setUpdStatus("", false);
}

// Downloads the new program file; starting it is a separate step the user agrees to.
async function doUpdate() {
  const now = $("updNow");
  const later = $("updLater");
  now.disabled = true;
  now.textContent = "升级中…";
  later.disabled = true;
  $("updBarWrap").hidden = false;
  $("updBar").style.width = "0%";
  setUpdStatus("正在下载新版…", false);
  let path;
  try {
    path = await invoke("run_update");
  } catch (e) {
    setUpdStatus(errText(e), true);
    now.disabled = false;
    now.textContent = "重试";
    later.disabled = false;
    return;
  }
  const full = path == null ? "" : String(path);
  const name = baseName(full);
  $("updBar").style.width = "100%";
  closeUpdatePrompt();
  now.disabled = false;
  later.disabled = false;
  log(`已下载新版: ${name}`);
  // Only the file name is shown, never the full path.
  const start = await uiConfirm(
    `新版已下载完成：${maskAddresses(name)}\n\n是否立即启动新版？\n（当前程序不会自动删除，可自行处理）`,
    "升级完成",
  );
  if (!start) return;
  try {
    await invoke("launch_update", { path: full });
  } catch (e) {
    await uiAlert(maskAddresses(errText(e)), "启动失败");
  }
}

function onUpdateProgress(p) {
  if (!updateDialogShown()) return;
  const done = Number(p && p.downloaded) || 0;
  const total = Number(p && p.total) || 0;
  if (total !== 0) {
    const pct = Math.min(100, Math.max(0, Math.round((done / total) * 100)));
    $("updBar").style.width = pct + "%";
    setUpdStatus(`正在下载新版… ${pct}%`, false);
  } else {
    setUpdStatus(`正在下载新版… ${(done / MB).toFixed(1)} MB`, false);
  }
}

// The maker's web address, as the build wrote it into the software card.
function openSite() {
  invoke("open_path", { path: $("siteUrl").textContent.trim() }).catch(() => {});
}

// ---------------------------------------------------------------------------------------------
// Start

async function init() {
  try {
    const info = await invoke("app_info");
    appInfo = info && typeof info === "object" ? info : null;
  } catch {
    appInfo = null;
  }
  if (appInfo) {
    setPathValue("infoExeDir", appInfo.exeDir ?? "");
    setPathValue("infoTemp", appInfo.tempDir ?? "");
    setPathValue("infoDataDir", appInfo.dataDir ?? "");
    setPathValue("infoSettings", appInfo.settingsFile ?? "");
    if (appInfo.version) {
      setText("verCurrent", appInfo.version);
      setText("brandSub", "Zelkor软件 · v" + appInfo.version);
    }
  }

  let stored = null;
  try {
    stored = await invoke("load_settings");
  } catch {
    stored = null;
  }
  if (stored !== null && typeof stored === "object" && !Array.isArray(stored)) {
    applySettings(stored);
    setText("pdfInfo", $("pdfPath").value !== "" ? "已载入上次的 PDF" : "未选择 PDF");
  } else {
    if (appInfo && appInfo.defaultMusicDir) $("musicDir").value = appInfo.defaultMusicDir;
    try {
      await invoke("save_settings", { settings: collectSettings() });
      log("已生成默认配置文件 data/plenko.json");
    } catch (e) {
      log("生成默认配置文件失败: " + errText(e));
    }
  }

  raiseModeChange();
  updateFpsHint();
  await bootComponent();
  log("软件已启动");
}

function wire() {
  $("nav").addEventListener("click", (e) => {
    const btn = e.target.closest(".nav-item");
    if (btn && btn.dataset.view) showView(btn.dataset.view);
  });
  for (const radio of document.querySelectorAll('input[name="mode"]')) {
    radio.addEventListener("change", applyMode);
  }
  $("endEnabled").addEventListener("change", syncEndPicture);
  $("musicEnabled").addEventListener("change", syncMusic);
  $("defFps").addEventListener("input", updateFpsHint);

  $("btnReveal").addEventListener("click", revealComponent);
  $("btnPickPdf").addEventListener("click", () => pickInto("pdfPath", "pick_pdf", undefined, detectPages));
  $("btnDetect").addEventListener("click", detectPages);
  $("btnPickOut").addEventListener("click", pickOutput);
  $("btnPickEndImg").addEventListener("click", () => pickInto("endPath", "pick_image"));
  $("btnPickEndDir").addEventListener("click", () => pickInto("endPath", "pick_folder", { title: "选择结尾图片文件夹" }));
  $("btnPickMusic").addEventListener("click", () => pickInto("musicDir", "pick_folder", { title: "选择背景音乐文件夹" }));
  $("btnPickBatchDir").addEventListener("click", () => pickInto("batchDir", "pick_folder", { title: "选择 PDF 文件夹" }, scanBatch));
  $("btnPickBatchOut").addEventListener("click", () => pickInto("batchOut", "pick_folder", { title: "选择输出文件夹" }));
  $("btnGenerate").addEventListener("click", generate);
  $("btnScanBatch").addEventListener("click", scanBatch);
  $("btnBatchStart").addEventListener("click", startBatch);
  $("btnBatchCancel").addEventListener("click", cancelBatch);
  $("btnSaveSettings").addEventListener("click", saveSettings);
  $("btnClearLog").addEventListener("click", clearLog);

  listen("gen-log", (e) => log(e.payload));
  listen("gen-progress", (e) => onGenProgress(e.payload));
  listen("gen-done", (e) => onGenDone(e.payload));

  $("btnCheckUpdate").addEventListener("click", refreshVersion);
  $("btnDoUpdate").addEventListener("click", () => {
    if (S.update) showUpdatePrompt(S.update);
  });
  $("updNow").addEventListener("click", doUpdate);
  $("updLater").addEventListener("click", closeUpdatePrompt);
  $("btnOpenSite").addEventListener("click", openSite);
  listen("update-progress", (e) => onUpdateProgress(e.payload));
}

wire();
updateFpsHint();
init();
