// The update flow in the real window against a loopback update server: the page's check, the
// dialog with the notes, the download with its progress events into the program folder, and the
// start of the new file. Needs the automation test build (PLENKO_AUTOMATION_BIN), the stand-in
// program (PLENKO_E2E_MARK_BIN) and a display.
import { execFileSync } from "node:child_process";
import http from "node:http";
import assert from "node:assert/strict";
import { readFileSync, realpathSync, statSync, rmSync, existsSync } from "node:fs";
import { dirname, join } from "node:path";
import { test, before, after } from "node:test";
import { startSession, sleep, waitUntil } from "./webdriver.mjs";

const BIN = process.env.PLENKO_AUTOMATION_BIN;
const MARK_BIN = process.env.PLENKO_E2E_MARK_BIN;
const OUT = process.env.PLENKO_E2E_OUT || ".";
if (!BIN || !MARK_BIN || !process.env.DISPLAY) {
  console.log("skipped: needs PLENKO_AUTOMATION_BIN, PLENKO_E2E_MARK_BIN and a display");
  process.exit(77);
}

const FILE_NAME = "plenko-e2e-update.AppImage";
const SAVED = join(dirname(realpathSync(BIN)), FILE_NAME);
const MARK = SAVED + ".started";

// The new program: a real one that leaves a mark when started, padded past the smallest
// accepted size (bytes after an ELF program's end do not change what it does).
const PROGRAM = Buffer.concat([readFileSync(MARK_BIN), Buffer.alloc(1300000, 0x20)]);

let server;
let session;
let driver;
const agents = new Set();

before(async () => {
  for (const f of [SAVED, SAVED + ".part", MARK]) rmSync(f, { force: true });
  server = http.createServer((req, res) => {
    agents.add(req.headers["user-agent"]);
    const port = server.address().port;
    if (req.url === "/up/plenko/index.json") {
      res.setHeader("Content-Type", "application/json");
      res.end("\uFEFF" + JSON.stringify({
        "版本号": "9.9",
        "更新日期": "2030-01-01",
        "更新说明": "- 新的翻页效果\n- 详情见 http://example.invalid/notes",
        "下载地址": `http://127.0.0.1:${port}/dl/${FILE_NAME}`,
      }));
    } else if (req.url === `/dl/${FILE_NAME}`) {
      // Sent in pieces, so that the page sees several progress events.
      res.setHeader("Content-Length", PROGRAM.length);
      let off = 0;
      const next = () => {
        if (off >= PROGRAM.length) return res.end();
        res.write(PROGRAM.subarray(off, off + 262144));
        off += 262144;
        setTimeout(next, 20);
      };
      next();
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));

  session = await startSession(BIN);
  driver = session.driver;
  await driver.waitFor(`document.readyState === "complete" && window.plenkoBridge`, "the page");
});

after(async () => {
  await session?.stop();
  server?.close();
  for (const f of [SAVED, SAVED + ".part", MARK]) rmSync(f, { force: true });
});

test("check, download and start an update from the page", async () => {
  const aimed = await driver.runAsync(
    `return await window.plenkoBridge.invoke("automation_update_server", { server: args[0] });`,
    `127.0.0.1:${server.address().port}`);
  assert.deepEqual(aimed, { ok: null });

  // The user's check from the user-centre view opens the dialog with the masked notes.
  await driver.run(`document.querySelector('.nav-item[data-view="user"]').click();
                    document.getElementById("btnCheckUpdate").click();`);
  await driver.waitFor(`document.getElementById("updMask").classList.contains("show")`, "the update dialog");
  const card = await driver.run(`const t = (id) => document.getElementById(id).textContent;
    return [t("verCurrent"), t("verLatest"), t("verDate"), t("verHint"), t("updVer"),
            [...document.querySelectorAll("#updNotes p")].map((p) => p.textContent)];`);
  assert.deepEqual(card, ["1.6", "9.9", "2030-01-01", "发现新版本 9.9，可点击「立即升级」",
    "最新版本 9.9\u3000（当前 1.6）", ["新的翻页效果", "详情见 （地址已隐藏）"]]);
  await sleep(300);
  execFileSync("import", ["-window", "root", join(OUT, "e2e-update-dialog.png")]);

  // The download, watched through the same events the dialog uses.
  await driver.runAsync(`window.__progress = [];
    await window.plenkoBridge.listen("update-progress", (e) => window.__progress.push(e.payload));`);
  await driver.run(`document.getElementById("updNow").click();`);
  await driver.waitFor(`document.getElementById("modalMask").classList.contains("show")`, "the download", 60000);
  const done = await driver.run(`return [document.getElementById("modalTitle").textContent,
    document.getElementById("modalMsg").textContent, window.__progress,
    document.getElementById("updMask").classList.contains("show")];`);
  assert.equal(done[0], "升级完成");
  assert.equal(done[1], `新版已下载完成：${FILE_NAME}\n\n是否立即启动新版？\n（当前程序不会自动删除，可自行处理）`);
  assert.ok(done[2].length >= 2, "several progress events");
  assert.deepEqual(done[2].at(-1), { downloaded: PROGRAM.length, total: PROGRAM.length });
  assert.equal(done[3], false, "the update dialog is closed");

  assert.equal(statSync(SAVED).mode & 0o777, 0o755);
  assert.ok(readFileSync(SAVED).equals(PROGRAM));
  assert.ok(!existsSync(SAVED + ".part"));
  assert.deepEqual([...agents], ["zelkor-plenko/1.0"]);

  // Agreeing starts the new file, which leaves its mark; the running program goes on.
  await driver.run(`document.getElementById("modalOk").click();`);
  // The mark is whole once its line has ended.
  await waitUntil(() => existsSync(MARK) && readFileSync(MARK, "utf8").endsWith("\n"), "the mark").catch(() => {});
  assert.equal(existsSync(MARK) ? readFileSync(MARK, "utf8") : "<no mark>", "started\n");
  assert.deepEqual(await driver.runAsync(`return await window.plenkoBridge.invoke("ping");`), { ok: "pong" });
});
