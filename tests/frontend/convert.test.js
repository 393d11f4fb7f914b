// Pickers, page-count detection, the single conversion and its progress.
"use strict";

const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const { withPage, until } = require("./harness");

// A form that passes every check of the single conversion.
function fillValid(page) {
  page.set("pdfPath", "  /docs/报告.pdf ");
  page.set("outPath", " /videos/报告.mp4 ");
  page.check("musicEnabled", false);
}

describe("pickers", () => {
  test("a chosen path goes into its field; a cancel changes nothing", () => withPage({
    pick_folder: (a) => (a.title === "选择背景音乐文件夹" ? "/music" : ""),
    pick_image: () => "/pics/end.png",
  }, async (page) => {
    page.set("endPath", "/kept");
    page.click("btnPickEndDir");
    page.click("btnPickMusic");
    await until(() => page.$("musicDir").value === "/music");
    assert.equal(page.$("endPath").value, "/kept");
    page.click("btnPickEndImg");
    await until(() => page.$("endPath").value === "/pics/end.png");
    page.click("btnPickBatchOut");
    page.click("btnPickBatchDir");
    await until(() => page.host.pending === 0);
    const titles = page.host.commands("pick_folder").map((c) => c.args.title);
    assert.deepEqual(titles, ["选择结尾图片文件夹", "选择背景音乐文件夹", "选择输出文件夹", "选择 PDF 文件夹"]);
    // The batch folder was cancelled, so no scan ran.
    assert.equal(page.host.commands("list_pdfs").length, 0);
  }));

  test("the save picker proposes the PDF's video name, or output.mp4", () => withPage({
    pick_save: () => "/out/x.mp4",
  }, async (page) => {
    page.click("btnPickOut");
    await until(() => page.$("outPath").value === "/out/x.mp4");
    page.set("pdfPath", "C:\\书\\年报.PDF");
    page.click("btnPickOut");
    await until(() => page.host.commands("pick_save").length === 2 && page.host.pending === 0);
    assert.deepEqual(page.host.commands("pick_save").map((c) => c.args.defaultName), ["output.mp4", "年报.mp4"]);
  }));

  test("a chosen PDF is detected at once", () => withPage({
    pick_pdf: () => "/docs/a.pdf",
    pdf_page_count: () => 12,
  }, async (page) => {
    page.click("btnPickPdf");
    await until(() => page.text("pdfInfo") === "共 12 页");
    assert.equal(page.$("pdfPath").value, "/docs/a.pdf");
    assert.equal(page.$("outPath").value, "/docs/a.mp4");
  }));
});

describe("page-count detection", () => {
  const cases = [
    // name, pdf path, pages, field before, out before, pageCount after, out after
    ["120 pages give 50", "/home/u/报告.pdf", 120, "10", "", "50", "/home/u/报告.mp4"],
    ["7 pages give 7 although the field held 30", "/home/u/a.pdf", 7, "30", "", "7", "/home/u/a.mp4"],
    ["a backslash folder gets a backslash", "D:\\文档\\报告.pdf", 3, "10", "", "3", "D:\\文档\\报告.mp4"],
    ["a set output path is left alone", "/home/u/a.pdf", 5, "10", "/keep.mp4", "5", "/keep.mp4"],
    ["a blank output path counts as empty", "/home/u/a.pdf", 5, "10", "   ", "5", "/home/u/a.mp4"],
    ["a bare file name proposes no output", "a.pdf", 5, "10", "", "5", ""],
    ["a PDF at the root", "/a.pdf", 2, "10", "", "2", "/a.mp4"],
  ];
  for (const [name, pdf, pages, before, outBefore, after, outAfter] of cases) {
    test(name, () => withPage({ pdf_page_count: () => pages }, async (page) => {
      page.set("pdfPath", "  " + pdf + " ");
      page.set("pageCount", before);
      page.set("outPath", outBefore);
      page.click("btnDetect");
      await until(() => page.text("pdfInfo") === `共 ${pages} 页`);
      assert.deepEqual(page.host.commands("pdf_page_count").at(-1).args, { path: pdf });
      assert.equal(page.$("pageCount").value, after);
      assert.equal(page.$("outPath").value, outAfter);
    }));
  }

  test("a failure is shown in the hint; an empty path asks for a PDF", () => withPage({
    pdf_page_count: (a) => { throw "PDF 文件不存在: " + a.path; },
  }, async (page) => {
    page.click("btnDetect");
    await until(() => page.text("pdfInfo") === "请先选择 PDF 文件");
    assert.equal(page.host.commands("pdf_page_count").length, 0);
    page.set("pdfPath", "/nope.pdf");
    page.click("btnDetect");
    await until(() => page.text("pdfInfo") === "检测失败: PDF 文件不存在: /nope.pdf");
    assert.equal(page.$("outPath").value, "");
  }));
});

