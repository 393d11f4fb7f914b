// Path helpers, HTML escaping, the dialogs and the run log of the page.
"use strict";

const { describe, test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { openPage } = require("./harness");

let page;
before(async () => { page = await openPage(); });
after(() => page.close());
const fn = (name) => page.w.eval(name);

describe("baseName", () => {
  const cases = [
    ["C:\\docs\\报告.pdf", "报告.pdf"],
    ["/home/u/a b.pdf", "a b.pdf"],
    ["D:/mixed\\dir/x.pdf", "x.pdf"],
    ["plain.pdf", "plain.pdf"],
    ["/home/u/", ""],
    ["C:\\dir\\", ""],
    ["", ""],
  ];
  for (const [input, want] of cases) {
    test(`${JSON.stringify(input)} → ${JSON.stringify(want)}`, () => assert.equal(fn("baseName")(input), want));
  }
});

describe("guessOutName", () => {
  const cases = [
    ["D:\\文档\\报告.PDF", "报告.mp4"],
    ["/home/u/book.pdf", "book.mp4"],
    ["/home/u/book.pdf.pdf", "book.pdf.mp4"],
    ["/home/u/notes.txt", "notes.txt.mp4"],
    ["/home/u/scan", "scan.mp4"],
    ["/home/u/", ""],
    ["", ""],
  ];
  for (const [input, want] of cases) {
    test(`${JSON.stringify(input)} → ${JSON.stringify(want)}`, () => assert.equal(fn("guessOutName")(input), want));
  }
});

describe("joinPath", () => {
  const cases = [
    ["backslash folder", "D:\\out", "a.mp4", "D:\\out\\a.mp4"],
    ["trailing backslashes collapse to one", "D:\\out\\\\\\", "a.mp4", "D:\\out\\a.mp4"],
    ["drive root", "C:\\", "a.mp4", "C:\\a.mp4"],
    ["slash folder", "/home/u/out", "a.mp4", "/home/u/out/a.mp4"],
    ["trailing slashes collapse to one", "/home/u/out//", "a.mp4", "/home/u/out/a.mp4"],
    ["a backslash anywhere picks the backslash", "D:/out/\\/", "a.mp4", "D:/out\\a.mp4"],
    ["file-system root", "/", "a.mp4", "/a.mp4"],
    ["folder without separators", "out", "a.mp4", "out/a.mp4"],
  ];
  for (const [name, folder, file, want] of cases) {
    test(name, () => assert.equal(fn("joinPath")(folder, file), want));
  }
});

test("escapeHtml replaces the five characters and nothing else", () => {
  assert.equal(fn("escapeHtml")(`<img src=x onerror="a('b')">&报告`),
    "&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;报告");
});

describe("dialogs", () => {
  test("uiConfirm answers true for OK and false for Cancel, showing Cancel", async () => {
    const answer = fn("uiConfirm")("第一行\n第二行");
    const d = await page.dialog();
    assert.equal(d.title, "确认");
    assert.equal(d.msg, "第一行\n第二行");
    assert.equal(d.cancelShown, true);
    d.cancel();
    assert.equal(await answer, false);
    assert.equal(page.dialogShown(), false);

    const again = fn("uiConfirm")("x", "生成完成");
    const d2 = await page.dialog();
    assert.equal(d2.title, "生成完成");
    d2.ok();
    assert.equal(await again, true);
  });

  test("uiAlert hides Cancel and shows markup as plain text", async () => {
    const answer = fn("uiAlert")("<b>粗</b>");
    const d = await page.dialog();
    assert.equal(d.title, "提示");
    assert.equal(d.cancelShown, false);
    assert.equal(page.$("modalMsg").children.length, 0);
    assert.equal(d.msg, "<b>粗</b>");
    d.ok();
    assert.equal(await answer, true);
  });

  test("a dialog asked for while one is open waits for it; no answer is lost", async () => {
    const first = fn("uiAlert")("一");
    const second = fn("uiConfirm")("二");
    const d1 = await page.dialog();
    assert.equal(d1.msg, "一");
    d1.ok();
    assert.equal(await first, true);
    const d2 = await page.dialog();
    assert.equal(d2.msg, "二");
    d2.cancel();
    assert.equal(await second, false);
    // One click after the handlers were detached changes nothing.
    page.$("modalOk").click();
    assert.equal(page.dialogShown(), false);
  });
});

test("the run log counts lines and clears", () => {
  page.click("btnClearLog");
  assert.equal(page.text("logCount"), "共 0 条日志");
  const log = fn("log");
  log("一 <b>");
  log("二");
  assert.equal(page.$("logBox").textContent, "一 <b>\n二\n");
  assert.equal(page.text("logCount"), "共 2 条日志");
  page.click("btnClearLog");
  assert.equal(page.$("logBox").textContent, "");
  assert.equal(page.text("logCount"), "共 0 条日志");
  log("三");
  assert.equal(page.text("logCount"), "共 1 条日志");
});
