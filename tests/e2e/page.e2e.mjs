// The page in the real program under a display, driven through WebKitWebDriver: the start
// overlay, a page-flip video with an end picture and music, a scroll video, a batch of three,
// saving the settings, and a screenshot of every view. Needs the automation test build
// (PLENKO_AUTOMATION_BIN), a display, and ffmpeg/ffprobe on PATH.
import { execFileSync } from "node:child_process";
import assert from "node:assert/strict";
import { copyFileSync, chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { test, before, after } from "node:test";
import { startSession, sleep, HANG_LIMIT_MS } from "./webdriver.mjs";
import { writePdf } from "./pdfmaker.mjs";

const BIN = process.env.PLENKO_AUTOMATION_BIN;
const OUT = process.env.PLENKO_E2E_OUT || ".";
if (!BIN || !process.env.DISPLAY) {
  console.log("skipped: needs PLENKO_AUTOMATION_BIN and a display");
  process.exit(77);
}

let work;
let session;
let driver;

// The program runs from a folder of its own, so its data, temp and bin folders are the test's.
function installProgram(dir) {
  mkdirSync(join(dir, "bin"), { recursive: true });
  const exe = join(dir, "plenko");
  copyFileSync(BIN, exe);
  chmodSync(exe, 0o755);
  for (const tool of ["ffmpeg", "ffprobe"]) {
    const beside = join(dirname(BIN), "bin", tool);
    const target = existsSync(beside) ? realpathSync(beside) : execFileSync("which", [tool]).toString().trim();
    symlinkSync(target, join(dir, "bin", tool));
  }
  return exe;
}

function ffmpeg(...args) {
  execFileSync("ffmpeg", ["-v", "error", "-y", ...args]);
}

function probe(file) {
  const out = execFileSync("ffprobe", ["-v", "error", "-show_entries",
    "stream=codec_type,codec_name,width,height,r_frame_rate:format=duration", "-of", "json", file]);
  const j = JSON.parse(out.toString());
  return {
    video: j.streams.find((s) => s.codec_type === "video"),
    audio: j.streams.find((s) => s.codec_type === "audio"),
    duration: Number(j.format.duration),
  };
}

// Runs a body in the page with small helpers at hand: $ (by id), set (value plus input event),
// click, checkBox and until (waits for a condition, failing with a message after a while).
function page(body, ...args) {
  return driver.runAsync(`
    const $ = (id) => document.getElementById(id);
    const set = (id, v) => { $(id).value = v; $(id).dispatchEvent(new Event("input", { bubbles: true })); };
    const click = (id) => $(id).click();
    const checkBox = (id, on) => { if ($(id).checked !== on) $(id).click(); };
    const until = async (cond, what, ms = ${HANG_LIMIT_MS}) => {
      const end = Date.now() + ms;
      while (!cond()) {
        if (Date.now() > end) throw new Error("timed out: " + what);
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    ${body}`, ...args);
}

async function ok(body, ...args) {
  const r = await page(body, ...args);
  assert.equal(r.err, undefined, r.err);
  return r.ok;
}

async function screenshot(name) {
  await page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  await sleep(400);
  const file = join(OUT, `e2e-page-${name}.png`);
  execFileSync("import", ["-window", "root", file]);
  console.log("screenshot: " + file);
}

// Waits for the generic dialog and answers it; gives back its title and message.
const answerDialog = (button) => ok(`
  await until(() => $("modalMask").classList.contains("show"), "the dialog", 120000);
  const seen = { title: $("modalTitle").textContent, msg: $("modalMsg").textContent };
  click(${JSON.stringify(button)});
  return seen;`);

before(async () => {
  work = mkdtempSync(join(tmpdir(), "plenko-page-e2e-"));
  const exe = installProgram(join(work, "app"));
  for (const d of ["in", "batch", "music", "out"]) mkdirSync(join(work, d));
  writePdf(join(work, "in", "报告 一.pdf"), { pages: 4 });
  writePdf(join(work, "batch", "a.pdf"), { pages: 1 });
  writePdf(join(work, "batch", "b.pdf"), { pages: 2, width: 420, height: 300 });
  writePdf(join(work, "batch", "c.pdf"), { pages: 3 });
  ffmpeg("-f", "lavfi", "-i", "color=c=orange:s=320x240", "-frames:v", "1", join(work, "end.png"));
  ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-c:a", "libmp3lame", join(work, "music", "tone.mp3"));
  const env = { ...process.env, XDG_CONFIG_HOME: join(work, "config") };
  session = await startSession(exe, env);
  driver = session.driver;
  // The page must never fall back to the browser's own dialogs.
  await driver.waitFor(`document.readyState === "complete" && typeof window.plenkoBridge === "object"`, "the page");
  await driver.run(`window.__nativeDialogs = 0;
    window.alert = window.confirm = window.prompt = () => { window.__nativeDialogs++; };`);
});

after(async () => {
  await session?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

test("the start overlay goes away once the component is ready", async () => {
  const state = await ok(`
    await until(() => $("bootOverlay").classList.contains("hide"), "the overlay to hide");
    await until(() => $("logBox").textContent.includes("软件已启动"), "the start line");
    return { comp: $("compText").textContent, reveal: $("btnReveal").disabled, ffmpeg: $("infoFfmpeg").textContent,
             brand: $("brandSub").textContent, log: $("logBox").textContent };`);
  assert.equal(state.comp, "运行组件就绪（运行目录）");
  assert.equal(state.reveal, false);
  assert.equal(state.ffmpeg, join(work, "app", "bin", "ffmpeg"));
  assert.equal(state.brand, "Zelkor软件 · v1.6");
  assert.match(state.log, /已生成默认配置文件 data\/plenko\.json/);
  // The first start wrote the settings file in the program's data folder.
  const stored = JSON.parse(readFileSync(join(work, "app", "data", "plenko.json"), "utf8"));
  assert.equal(stored.mode, "scroll");
  assert.equal(stored.musicEnabled, true);
});

test("a page-flip video with an end picture and music", { timeout: 180000 }, async () => {
  const pdf = join(work, "in", "报告 一.pdf");
  const detected = await ok(`
    set("defFps", "10");
    click("modeFlip");
    set("pdfPath", args[0]);
    click("btnDetect");
    await until(() => $("pdfInfo").textContent !== "未选择 PDF" && $("pdfInfo").textContent !== "已载入上次的 PDF", "detection");
    return { info: $("pdfInfo").textContent, pages: $("pageCount").value, out: $("outPath").value };`, pdf);
  assert.deepEqual(detected, { info: "共 4 页", pages: "4", out: join(work, "in", "报告 一.mp4") });

  await ok(`
    set("staySeconds", "1");
    set("dpi", "72");
    $("transition").value = "fade";
    set("transitionSec", "0.3");
    checkBox("endEnabled", true);
    set("endPath", args[0]);
    set("endStay", "1");
    checkBox("musicEnabled", true);
    set("musicDir", args[1]);
    click("btnGenerate");`, join(work, "end.png"), join(work, "music"));
  const shown = await answerDialog("modalCancel");
  assert.deepEqual(shown, { title: "生成完成", msg: `视频已生成：\n${detected.out}\n\n是否打开所在文件夹？` });

  const v = probe(detected.out);
  assert.equal(v.video.codec_name, "h264");
  assert.equal(v.video.r_frame_rate, "10/1");
  assert.equal(v.audio?.codec_type, "audio", "the music track is muxed in");
  // Four pages of one second and one second of end picture.
  assert.ok(v.duration > 4.5 && v.duration < 6.5, `duration ${v.duration}`);

  const after = await ok(`return { stage: $("stage").textContent, status: $("logStatus").textContent,
    log: $("logBox").textContent, bar: $("barFill").style.width };`);
  assert.equal(after.stage, "完成！");
  assert.equal(after.status, "状态：完成");
  assert.equal(after.bar, "100%");
  assert.match(after.log, /===== 开始生成 =====[\s\S]*\[翻页模式\][\s\S]*===== 视频生成成功 =====/);
});

test("a scroll video without end picture or music", { timeout: 180000 }, async () => {
  const out = join(work, "out", "滚动.mp4");
  await ok(`
    click("modeScroll");
    set("pdfPath", args[0]);
    set("outPath", args[1]);
    set("speed", "400");
    set("pageCount", "3");
    checkBox("endEnabled", false);
    checkBox("musicEnabled", false);
    click("btnGenerate");`, join(work, "in", "报告 一.pdf"), out);
  const shown = await answerDialog("modalCancel");
  assert.equal(shown.title, "生成完成");
  const v = probe(out);
  assert.equal(v.video.codec_name, "h264");
  assert.equal(v.audio, undefined);
  assert.equal(v.video.width % 2, 0);
  assert.ok(v.duration > 0.5, `duration ${v.duration}`);
});

test("a batch of three PDFs", { timeout: 300000 }, async () => {
  const scanned = await ok(`
    set("batchDir", args[0]);
    click("btnScanBatch");
    await until(() => $("batchBody").rows.length === 3 &&
      [...$("batchBody").rows].every((r) => r.cells[1].textContent !== "检测中…"), "the scan");
    return { info: $("batchInfo").textContent,
             rows: [...$("batchBody").rows].map((r) => [...r.cells].map((c) => c.textContent)) };`, join(work, "batch"));
  assert.deepEqual(scanned, {
    info: "找到 3 个 PDF 文件",
    rows: [["a.pdf", "1", "待处理"], ["b.pdf", "2", "待处理"], ["c.pdf", "3", "待处理"]],
  });

  const outDir = join(work, "out", "batch");
  const done = await ok(`
    checkBox("musicEnabled", false);
    set("batchOut", args[0]);
    click("btnBatchStart");
    await until(() => /：成功 \\d+\\/\\d+$/.test($("batchStatus").textContent), "the batch", 240000);
    return { status: $("batchStatus").textContent,
             cells: [...$("batchBody").rows].map((r) => [r.cells[2].textContent, r.cells[2].className]),
             start: $("btnBatchStart").disabled, cancel: $("btnBatchCancel").disabled };`, outDir);
  assert.deepEqual(done, {
    status: "全部完成：成功 3/3",
    cells: [["完成", "st-done"], ["完成", "st-done"], ["完成", "st-done"]],
    start: false,
    cancel: true,
  });
  for (const name of ["a", "b", "c"]) {
    const v = probe(join(outDir, name + ".mp4"));
    assert.equal(v.video.codec_name, "h264", name);
  }
});

test("a batch of twenty PDFs, half of them gone when the run reaches them", { timeout: 300000 }, async () => {
  const dir = join(work, "batch20");
  mkdirSync(dir);
  const names = Array.from({ length: 20 }, (_, i) => `doc-${String(i + 1).padStart(2, "0")}.pdf`);
  for (const n of names) writePdf(join(dir, n), { pages: 1, width: 200, height: 150 });
  const scanned = await ok(`
    set("batchDir", args[0]);
    click("btnScanBatch");
    await until(() => $("batchBody").rows.length === 20 &&
      [...$("batchBody").rows].every((r) => r.cells[1].textContent !== "检测中…"), "the scan");
    return $("batchInfo").textContent;`, dir);
  assert.equal(scanned, "找到 20 个 PDF 文件");
  const gone = names.filter((_, i) => i % 2 === 1);
  for (const n of gone) rmSync(join(dir, n));

  const done = await ok(`
    checkBox("musicEnabled", false);
    set("batchOut", args[0]);
    const before = $("logBox").textContent.length;
    click("btnBatchStart");
    await until(() => /：成功 \\d+\\/\\d+$/.test($("batchStatus").textContent), "the batch", 280000);
    return { status: $("batchStatus").textContent,
             cells: [...$("batchBody").rows].map((r) => r.cells[2].textContent),
             log: $("logBox").textContent.slice(before) };`, join(work, "out", "batch20"));
  assert.equal(done.status, "全部完成：成功 10/20");
  assert.deepEqual(done.cells, names.map((_, i) => (i % 2 === 1 ? "失败" : "完成")));
  for (const [i, n] of names.entries()) {
    if (i % 2 === 1) assert.ok(done.log.includes(`[${i + 1}/20] 失败: PDF 文件不存在: ${join(dir, n)}\n`), n);
  }
  assert.ok(!done.log.includes("已有任务正在运行"), done.log);
});

test("saving the settings writes every key to the data folder", async () => {
  await ok(`set("defDpi", "144"); click("btnSaveSettings");`);
  const shown = await answerDialog("modalOk");
  const file = join(work, "app", "data", "plenko.json");
  assert.equal(shown.msg, "设置已保存到\n" + file);
  const stored = JSON.parse(readFileSync(file, "utf8"));
  assert.equal(Object.keys(stored).length, 21);
  assert.equal(stored.defDpi, 144);
  assert.equal(stored.mode, "scroll");
});

test("screenshots of every view", { timeout: 120000 }, async () => {
  for (const view of ["convert", "batch", "settings", "log", "user"]) {
    await ok(`document.querySelector('.nav-item[data-view="${view}"]').click();`);
    await screenshot(view);
  }
  // The log view opens at its newest line, although the lines came while it was hidden.
  // The page's own log function, from its module (the same instance the page uses).
  const scroll = await ok(`const { log } = await import("/log.js");
    click("btnClearLog"); document.querySelector('.nav-item[data-view="convert"]').click();
    for (let i = 0; i < 200; i++) log("行 " + i);
    document.querySelector('.nav-item[data-view="log"]').click();
    const box = $("logBox");
    return { top: box.scrollTop, bottom: box.scrollHeight - box.clientHeight };`);
  assert.ok(scroll.bottom > 0 && scroll.top >= scroll.bottom - 1, JSON.stringify(scroll));
  await ok(`document.querySelector('.nav-item[data-view="convert"]').click(); set("pdfPath", ""); click("btnGenerate");`);
  await screenshot("dialog");
  await answerDialog("modalOk");
  // The start overlay as it looks while the component is looked for.
  await ok(`$("bootOverlay").classList.remove("hide");`);
  await screenshot("overlay");
  await ok(`$("bootOverlay").classList.add("hide");`);
});

test("no browser dialog was used", async () => {
  assert.equal(await driver.run("return window.__nativeDialogs;"), 0);
});
