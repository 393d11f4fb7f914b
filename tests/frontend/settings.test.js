// The settings object: collected from the form, applied to it, saved by the button.
"use strict";

const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const { withPage } = require("./harness");

const KEYS = [
  "pdfPath", "outputPath", "mode", "staySeconds", "speed", "pageCount", "dpi", "defFps", "transition",
  "transitionSec", "endEnabled", "endImagePath", "endStay", "musicEnabled", "musicDir", "batchDir", "batchOut",
  "defDpi", "defStay", "defSpeed", "defEndStay",
];

const FULL = {
  pdfPath: " D:\\书\\a.pdf ",
  outputPath: "/home/u/out.mp4",
  mode: "flip",
  staySeconds: 2.5,
  speed: 120,
  pageCount: 7,
  dpi: 150,
  defFps: 25,
  transition: "slideup",
  transitionSec: 0.8,
  endEnabled: true,
  endImagePath: "/pics/end.png",
  endStay: 1.5,
  musicEnabled: false,
  musicDir: "/music",
  batchDir: "/pdfs",
  batchOut: "/videos",
  defDpi: 300,
  defStay: 6,
  defSpeed: 90,
  defEndStay: 4,
};

const collect = (page) => page.w.eval("collectSettings()");
const apply = (page, s) => page.w.eval("applySettings")(s);

describe("collecting and applying", () => {
  test("a stored object is restored into the form and collected back unchanged", () => withPage((page) => {
    apply(page, FULL);
    const got = collect(page);
    assert.deepEqual(Object.keys(got).sort(), [...KEYS].sort());
    assert.deepEqual({ ...got }, FULL);
    // The restored mode and boxes drive the form.
    assert.equal(page.$("rowStay").hidden, false);
    assert.equal(page.$("rowSpeed").hidden, true);
    assert.equal(page.$("endPath").disabled, false);
    assert.equal(page.$("musicDir").disabled, true);
    assert.match(page.text("fpsHint"), /输出帧率：25 FPS/);
  }));

  test("an empty object keeps the fields but resets transition, end picture and music", () => withPage((page) => {
    page.$("modeFlip").click();
    page.set("pdfPath", "/kept.pdf");
    page.set("staySeconds", "9");
    page.$("transition").value = "none";
    page.set("transitionSec", "2");
    page.check("endEnabled", true);
    page.check("musicEnabled", false);
    apply(page, {});
    const got = collect(page);
    assert.equal(got.pdfPath, "/kept.pdf");
    assert.equal(got.staySeconds, 9);
    assert.equal(got.mode, "flip");
    assert.equal(got.transition, "fade");
    assert.equal(page.$("transitionSec").value, "0.3");
    assert.equal(got.endEnabled, false);
    assert.equal(page.$("endPath").disabled, true);
    assert.equal(got.musicEnabled, true);
    assert.equal(page.$("musicDir").disabled, false);
    assert.equal(got.musicDir, "");
  }));

  test("musicEnabled false unchecks music; a missing key leaves it checked", () => withPage((page) => {
    apply(page, { musicEnabled: false });
    assert.equal(page.$("musicEnabled").checked, false);
    assert.equal(page.$("musicDir").disabled, true);
    apply(page, { musicDir: "/m" });
    assert.equal(page.$("musicEnabled").checked, true);
    assert.equal(page.$("musicDir").disabled, false);
  }));

  test("null values and null objects change nothing; a truthy endEnabled checks the box", () => withPage((page) => {
    page.set("dpi", "333");
    apply(page, null);
    assert.equal(page.$("dpi").value, "333");
    apply(page, { dpi: null, pdfPath: null, endEnabled: 1, mode: "sideways" });
    assert.equal(page.$("dpi").value, "333");
    assert.equal(page.$("pdfPath").value, "");
    assert.equal(page.$("endEnabled").checked, true);
    assert.equal(collect(page).mode, "scroll");
  }));

  test("a value a field cannot hold leaves it empty, and collection falls back", () => withPage((page) => {
    apply(page, { staySeconds: "abc", transition: "spin" });
    assert.equal(page.$("staySeconds").value, "");
    assert.equal(page.$("transition").selectedIndex, -1);
    const got = collect(page);
    assert.equal(got.staySeconds, 4);
    assert.equal(got.transition, "");
  }));
});

describe("collection rules", () => {
  // field, typed text, key, collected value
  const cases = [
    ["staySeconds", "0", "staySeconds", 4],
    ["staySeconds", "", "staySeconds", 4],
    ["staySeconds", "2.75", "staySeconds", 2.75],
    ["transitionSec", "0", "transitionSec", 0],
    ["transitionSec", "", "transitionSec", 0],
    ["pageCount", "12.9", "pageCount", 12],
    ["pageCount", "0", "pageCount", 10],
    ["speed", "-20", "speed", -20],
    ["dpi", "", "dpi", 200],
    ["defFps", "0", "defFps", 30],
    ["endStay", "0", "endStay", 3],
    ["defStay", "-1.5", "defStay", -1.5],
    ["defSpeed", "", "defSpeed", 80],
    ["defDpi", "96", "defDpi", 96],
    ["defEndStay", "0", "defEndStay", 3],
    ["pdfPath", "  /a b.pdf  ", "pdfPath", "  /a b.pdf  "],
  ];
  for (const [field, typed, key, want] of cases) {
    test(`${field} holding ${JSON.stringify(typed)} gives ${key} ${JSON.stringify(want)}`, () => withPage((page) => {
      page.set(field, typed);
      assert.equal(collect(page)[key], want);
    }));
  }
});

describe("saving", () => {
  test("success shows the settings file, then logs", () => withPage(async (page) => {
    page.set("pdfPath", "/x.pdf");
    page.click("btnSaveSettings");
    const d = await page.dialog();
    assert.equal(d.msg, "设置已保存到\n/opt/plenko/data/plenko.json");
    assert.equal(page.host.saved.at(-1).pdfPath, "/x.pdf");
    assert.deepEqual(Object.keys(page.host.saved.at(-1)).sort(), [...KEYS].sort());
    assert.ok(!page.logLines().includes("设置已保存"), "logged before the dialog closed");
    d.ok();
    await page.until(() => page.logLines().includes("设置已保存"));
  }));

  test("without program information the default file name is shown", () => withPage({
    app_info: () => { throw "boom"; },
  }, async (page) => {
    page.click("btnSaveSettings");
    const d = await page.dialog();
    assert.equal(d.msg, "设置已保存到\ndata\\plenko.json");
    d.ok();
    await page.until(() => page.logLines().includes("设置已保存"));
  }));

  test("a failure shows the host's message", () => withPage(async (page) => {
    page.host.handlers.save_settings = () => { throw "保存设置失败: 磁盘已满"; };
    page.click("btnSaveSettings");
    const d = await page.dialog();
    assert.equal(d.msg, "保存失败: 保存设置失败: 磁盘已满");
    d.ok();
  }));
});
