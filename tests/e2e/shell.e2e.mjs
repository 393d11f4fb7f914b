// The real program under a display, driven through WebKitWebDriver: the window loads the page,
// the bridge reaches the host, events reach the page's listeners, and the window stays on the
// app's own pages. Needs the automation test build (PLENKO_AUTOMATION_BIN) and a display.
import { execFileSync } from "node:child_process";
import http from "node:http";
import assert from "node:assert/strict";
import { realpathSync } from "node:fs";
import { join } from "node:path";
import { test, before, after } from "node:test";
import { startSession, sleep, waitUntil, HANG_LIMIT_MS } from "./webdriver.mjs";

const BIN = process.env.PLENKO_AUTOMATION_BIN;
const OUT = process.env.PLENKO_E2E_OUT || ".";
if (!BIN || !process.env.DISPLAY) {
  console.log("skipped: needs PLENKO_AUTOMATION_BIN and a display");
  process.exit(77);
}

let session;
let driver;
let outside;
let outsideHits = 0;

before(async () => {
  outside = http.createServer((req, res) => {
    outsideHits++;
    res.end("<p>outside</p>");
  });
  await new Promise((r) => outside.listen(0, "127.0.0.1", r));

  session = await startSession(BIN);
  driver = session.driver;
});

after(async () => {
  await session?.stop();
  outside?.close();
});

test("the window loads the app's start page and the bridge", async () => {
  let state;
  await waitUntil(async () => {
    state = await driver.run("return [document.readyState, location.href, typeof window.plenkoBridge];");
    return state[0] === "complete" && state[2] === "object";
  }, "the page").catch(() => {});  // the comparison below says what was seen
  assert.deepEqual(state, ["complete", "plenko://app/index.html", "object"]);
  // The page's own scripts cannot post to the host directly: only the relay in its own world can.
  assert.equal(await driver.run("return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.plenko);"), "undefined");
  // The page's own files come from inside the program, with their types.
  const served = await driver.runAsync(`
    const out = {};
    for (const p of ["/index.html", "/bridge.js", "/common.js", "/app.js", "/runtime.js", "/logo.png", "/no-such-file.js"]) {
      const r = await fetch(p);
      out[p] = [r.status, r.headers.get("content-type")];
    }
    return out;`);
  assert.deepEqual(served.ok, {
    "/index.html": [200, "text/html; charset=utf-8"],
    "/bridge.js": [200, "text/javascript; charset=utf-8"],
    "/common.js": [200, "text/javascript; charset=utf-8"],
    "/app.js": [200, "text/javascript; charset=utf-8"],
    "/runtime.js": [200, "text/javascript; charset=utf-8"],
    "/logo.png": [200, "image/png"],
    "/no-such-file.js": [404, "text/plain; charset=utf-8"],
  });
});

test("the window has its client size, minimum size and title", async () => {
  const rect = await driver.request("GET", `${driver.session}/window/rect`);
  assert.deepEqual([rect.width, rect.height], [1200, 820]);
  const shrunk = await driver.request("POST", `${driver.session}/window/rect`, { width: 400, height: 300 });
  assert.deepEqual([shrunk.width, shrunk.height], [1000, 660]);
  await driver.request("POST", `${driver.session}/window/rect`, { width: 1200, height: 820 });
  // xwininfo prints titles in its locale's character set: ask for UTF-8 whatever the machine's locale.
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8", env: { ...process.env, LC_ALL: "C.UTF-8" } });
  const maker = process.env.PLENKO_MAKER_URL || "http://www.zelkor.example/";
  assert.ok(tree.includes(`"Plenko - Zelkor软件 ${maker}  使用有问题请联系官网售后"`), tree);
});

test("ping through the bridge answers pong, app_info arrives, errors are plain texts", async () => {
  const ping = await driver.runAsync(`return await window.plenkoBridge.invoke("ping");`);
  assert.deepEqual(ping, { ok: "pong" });

  const info = await driver.runAsync(`return await window.plenkoBridge.invoke("app_info");`);
  assert.equal(info.ok.version, "1.6");
  assert.equal(info.ok.soft_name, "Plenko");
  assert.equal(info.ok.exe_path, realpathSync(BIN));
  assert.equal(Object.keys(info.ok).length, 10);

  const unknown = await driver.runAsync(`return await window.plenkoBridge.invoke("no_such_command", {a: 1});`);
  assert.deepEqual(unknown, { err: "未知命令: no_such_command" });

  const listed = await driver.runAsync(`return await window.plenkoBridge.invoke("list_pdfs", {dir: " /no/such/dir "});`);
  assert.deepEqual(listed, { err: "目录不存在:  /no/such/dir " });
});

test("events reach the page's listeners in the order sent", async () => {
  const got = await driver.runAsync(`
    const seen = [];
    await window.plenkoBridge.listen("e2e-event", (e) => seen.push(e.payload));
    await window.plenkoBridge.invoke("automation_emit",
      { name: "e2e-event", count: 50, payload: { text: "</script>\\u2028\\"引号\\"" } });
    for (const end = Date.now() + ${HANG_LIMIT_MS}; seen.length < 50 && Date.now() < end; )
      await new Promise((r) => setTimeout(r, 20));
    return seen;`);
  assert.equal(got.err, undefined);
  assert.equal(got.ok.length, 50);
  got.ok.forEach((p, i) => assert.deepEqual(p, { seq: i, payload: { text: "</script>\u2028\"引号\"" } }));
});

