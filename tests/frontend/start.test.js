// Start sequence and the wait for the runtime component.
"use strict";

const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const { withPage, until, pageScripts, read, READY_INFO, APP_INFO } = require("./harness");

const NOT_READY = { ready: false, info: null, error: null };

describe("start sequence", () => {
  test("the markup loads the bridge, the text guards and the page's own script, in that order", () => {
    assert.deepEqual(pageScripts(read("index.html")).map((s) => s.src), ["bridge.js", "common.js", "app.js"]);
  });

  test("a first start offers the music folder, writes the settings and logs it", () => withPage({
    app_info: () => ({ ...APP_INFO, defaultMusicDir: "/opt/plenko/music" }),
  }, (page) => {
    assert.equal(page.text("brandSub"), "Zelkor软件 · v1.6");
    assert.equal(page.text("verCurrent"), "1.6");
    assert.equal(page.text("infoExeDir"), "/opt/plenko");
    assert.equal(page.$("infoSettings").title, "/opt/plenko/data/plenko.json");
    assert.equal(page.$("musicDir").value, "/opt/plenko/music");
    assert.equal(page.host.saved.length, 1);
    assert.equal(page.host.saved[0].musicDir, "/opt/plenko/music");
    assert.equal(page.host.saved[0].mode, "scroll");
    assert.equal(page.host.saved[0].transitionSec, 0.3);
    const lines = page.logLines();
    assert.ok(lines.indexOf("已生成默认配置文件 data/plenko.json") < lines.indexOf("软件已启动"));
  }));

  test("a failed first save is logged with the host's message", () => withPage({
    save_settings: () => { throw "保存设置失败: 只读"; },
  }, (page) => {
    assert.ok(page.logLines().includes("生成默认配置文件失败: 保存设置失败: 只读"));
  }));

  test("stored settings are applied, not saved again, and the music folder is not offered", () => withPage({
    app_info: () => ({ ...APP_INFO, defaultMusicDir: "/opt/plenko/music" }),
    load_settings: () => ({ pdfPath: "/a.pdf", mode: "flip", defFps: 24 }),
  }, (page) => {
    assert.equal(page.$("pdfPath").value, "/a.pdf");
    assert.equal(page.text("pdfInfo"), "已载入上次的 PDF");
    assert.equal(page.$("musicDir").value, "");
    assert.equal(page.host.commands("save_settings").length, 0);
    assert.equal(page.$("rowStay").hidden, false);
    assert.match(page.text("fpsHint"), /24 FPS/);
  }));

  test("without program information the fields keep their dashes", () => withPage({
    app_info: () => { throw "x"; },
    load_settings: () => { throw "y"; },
  }, (page) => {
    assert.equal(page.text("brandSub"), "Zelkor软件");
    assert.equal(page.text("infoTemp"), "—");
    assert.equal(page.text("verCurrent"), "—");
    // A failed load counts as a first start.
    assert.ok(page.logLines().includes("已生成默认配置文件 data/plenko.json"));
  }));
});

describe("runtime component", () => {
  test("polls until ready, then hides the overlay and fills the component rows", () => {
    let answers = 0;
    return withPage({
      component_status: () => {
        answers += 1;
        if (answers === 1) throw "忙";
        return answers < 3 ? NOT_READY : { ready: true, info: READY_INFO, error: null };
      },
    }, async (page) => {
      assert.equal(page.$("bootOverlay").classList.contains("hide"), false);
      assert.equal(page.$("btnReveal").disabled, true);
      await until(() => page.S().componentReady, "ready", 3000);
      assert.equal(answers, 3);
      assert.ok(page.logLines().includes("组件状态查询失败: 忙"));
      assert.equal(page.$("bootOverlay").classList.contains("hide"), true);
      assert.equal(page.$("compDot").className, "comp-dot ok");
      assert.equal(page.text("compText"), "运行组件就绪（运行目录）");
      assert.equal(page.$("btnReveal").disabled, false);
      assert.equal(page.text("infoFfmpeg"), READY_INFO.ffmpeg);
      assert.equal(page.$("infoFfprobe").title, READY_INFO.ffprobe);
      page.click("btnReveal");
      await until(() => page.host.commands("reveal_path").length === 1);
      assert.deepEqual(page.host.commands("reveal_path")[0].args, { path: READY_INFO.ffmpeg });
    }, { waitStart: false });
  });

  test("a ready event and a ready answer together log the component once", () => withPage({}, (page) => {
    page.host.emit("component-ready", READY_INFO);
    const lines = page.logLines().filter((l) => l.startsWith("[组件] ffmpeg: "));
    assert.deepEqual(lines, ["[组件] ffmpeg: " + READY_INFO.ffmpeg]);
  }));

  test("a failure keeps the overlay with the message; event and answer each log it", () => withPage({
    component_status: () => ({ ready: false, info: null, error: "组件错误：下载失败。" }),
  }, async (page) => {
    page.host.emit("component-error", "组件错误：下载失败。");
    await until(() => page.logLines().filter((l) => l.startsWith("[组件错误]")).length === 2);
    assert.equal(page.$("bootOverlay").classList.contains("hide"), false);
    assert.equal(page.text("bootTitle"), "组件错误");
    assert.equal(page.text("bootMsg"), "组件错误：下载失败。");
    assert.equal(page.$("bootSpinner").hidden, true);
    assert.equal(page.$("compDot").className, "comp-dot err");
    assert.equal(page.text("compText"), "组件错误");
    assert.equal(page.host.commands("component_status").length, 1);
  }));

  test("download progress and log lines show while booting", () => withPage({
    component_status: () => NOT_READY,
  }, (page) => {
    page.host.emit("component-progress", { downloaded: 1.5 * 1048576, total: 3 * 1048576 });
    assert.equal(page.text("bootMsg"), "正在下载运行组件 1.5 / 3.0 MB");
    page.host.emit("component-progress", { downloaded: 2.25 * 1048576, total: null });
    assert.equal(page.text("bootMsg"), "正在下载运行组件 2.3 MB");
    page.host.emit("component-log", "[组件] 正在下载");
    assert.ok(page.logLines().includes("[组件] 正在下载"));
  }));

  test("before the component is ready no job is started", () => withPage({
    component_status: () => NOT_READY,
  }, async (page) => {
    page.set("pdfPath", "/a.pdf");
    page.set("outPath", "/a.mp4");
    page.check("musicEnabled", false);
    page.click("btnGenerate");
    const d = await page.dialog();
    assert.equal(d.msg, "运行组件尚未就绪，请稍候再试");
    d.ok();
    page.click("btnBatchStart");
    const d2 = await page.dialog();
    assert.equal(d2.msg, "运行组件尚未就绪，请稍候再试");
    d2.ok();
    assert.equal(page.host.commands("start_generate").length, 0);
  }));
});
