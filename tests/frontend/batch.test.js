// Batch scan and batch run against the scripted host.
"use strict";

const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const { withPage, until } = require("./harness");

const FILES = ["/pdfs/a.pdf", "/pdfs/b.pdf", "/pdfs/c.pdf"];

const rows = (page) => [...page.$("batchBody").rows].map((r) => [...r.cells].map((c) => c.textContent));
const statusCells = (page) => [...page.$("batchBody").rows].map((r) => [r.cells[2].textContent, r.cells[2].className]);

async function scan(page, dir = "/pdfs") {
  page.set("batchDir", dir);
  page.click("btnScanBatch");
  await until(() => page.host.commands("list_pdfs").length > 0 && page.host.pending === 0, "the scan");
}

const batchDone = (page) => until(() => /：成功 \d+\/\d+$/.test(page.text("batchStatus")), "the batch's end");

describe("scan", () => {
  test("lists the files, asks every page count at once and shows each answer", () => {
    const pending = [];
    return withPage({
      list_pdfs: () => [...FILES],
      pdf_page_count: (a) => new Promise((resolve, reject) => pending.push({ path: a.path, resolve, reject })),
    }, async (page) => {
      page.set("batchDir", " /pdfs ");
      page.click("btnScanBatch");
      await until(() => pending.length === 3, "three page counts in flight");
      assert.deepEqual(page.host.commands("list_pdfs")[0].args, { dir: "/pdfs" });
      assert.deepEqual(pending.map((p) => p.path), FILES);
      assert.equal(page.text("batchInfo"), "找到 3 个 PDF 文件");
      assert.deepEqual(rows(page), FILES.map((f) => [f.slice(6), "检测中…", "待处理"]));
      // Answers may come back in any order.
      pending[2].resolve(9);
      pending[0].reject("PDF 文件不存在: /pdfs/a.pdf");
      pending[1].resolve(120);
      await until(() => page.host.pending === 0);
      assert.deepEqual(rows(page).map((r) => r[1]), ["-", "120", "9"]);
    });
  });

  test("a file name with markup is shown as text", () => withPage({
    list_pdfs: () => ["/p/<img src=x onerror=\"window.hit=1\">&'.pdf"],
  }, async (page) => {
    await scan(page, "/p");
    const cell = page.$("batchBody").rows[0].cells[0];
    assert.equal(cell.textContent, "<img src=x onerror=\"window.hit=1\">&'.pdf");
    assert.equal(cell.querySelector("img"), null);
    assert.equal(page.w.hit, undefined);
  }));

  test("page counts of an older scan do not reach a newer table", () => {
    const pending = [];
    let listing = 0;
    return withPage({
      list_pdfs: () => (++listing === 1 ? ["/old/x.pdf"] : ["/new/y.pdf"]),
      pdf_page_count: (a) => new Promise((resolve) => pending.push({ path: a.path, resolve })),
    }, async (page) => {
      page.set("batchDir", "/old");
      page.click("btnScanBatch");
      await until(() => pending.length === 1);
      page.set("batchDir", "/new");
      page.click("btnScanBatch");
      await until(() => pending.length === 2);
      pending[0].resolve(77);
      await until(() => page.host.pending === 1);
      assert.deepEqual(rows(page), [["y.pdf", "检测中…", "待处理"]]);
      pending[1].resolve(4);
      await until(() => page.host.pending === 0);
      assert.deepEqual(rows(page), [["y.pdf", "4", "待处理"]]);
      assert.deepEqual(page.S().batchFiles, ["/new/y.pdf"]);
    });
  });

  test("failures and empty folders", () => withPage({
    list_pdfs: (a) => {
      if (a.dir === "/empty") return [];
      if (a.dir === "/pdfs") return [...FILES];
      throw "目录不存在: " + a.dir;
    },
  }, async (page) => {
    page.click("btnScanBatch");
    let d = await page.dialog();
    assert.equal(d.msg, "请选择 PDF 文件夹");
    d.ok();
    await scan(page, "/pdfs");
    page.set("batchDir", "/missing");
    page.click("btnScanBatch");
    d = await page.dialog();
    assert.equal(d.msg, "扫描失败: 目录不存在: /missing");
    d.ok();
    // The previous list and table stay.
    assert.equal(rows(page).length, 3);
    assert.deepEqual(page.S().batchFiles, FILES);
    page.set("batchDir", "/empty");
    page.click("btnScanBatch");
    await until(() => page.text("batchInfo") === "未找到 PDF 文件");
    assert.equal(rows(page).length, 0);
    page.click("btnBatchStart");
    d = await page.dialog();
    assert.equal(d.msg, "请先选择 PDF 文件夹并扫描");
    d.ok();
  }));
});

