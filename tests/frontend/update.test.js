// The update card, the update dialog with its download and launch, and the software card.
"use strict";

const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const { withPage, until, APP_INFO, SITE } = require("./harness");

const NEWER = {
  current: "1.6",
  latest: "1.7",
  hasUpdate: true,
  date: "2024-06-01",
  notes: ["修复崩溃，详见 https://x.example/log", "<img src=x onerror=alert(1)> 不是标记"],
  error: "",
};
const SAME = { current: "1.6", latest: "1.6", hasUpdate: false, date: "", notes: [], error: "" };

// A promise the test settles by hand, to look at the page while a command is under way.
function deferred() {
  let resolve, reject;
  const promise = new Promise((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

async function check(page) {
  const before = page.host.commands("check_update").length;
  page.click("btnCheckUpdate");
  await until(() => page.host.commands("check_update").length > before && page.host.pending === 0
    && !page.$("btnCheckUpdate").disabled, "the check");
}

const dialogShown = (page) => page.$("updMask").classList.contains("show");
const notes = (page) => [...page.$("updNotes").querySelectorAll("p")].map((p) => p.textContent);

describe("update check", () => {
  test("a newer version fills the card and opens the dialog once", () => withPage({
    check_update: () => NEWER,
  }, async (page) => {
    assert.equal(dialogShown(page), false, "no check at start");
    assert.equal(page.host.commands("check_update").length, 0);
    page.click("btnCheckUpdate");
    assert.equal(page.$("btnCheckUpdate").disabled, true);
    assert.equal(page.text("btnCheckUpdate"), "检查中…");
    assert.equal(page.text("verHint"), "正在检查最新版本…");
    await until(() => dialogShown(page), "the dialog");
    assert.equal(page.text("btnCheckUpdate"), "检查更新");
    assert.equal(page.text("verCurrent"), "1.6");
    assert.equal(page.text("verLatest"), "1.7");
    assert.equal(page.text("verDate"), "2024-06-01");
    assert.equal(page.text("verHint"), "发现新版本 1.7，可点击「立即升级」");
    assert.equal(page.$("btnDoUpdate").hidden, false);
    assert.equal(page.text("updVer"), "最新版本 1.7\u3000（当前 1.6）");
    assert.deepEqual(notes(page), ["修复崩溃，详见 （地址已隐藏）", "<img src=x onerror=alert(1)> 不是标记"]);
    assert.equal(page.$("updNotes").querySelector("img"), null, "notes are plain text");
    assert.equal(page.$("updBarWrap").hidden, true);

    page.click("updLater");
    assert.equal(dialogShown(page), false);
    await check(page);
    assert.equal(dialogShown(page), false, "a second find does not open it again");
    page.click("btnDoUpdate");
    assert.equal(dialogShown(page), true);
    assert.equal(page.text("updVer"), "最新版本 1.7\u3000（当前 1.6）");
  }));

  test("no newer version: up to date, no dialog", () => withPage({
    check_update: () => SAME,
  }, async (page) => {
    await check(page);
    assert.equal(page.text("verHint"), "已是最新版本");
    assert.equal(page.text("verDate"), "—");
    assert.equal(page.$("btnDoUpdate").hidden, true);
    assert.equal(dialogShown(page), false);
  }));

  test("an update without notes says so", () => withPage({
    check_update: () => ({ ...NEWER, notes: [] }),
  }, async (page) => {
    await check(page);
    assert.deepEqual(notes(page), ["本次更新未提供说明。"]);
  }));

  test("failures show dashes and a plain hint", async (t) => {
    const cases = [
      { what: "host's plain message", answer: () => ({ ...SAME, error: "升级包不存在，请联系售后" }),
        current: "1.6", hint: "升级包不存在，请联系售后" },
      { what: "technical message collapses", answer: () => ({ ...SAME, error: "请求版本信息失败：HTTP 502" }),
        current: "1.6", hint: "服务器连不上，请检查网络后重试" },
      { what: "failed command", answer: () => { throw "未知命令: check_update"; },
        current: "1.6", hint: "未知命令: check_update" },
      { what: "failed before any version is known", answer: () => { throw "x"; },
        info: () => { throw "no info"; }, current: "—", hint: "x" },
    ];
    for (const c of cases) {
      await t.test(c.what, () => withPage({
        check_update: c.answer,
        ...(c.info ? { app_info: c.info } : {}),
      }, async (page) => {
        await check(page);
        assert.equal(page.text("verCurrent"), c.current);
        assert.equal(page.text("verLatest"), "—");
        assert.equal(page.text("verDate"), "—");
        assert.equal(page.text("verHint"), c.hint);
        assert.equal(page.$("btnDoUpdate").hidden, true);
        assert.equal(dialogShown(page), false);
        assert.equal(page.S().update.error !== "", true);
      }));
    }
  });

  test("a failed check keeps the program's version as current", () => withPage({
    app_info: () => ({ ...APP_INFO, version: "1.6" }),
    check_update: () => { throw "boom"; },
  }, async (page) => {
    await check(page);
    assert.equal(page.S().update.current, "1.6");
    assert.deepEqual(JSON.parse(JSON.stringify(page.S().update.notes)), []);
  }));
});

describe("update download", () => {
  async function openDialog(page) {
    await check(page);
    assert.equal(dialogShown(page), true);
  }

  test("progress, success, and the offer to start the new file", async () => {
    const download = deferred();
    await withPage({
      check_update: () => NEWER,
      run_update: () => download.promise,
      launch_update: () => null,
    }, async (page) => {
      page.host.emit("update-progress", { downloaded: 5, total: 10 });
      assert.equal(page.text("updStatus"), "", "ignored while the dialog is closed");

      await openDialog(page);
      page.click("updNow");
      assert.equal(page.$("updNow").disabled, true);
      assert.equal(page.text("updNow"), "升级中…");
      assert.equal(page.$("updLater").disabled, true);
      assert.equal(page.$("updBarWrap").hidden, false);
      assert.equal(page.text("updStatus"), "正在下载新版…");

      page.host.emit("update-progress", { downloaded: 1, total: 200 });  // 0.5 % rounds up
      assert.equal(page.$("updBar").style.width, "1%");
      assert.equal(page.text("updStatus"), "正在下载新版… 1%");
      page.host.emit("update-progress", { downloaded: 2097152, total: 4194304 });
      assert.equal(page.$("updBar").style.width, "50%");
      assert.equal(page.text("updStatus"), "正在下载新版… 50%");
      page.host.emit("update-progress", { downloaded: 9, total: 4 });
      assert.equal(page.$("updBar").style.width, "100%", "held within 100");
      page.host.emit("update-progress", { downloaded: 1572864, total: null });
      assert.equal(page.text("updStatus"), "正在下载新版… 1.5 MB");
      assert.equal(page.$("updBar").style.width, "100%", "no total leaves the bar");
      assert.equal(page.$("updStatus").classList.contains("err"), false);

      download.resolve("/opt/plenko/plenko-1.7.AppImage");
      const d = await page.dialog();
      assert.equal(dialogShown(page), false);
      assert.equal(d.title, "升级完成");
      assert.equal(d.msg, "新版已下载完成：plenko-1.7.AppImage\n\n是否立即启动新版？\n（当前程序不会自动删除，可自行处理）");
      assert.equal(d.cancelShown, true);
      assert.ok(page.logLines().includes("已下载新版: plenko-1.7.AppImage"));
      d.ok();
      await until(() => page.host.commands("launch_update").length === 1 && page.host.pending === 0);
      assert.deepEqual(page.host.commands("launch_update")[0].args, { path: "/opt/plenko/plenko-1.7.AppImage" });
      assert.equal(page.dialogShown(), false);
    });
  });

  test("declining the start sends nothing; a failed start is shown", async (t) => {
    await t.test("declined", () => withPage({
      check_update: () => NEWER,
      run_update: () => "C:\\Apps\\Plenko\\new.AppImage",
    }, async (page) => {
      await openDialog(page);
      page.click("updNow");
      const d = await page.dialog();
      assert.match(d.msg, /^新版已下载完成：new\.AppImage\n/);
      d.cancel();
      await until(() => !page.dialogShown());
      assert.equal(page.host.commands("launch_update").length, 0);
    }));
    await t.test("start fails", () => withPage({
      check_update: () => NEWER,
      run_update: () => "/opt/plenko/new.AppImage",
      launch_update: () => { throw "启动失败：exec: see http://x.example/h"; },
    }, async (page) => {
      await openDialog(page);
      page.click("updNow");
      (await page.dialog()).ok();
      await until(() => page.$("modalTitle").textContent === "启动失败" && page.dialogShown(), "the alert");
      assert.equal(page.text("modalMsg"), "启动失败：exec: see （地址已隐藏）");
    }));
    // What the host answers for a file that does not start: the file's name and the system's
    // reason, which the page's masking leaves as they are.
    for (const error of ["启动失败：Plenko-1.7.AppImage: Exec format error",
      "启动失败：plenko_1.7.AppImage: Permission denied", "启动失败：新版 2.0.AppImage: No such file or directory"]) {
      await t.test(error, () => withPage({
        check_update: () => NEWER,
        run_update: () => "/opt/plenko/Plenko-1.7.AppImage",
        launch_update: () => { throw error; },
      }, async (page) => {
        await openDialog(page);
        page.click("updNow");
        (await page.dialog()).ok();
        await until(() => page.$("modalTitle").textContent === "启动失败" && page.dialogShown(), "the alert");
        assert.equal(page.text("modalMsg"), error);
      }));
    }
  });

  test("a failed download stays in the dialog and offers a retry", async (t) => {
    const cases = [
      { what: "technical", error: "下载失败：error sending request", shown: "服务器连不上，请检查网络后重试" },
      { what: "plain", error: "下载内容只有 10 字节（不足 1MB），看起来不是完整的程序文件",
        shown: "下载内容只有 10 字节（不足 1MB），看起来不是完整的程序文件" },
      { what: "plain with an address", error: "升级包不存在，见 update.example.com",
        shown: "升级包不存在，见 （地址已隐藏）" },
    ];
    for (const c of cases) {
      await t.test(c.what, () => withPage({
        check_update: () => NEWER,
        run_update: () => { throw c.error; },
      }, async (page) => {
        await openDialog(page);
        page.click("updNow");
        await until(() => page.text("updNow") === "重试", "the retry");
        assert.equal(dialogShown(page), true);
        assert.equal(page.text("updStatus"), c.shown);
        assert.equal(page.$("updStatus").classList.contains("err"), true);
        assert.equal(page.$("updNow").disabled, false);
        assert.equal(page.$("updLater").disabled, false);
        assert.equal(page.dialogShown(), false);

        page.click("updLater");
        assert.equal(dialogShown(page), false);
        assert.equal(page.text("updStatus"), "");
        assert.equal(page.$("updStatus").classList.contains("err"), false);
        page.click("btnDoUpdate");
        assert.equal(page.text("updNow"), "立即升级", "reopened fresh");
        assert.equal(page.$("updBarWrap").hidden, true);
      }));
    }
  });
});

describe("software card", () => {
  test("the site button opens the maker's address and shows no failure", () => withPage({
    open_path: () => { throw "该链接不允许打开"; },
  }, async (page) => {
    page.click("btnOpenSite");
    await until(() => page.host.commands("open_path").length === 1 && page.host.pending === 0);
    assert.deepEqual(page.host.commands("open_path")[0].args, { path: SITE });
    await new Promise((r) => setTimeout(r, 10));
    assert.equal(page.dialogShown(), false);
    assert.deepEqual(page.errors, []);
  }));
});