test("screenshot of the window", async () => {
  // Let the page paint before the picture is taken.
  await driver.runAsync(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  await sleep(1000);
  const file = join(OUT, "e2e-shell.png");
  execFileSync("import", ["-window", "root", file]);
  console.log("screenshot: " + file);
});

test("calls are served at once while another call waits", async () => {
  // A picker holds its call until the dialog closes; other calls still answer meanwhile.
  const r = await driver.runAsync(`
    window.plenkoBridge.invoke("pick_pdf");
    await new Promise((r) => setTimeout(r, 300));
    return await window.plenkoBridge.invoke("ping");`);
  assert.deepEqual(r, { ok: "pong" });
});

test("the window refuses to leave the app and opens no other window", async () => {
  const target = `http://127.0.0.1:${outside.address().port}/`;
  const r = await driver.runAsync(`
    const target = args[0];
    const opened = window.open(target);
    const frame = document.createElement("iframe");
    frame.src = target;
    document.body.appendChild(frame);
    location.href = target;
    await new Promise((r) => setTimeout(r, 1500));
    frame.remove();
    return { opened: opened === null, href: location.href };`, target);
  assert.deepEqual(r, { ok: { opened: true, href: "plenko://app/index.html" } });
  assert.equal(outsideHits, 0, "no request reached the outside address");
  // Still our page, and the bridge still answers.
  assert.deepEqual(await driver.runAsync(`return await window.plenkoBridge.invoke("ping");`), { ok: "pong" });
});

// Whether the page is still the one that was loaded: a reload or a step through the history would
// start it over, with its form back at the saved settings and a running job lost to it. Before
// looking, a round trip to the host and the page files: a navigation asked for before it would
// have been decided (and begun) by then.
async function samePage() {
  const r = await driver.runAsync(`
    await new Promise((r) => setTimeout(r, 0));
    await fetch("/index.html");
    await window.plenkoBridge.invoke("ping");
    return 0;`).catch((e) => ({ err: String(e) }));
  return { settled: r.err === undefined, ...await driver.run(`return {
    kept: window.__kept === true,
    typed: document.getElementById("pdfPath").value,
    at: location.pathname + location.search,
    load: performance.getEntriesByType("navigation")[0].type,
  };`) };
}

// WebDriver's codes for the keys that browsers bind to navigation.
const KEY = { F5: "\uE035", Control: "\uE009", Shift: "\uE008", Alt: "\uE00A", Backspace: "\uE003",
  ArrowLeft: "\uE012", ArrowRight: "\uE014" };

async function pressChord(names) {
  const codes = names.map((n) => KEY[n] || n);
  const actions = [...codes.map((value) => ({ type: "keyDown", value })),
    ...codes.slice().reverse().map((value) => ({ type: "keyUp", value }))];
  await driver.request("POST", `${driver.session}/actions`, { actions: [{ type: "key", id: "keys", actions }] });
  await driver.request("DELETE", `${driver.session}/actions`);
}

test("no key and no script reloads the page or steps back or forward", async () => {
  // A second page of the app gives the history a step back (once the first has loaded, or it would
  // take the first one's place).
  await driver.waitFor(`document.readyState === "complete" && typeof window.plenkoBridge === "object"`, "the page");
  await driver.run(`location.href = "/index.html?second"; return 0;`);
  await driver.waitFor(`location.search === "?second" && document.readyState === "complete" &&
    typeof window.plenkoBridge === "object" && document.getElementById("bootOverlay").classList.contains("hide")`,
  "the second page");
  assert.equal(await driver.run(`return history.length;`), 2);

  const field = await driver.request("POST", `${driver.session}/element`, { using: "css selector", value: "#pdfPath" });
  const fieldId = Object.values(field)[0];
  await driver.request("POST", `${driver.session}/element/${fieldId}/clear`, {});
  await driver.request("POST", `${driver.session}/element/${fieldId}/value`, { text: "/tmp/typed.pdf" });
  await driver.run(`window.__kept = true; return 0;`);
  const unchanged = { settled: true, kept: true, typed: "/tmp/typed.pdf", at: "/index.html?second", load: "navigate" };
  assert.deepEqual(await samePage(), unchanged);

  const chords = [["F5"], ["Control", "F5"], ["Shift", "F5"], ["Control", "r"], ["Control", "Shift", "r"],
    ["Alt", "ArrowLeft"], ["Alt", "ArrowRight"], ["Backspace"], ["Shift", "Backspace"]];
  for (const chord of chords) {
    // Outside any text field, where a browser's Backspace goes back.
    await driver.run(`document.activeElement && document.activeElement.blur(); return 0;`);
    await pressChord(chord);
    assert.deepEqual(await samePage(), unchanged, chord.join("+"));
  }

  for (const script of ["location.reload()", "history.go(0)", "history.back()", "history.go(-1)"]) {
    await driver.run(`setTimeout(() => { ${script}; }, 0); return 0;`);
    assert.deepEqual(await samePage(), unchanged, script);
  }
  // Leaving for another page of the app still works as before.
  await driver.run(`location.href = "/index.html"; return 0;`);
  await driver.waitFor(`location.search === "" && document.readyState === "complete" && !window.__kept`, "the start page");
});