describe("single conversion", () => {
  const checks = [
    ["no PDF", (p) => p.set("pdfPath", "  "), "请选择 PDF 文件"],
    ["no output", (p) => p.set("outPath", " "), "请设置输出路径"],
    ["end picture without a path", (p) => { p.check("endEnabled", true); p.set("endPath", " "); },
      "已启用结尾图片，但未选择图片路径"],
    ["music without a folder", (p) => { p.check("musicEnabled", true); p.set("musicDir", ""); },
      "已启用背景音乐，但未选择音乐目录"],
  ];
  for (const [name, spoil, msg] of checks) {
    test(`refused on the page: ${name}`, () => withPage({}, async (page) => {
      fillValid(page);
      spoil(page);
      page.click("btnGenerate");
      const d = await page.dialog();
      assert.equal(d.title, "提示");
      assert.equal(d.msg, msg);
      d.ok();
      assert.equal(page.host.commands("start_generate").length, 0);
      assert.equal(page.$("btnGenerate").disabled, false);
    }));
  }

  test("a start refused by the host fails at once with its bare message", () => withPage({}, async (page) => {
    page.host.running = { finish() {} }; // another job holds the host's slot
    fillValid(page);
    page.click("btnGenerate");
    const d = await page.dialog();
    assert.equal(d.msg, "视频生成失败：\n已有任务正在运行");
    assert.equal(page.text("stage"), "失败");
    assert.ok(page.$("stage").classList.contains("err"));
    assert.equal(page.text("progressTxt"), "生成失败，请查看日志");
    assert.equal(page.text("logStatus"), "状态：失败");
    assert.equal(page.$("btnGenerate").disabled, false);
    assert.equal(page.text("btnGenerate"), "开始生成视频");
    assert.equal(page.S().genResolve, null);
    d.ok();
  }));

  test("a job runs from the form, shows progress and offers its folder", () => withPage({}, async (page) => {
    fillValid(page);
    page.set("pageCount", "0");
    page.set("defFps", "25");
    page.set("transitionSec", "");
    page.check("endEnabled", true);
    page.set("endPath", " /pics ");
    page.check("musicEnabled", true);
    page.set("musicDir", " /music ");
    page.click("btnGenerate");
    await until(() => page.host.running);
    assert.equal(page.$("btnGenerate").disabled, true);
    assert.equal(page.text("btnGenerate"), "生成中…");
    assert.equal(page.$("btnBatchStart").disabled, true);
    assert.equal(page.text("stage"), "准备中…");
    assert.equal(page.text("logStatus"), "状态：生成中…");
    assert.deepEqual(page.host.running.params, {
      pdfPath: "/docs/报告.pdf",
      outputPath: "/videos/报告.mp4",
      mode: "scroll",
      staySeconds: 4,
      speed: 80,
      pageCount: 1,
      dpi: 200,
      fps: 25,
      transition: "fade",
      transitionSeconds: 0,
      endEnabled: true,
      endImagePath: "/pics",
      endStaySeconds: 3,
      musicDir: "/music",
    });

    page.host.emit("gen-log", "[滚动模式] 开始");
    page.host.emit("gen-progress", { cur: 3, total: 8, msg: "渲染第 3 页" });
    assert.equal(page.$("barFill").style.width, "37.5%");
    assert.equal(page.text("progressTxt"), "渲染第 3 页 — 3/8");
    assert.equal(page.text("stage"), "渲染 PDF 页面…");
    page.host.running.finish(true);

    const d = await page.dialog();
    assert.equal(d.title, "生成完成");
    assert.equal(d.msg, "视频已生成：\n/videos/报告.mp4\n\n是否打开所在文件夹？");
    assert.equal(page.text("stage"), "完成！");
    assert.ok(page.$("stage").classList.contains("ok"));
    assert.equal(page.$("barFill").style.width, "100%");
    assert.equal(page.text("logStatus"), "状态：完成");
    assert.equal(page.$("btnBatchStart").disabled, false);
    const lines = page.logLines();
    const at = (l) => lines.indexOf(l);
    assert.ok(at("===== 开始生成 =====") < at("[滚动模式] 开始"));
    assert.ok(at("[滚动模式] 开始") < at("===== 视频生成成功 ====="));
    d.ok();
    await until(() => page.host.commands("reveal_path").length === 1);
    assert.deepEqual(page.host.commands("reveal_path")[0].args, { path: "/videos/报告.mp4" });
  }));

  test("declining the folder opens nothing; music off sends no folder", () => withPage({}, async (page) => {
    fillValid(page);
    page.set("musicDir", "/music");
    page.click("btnGenerate");
    await until(() => page.host.running);
    assert.equal(page.host.running.params.musicDir, "");
    page.host.running.finish(true);
    (await page.dialog()).cancel();
    await until(() => !page.dialogShown());
    assert.equal(page.host.commands("reveal_path").length, 0);
  }));

  const failures = [["已取消", "视频生成失败：\n已取消"], [null, "视频生成失败：\n未知错误"]];
  for (const [error, msg] of failures) {
    test(`a failed job shows ${JSON.stringify(error)}`, () => withPage({}, async (page) => {
      fillValid(page);
      page.click("btnGenerate");
      await until(() => page.host.running);
      page.host.running.finish(false, error);
      const d = await page.dialog();
      assert.equal(d.title, "提示");
      assert.equal(d.msg, msg);
      d.ok();
    }));
  }

  test("a gen-done sent before the start's answer still completes the job", () => withPage({}, async (page) => {
    const host = page.host;
    host.handlers.start_generate = (a) => {
      setTimeout(() => host.emit("gen-done", { success: true, error: null, output: a.params.outputPath }), 0);
      return new Promise((r) => setTimeout(() => r(null), 5));
    };
    fillValid(page);
    page.click("btnGenerate");
    const d = await page.dialog();
    assert.equal(d.title, "生成完成");
    d.ok();
  }));

  test("a gen-done while nothing waits is ignored", () => withPage({}, (page) => {
    page.host.emit("gen-done", { success: true, error: null, output: "/x.mp4" });
    assert.equal(page.dialogShown(), false);
    assert.equal(page.text("stage"), "就绪");
  }));
});

describe("progress", () => {
  const cases = [
    // payload, bar width, text, stage
    [{ cur: 1, total: 3, msg: "渲染PDF页面" }, "33.3%", "渲染PDF页面 — 1/3", "渲染 PDF 页面…"],
    [{ cur: 40, total: 0, msg: "生成滚动帧" }, "0%", "生成滚动帧", "编码视频…"],
    [{ cur: 5, total: 4, msg: "生成结尾图片帧" }, "100%", "生成结尾图片帧 — 5/4", "编码视频…"],
    [{ cur: 2, total: 4, msg: "合成音频" }, "50%", "合成音频 — 2/4", "就绪"],
  ];
  for (const [payload, width, text, stage] of cases) {
    test(`${payload.msg} ${payload.cur}/${payload.total}`, () => withPage({}, (page) => {
      page.host.emit("gen-progress", payload);
      assert.equal(page.$("barFill").style.width, width);
      assert.equal(page.text("progressTxt"), text);
      assert.equal(page.text("stage"), stage);
    }));
  }
});