describe("run", () => {
  test("three files whose second fails: done, failed, done, and the run goes on", () => withPage({
    list_pdfs: () => [...FILES],
  }, async (page) => {
    page.host.jobOutcome = (p) => (p.pdfPath.endsWith("b.pdf") ? { success: false, error: "渲染失败" } : { success: true });
    await scan(page);
    page.set("batchOut", "D:\\视频\\");
    page.click("btnBatchStart");
    await batchDone(page);
    assert.deepEqual(statusCells(page), [["完成", "st-done"], ["失败", "st-fail"], ["完成", "st-done"]]);
    assert.equal(page.text("batchStatus"), "全部完成：成功 2/3");
    assert.equal(page.$("batchBar").style.width, "100%");
    const starts = page.host.commands("start_generate").map((c) => [c.args.params.pdfPath, c.args.params.outputPath]);
    assert.deepEqual(starts, [
      ["/pdfs/a.pdf", "D:\\视频\\a.mp4"],
      ["/pdfs/b.pdf", "D:\\视频\\b.mp4"],
      ["/pdfs/c.pdf", "D:\\视频\\c.mp4"],
    ]);
    const lines = page.logLines();
    assert.deepEqual(lines.filter((l) => l.includes("失败")), ["[2/3] 失败: 渲染失败"]);
    assert.ok(lines.includes("===== 批量转换开始（共 3 个）====="));
    assert.ok(lines.includes("[3/3] 开始转换: c.pdf"));
    assert.equal(lines.at(-1), "===== 批量转换结束：成功 2/3 =====");
    assert.equal(page.$("btnBatchStart").disabled, false);
    assert.equal(page.$("btnBatchCancel").disabled, true);
    assert.equal(page.$("btnGenerate").disabled, false);
  }));

  test("the parameters are taken when the run starts; music and end checks are left to the host", () => withPage({
    list_pdfs: () => [...FILES],
  }, async (page) => {
    await scan(page);
    page.check("endEnabled", true);
    page.check("musicEnabled", true);
    page.set("musicDir", "");
    page.set("dpi", "150");
    page.click("btnBatchStart");
    await until(() => page.host.running, "the first job");
    assert.equal(page.$("btnGenerate").disabled, true);
    assert.equal(page.$("btnBatchCancel").disabled, false);
    assert.equal(page.text("batchStatus"), "[1/3] a.pdf");
    assert.deepEqual(statusCells(page)[0], ["转换中", ""]);
    page.set("dpi", "300");
    page.set("batchOut", "/elsewhere");
    page.host.jobOutcome = () => ({ success: true });
    page.host.running.finish(true);
    await batchDone(page);
    const params = page.host.commands("start_generate").map((c) => c.args.params);
    assert.deepEqual(params.map((p) => p.dpi), [150, 150, 150]);
    assert.deepEqual(params.map((p) => p.outputPath), ["/pdfs/a.mp4", "/pdfs/b.mp4", "/pdfs/c.mp4"]);
    assert.equal(params[0].endEnabled, true);
    assert.equal(params[0].endImagePath, "");
    assert.equal(params[0].musicDir, "");
  }));

  const cancels = [
    // how the first job ends after the cancel, its status, the final text
    ["fails with 已取消", false, ["失败", "st-fail"], "已取消：成功 0/3"],
    ["completes past its last check", true, ["完成", "st-done"], "已取消：成功 1/3"],
  ];
  for (const [name, success, first, final] of cancels) {
    test(`cancel during the first file that ${name}`, () => withPage({
      list_pdfs: () => [...FILES],
      cancel_generate: () => null,
    }, async (page) => {
      await scan(page);
      page.click("btnBatchStart");
      await until(() => page.host.running, "the first job");
      page.click("btnBatchCancel");
      assert.equal(page.text("batchStatus"), "正在取消…（当前文件完成后停止）");
      await until(() => page.host.commands("cancel_generate").length === 1);
      page.host.running.finish(success, "已取消");
      await batchDone(page);
      assert.deepEqual(statusCells(page), [first, ["待处理", ""], ["待处理", ""]]);
      assert.equal(page.text("batchStatus"), final);
      assert.equal(page.host.commands("start_generate").length, 1);
      assert.equal(page.$("batchBar").style.width, "33.3%");
      assert.equal(page.$("btnBatchStart").disabled, false);
      assert.equal(page.$("btnBatchCancel").disabled, true);
    }));
  }

  // Outputs are compared as the exact path text: on a file system that tells case apart, "A.mp4"
  // and "a.mp4" are two videos.
  const collisions = [
    // what, files, the PDFs whose jobs fail, the PDFs started, statuses, failure lines, final status
    ["a.pdf and a.PDF make the same video: the second is not started",
      ["/pdfs/a.pdf", "/pdfs/a.PDF", "/pdfs/b.pdf"], [],
      ["/pdfs/a.pdf", "/pdfs/b.pdf"],
      ["完成", "失败", "完成"],
      ["[2/3] 失败: 输出文件 a.mp4 已由本批次的 a.pdf 生成，跳过以免覆盖"],
      "全部完成：成功 2/3"],
    ["a failed first job made nothing, so the second is started",
      ["/pdfs/a.pdf", "/pdfs/a.PDF"], ["/pdfs/a.pdf"],
      ["/pdfs/a.pdf", "/pdfs/a.PDF"],
      ["失败", "完成"],
      ["[1/2] 失败: 渲染失败"],
      "全部完成：成功 1/2"],
    ["a third file with the same output is refused too, naming the file that made it",
      ["/pdfs/a.pdf", "/pdfs/a.PDF", "/pdfs/a.Pdf"], ["/pdfs/a.pdf"],
      ["/pdfs/a.pdf", "/pdfs/a.PDF"],
      ["失败", "完成", "失败"],
      ["[1/3] 失败: 渲染失败", "[3/3] 失败: 输出文件 a.mp4 已由本批次的 a.PDF 生成，跳过以免覆盖"],
      "全部完成：成功 1/3"],
    ["names that differ in case make two videos",
      ["/pdfs/A.pdf", "/pdfs/a.pdf"], [],
      ["/pdfs/A.pdf", "/pdfs/a.pdf"],
      ["完成", "完成"],
      [],
      "全部完成：成功 2/2"],
  ];
  for (const [name, files, failing, started, statuses, failures, final] of collisions) {
    test(name, () => withPage({
      list_pdfs: () => [...files],
    }, async (page) => {
      page.host.jobOutcome = (p) => (failing.includes(p.pdfPath) ? { success: false, error: "渲染失败" } : { success: true });
      await scan(page);
      page.click("btnBatchStart");
      await batchDone(page);
      assert.deepEqual(page.host.commands("start_generate").map((c) => c.args.params.pdfPath), started);
      assert.deepEqual(statusCells(page), statuses.map((t) => [t, t === "完成" ? "st-done" : "st-fail"]));
      assert.deepEqual(page.logLines().filter((l) => l.includes("失败")), failures);
      assert.equal(page.text("batchStatus"), final);
      assert.equal(page.$("batchBar").style.width, "100%");
    }));
  }

  test("videos made by an earlier run are overwritten by the next", () => withPage({
    list_pdfs: () => ["/pdfs/a.pdf", "/pdfs/b.pdf"],
  }, async (page) => {
    page.host.jobOutcome = () => ({ success: true });
    await scan(page);
    for (const run of [1, 2]) {
      page.click("btnBatchStart");
      await until(() => page.host.commands("start_generate").length === 2 * run && !page.S().activeFlow, `run ${run}`);
      assert.equal(page.text("batchStatus"), "全部完成：成功 2/2");
    }
    assert.deepEqual(page.host.commands("start_generate").map((c) => c.args.params.outputPath),
      ["/pdfs/a.mp4", "/pdfs/b.mp4", "/pdfs/a.mp4", "/pdfs/b.mp4"]);
    assert.deepEqual(page.logLines().filter((l) => l.includes("失败")), []);
  }));

  test("with no output folder the videos go next to the PDFs named in the folder field", () => withPage({
    list_pdfs: () => ["/pdfs/a.pdf"],
  }, async (page) => {
    page.host.jobOutcome = () => ({ success: true });
    await scan(page, " /pdfs/ ");
    page.click("btnBatchStart");
    await batchDone(page);
    assert.equal(page.host.commands("start_generate")[0].args.params.outputPath, "/pdfs/a.mp4");
  }));

  test("no output folder at all is refused", () => withPage({
    list_pdfs: () => ["/pdfs/a.pdf"],
  }, async (page) => {
    await scan(page);
    page.set("batchDir", "  ");
    page.click("btnBatchStart");
    const d = await page.dialog();
    assert.equal(d.msg, "请设置输出目录");
    d.ok();
    assert.equal(page.host.commands("start_generate").length, 0);
  }));

  test("a run keeps working through its own list when a new scan replaces the table", () => {
    let listing = 0;
    return withPage({
      list_pdfs: () => (++listing === 1 ? ["/a/1.pdf", "/a/2.pdf"] : ["/b/9.pdf"]),
    }, async (page) => {
      await scan(page, "/a");
      page.click("btnBatchStart");
      await until(() => page.host.running, "the first job");
      page.set("batchDir", "/b");
      page.click("btnScanBatch");
      await until(() => page.text("batchInfo") === "找到 1 个 PDF 文件");
      page.host.jobOutcome = () => ({ success: true });
      page.host.running.finish(true);
      await batchDone(page);
      assert.deepEqual(page.host.commands("start_generate").map((c) => c.args.params.pdfPath), ["/a/1.pdf", "/a/2.pdf"]);
      assert.equal(page.text("batchStatus"), "全部完成：成功 2/2");
      assert.deepEqual(rows(page), [["9.pdf", "3", "待处理"]]);
    });
  });

  test("a single conversion cannot start while the batch's job runs, and its gen-done reaches the batch", () => withPage({
    list_pdfs: () => ["/pdfs/a.pdf"],
  }, async (page) => {
    await scan(page);
    page.set("pdfPath", "/x.pdf");
    page.set("outPath", "/x.mp4");
    page.check("musicEnabled", false);
    page.click("btnBatchStart");
    await until(() => page.host.running, "the batch job");
    page.click("btnGenerate"); // disabled: nothing happens
    const direct = page.w.eval("startOne")({ outputPath: "/y.mp4" });
    assert.deepEqual({ ...(await direct) }, { success: false, error: "已有任务正在运行", output: "/y.mp4" });
    page.host.running.finish(true);
    await batchDone(page);
    assert.equal(page.text("batchStatus"), "全部完成：成功 1/1");
    assert.equal(page.host.commands("start_generate").length, 1);
    assert.equal(page.dialogShown(), false);
  }));
});
