// The shell's scripts between the page and the host: the relay (in a script world of its own) and
// the runtime module the page imports, run against one window and a scripted message handler.
"use strict";

const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const DIR = path.join(__dirname, "..", "..", "src", "platform", "bridge");
const RELAY = fs.readFileSync(path.join(DIR, "relay.js"), "utf8");
const RUNTIME = fs.readFileSync(path.join(DIR, "runtime.js"), "utf8");
const BOUND = "plenko.App.Call";

// One window seen from several script worlds. Each world has a window object of its own; a
// message posted in any world reaches, later, a copy of it in the listeners of every world, with
// the event's source being that world's own window. `fromFrame` posts as another frame would.
function makeWindow() {
  const worlds = [];
  const dispatch = (data, source) =>
    setTimeout(() => {
      for (const w of worlds) {
        const ev = { data: structuredClone(data), source: source || w.window };
        for (const fn of w.listeners) fn(ev);
      }
    }, 0);
  return {
    world() {
      const w = { listeners: [] };
      w.window = {
        addEventListener: (type, fn) => type === "message" && w.listeners.push(fn),
        postMessage: (data) => dispatch(data, null),
      };
      worlds.push(w);
      return w.window;
    },
    fromFrame: (data) => dispatch(data, {}),
  };
}

// Loads the relay into its own world. `answer(call)` stands for the host: it gets the decoded
// call and answers a value (sent back as its JSON text) or throws (the reply is refused).
function loadRelay(win, answer, href = "plenko://app/index.html") {
  const texts = [];
  const url = new URL(href);
  const w = win.world();
  w.webkit = {
    messageHandlers: {
      plenko: {
        postMessage: async (text) => {
          texts.push(text);
          return JSON.stringify(await answer(JSON.parse(text)));
        },
      },
    },
  };
  const context = vm.createContext({ window: w, location: { protocol: url.protocol, host: url.host } });
  new vm.Script(RELAY, { filename: "relay.js" }).runInContext(context);
  return { texts, deliver: context.plenkoDeliver };
}

// Imports a fresh instance of the runtime module as the page does; it lives in the page's world.
let instances = 0;
async function loadRuntime(win) {
  globalThis.window = win.world();
  const source = RUNTIME + "\n// instance " + ++instances;
  return import("data:text/javascript;charset=utf-8," + encodeURIComponent(source));
}

async function setUp(answer = (call) => call.command) {
  const win = makeWindow();
  const relay = loadRelay(win, answer);
  const rt = await loadRuntime(win);
  return { win, relay, rt };
}

// Lets every queued message and promise run.
const settle = () => new Promise((r) => setTimeout(r, 20));

// Replaces console.error while `fn` runs; answers what was written to it.
async function consoleErrors(fn) {
  const lines = [];
  const saved = console.error;
  console.error = (...a) => lines.push(a.map(String).join(" "));
  try {
    await fn();
  } finally {
    console.error = saved;
  }
  return lines;
}

describe("calls", () => {
  test("reach the host as the JSON text of {command, args}, and the answer comes back decoded", async () => {
    const answers = { list_pdfs: ["/a b/x.pdf"], app_info: null, ping: "pong" };
    const { relay, rt } = await setUp((call) => answers[call.command]);
    assert.deepEqual(await rt.callByName(BOUND, "list_pdfs", { dir: "/a b", n: [1, "二"] }), ["/a b/x.pdf"]);
    assert.equal(await rt.callByName(BOUND, "app_info"), null);
    assert.equal(await rt.callByName(BOUND, "ping", {}), "pong");
    assert.deepEqual(relay.texts, [
      '{"command":"list_pdfs","args":{"dir":"/a b","n":[1,"二"]}}',
      '{"command":"app_info"}',
      '{"command":"ping","args":{}}',
    ]);
  });

  test("are each answered with their own reply, in whatever order the host answers", async () => {
    const held = [];
    const { rt } = await setUp((call) => new Promise((resolve) => held.push(() => resolve(call.args.n))));
    const calls = [1, 2, 3].map((n) => rt.callByName(BOUND, "x", { n }));
    while (held.length < 3) await settle();
    held.reverse().forEach((release) => release());
    assert.deepEqual(await Promise.all(calls), [1, 2, 3]);
  });

  test("under a name the host has not bound fail on the page with that name", async () => {
    const { relay, rt } = await setUp();
    for (const name of ["main.App.Call", "App.Call", ""]) {
      await assert.rejects(rt.callByName(name, "ping", {}), { message: "未找到方法: " + name });
    }
    await settle();
    assert.deepEqual(relay.texts, []);
  });

  describe("fail with the host's message", () => {
    const cases = [
      ["a refusal given as a text", "已有任务正在运行", "已有任务正在运行"],
      ["a refusal given as an error", new Error("未知命令: x"), "未知命令: x"],
      ["an error without message", { toString: () => "文本形式" }, "文本形式"],
    ];
    for (const [name, thrown, message] of cases) {
      test(name, async () => {
        const { rt } = await setUp(() => {
          throw thrown;
        });
        await assert.rejects(rt.callByName(BOUND, "x", {}), { message });
      });
    }
  });

  test("with an argument that has no JSON form fail before reaching the host", async () => {
    const { relay, rt } = await setUp();
    await assert.rejects(rt.callByName(BOUND, "x", { n: 1n }), TypeError);
    await settle();
    assert.deepEqual(relay.texts, []);
  });
});

describe("events", () => {
  test("hand each listener of the event's name its payload, in the order sent", async () => {
    const { relay, rt } = await setUp();
    const got = [];
    const other = [];
    rt.onEvent("gen-log", (e) => got.push(e));
    const stop = rt.onEvent("gen-log", (e) => other.push(e));
    rt.onEvent("gen-done", (e) => other.push(e));
    for (let i = 0; i < 20; i++) relay.deliver(JSON.stringify({ name: "gen-log", payload: { seq: i, text: "</script>\u2028" } }));
    relay.deliver(JSON.stringify({ name: "gen-log", payload: null }));
    await settle();
    stop();
    relay.deliver(JSON.stringify({ name: "gen-log", payload: "after" }));
    await settle();
    assert.deepEqual(got, [
      ...Array.from({ length: 20 }, (_, i) => ({ payload: { seq: i, text: "</script>\u2028" } })),
      { payload: null },
      { payload: "after" },
    ]);
    assert.equal(other.length, 21);
  });

  test("a listener that throws, or a text that is no event, stops nothing", async () => {
    const { relay, rt } = await setUp();
    const got = [];
    rt.onEvent("gen-log", () => {
      throw new Error("boom");
    });
    rt.onEvent("gen-log", (e) => got.push(e.payload));
    const errors = await consoleErrors(async () => {
      relay.deliver("not json");
      relay.deliver("null");
      relay.deliver(JSON.stringify({ name: "gen-log", payload: "line" }));
      await settle();
    });
    assert.deepEqual(got, ["line"]);
    assert.equal(errors.length, 3, errors.join("\n"));
  });
});

describe("the relay", () => {
  test("carries only its own window's calls and replies", async () => {
    const { win, relay, rt } = await setUp();
    // Another frame can neither call the host nor answer the page's call.
    win.fromFrame({ plenko: "call", id: 99, call: '{"command":"from-frame"}' });
    const call = rt.callByName(BOUND, "x", {});
    win.fromFrame({ plenko: "reply", id: 1, ok: true, value: '"forged"' });
    assert.equal(await call, "x");
    // A call that is not a text is not passed on.
    globalThis.window.postMessage({ plenko: "call", id: 98, call: { command: "object" } });
    await settle();
    assert.deepEqual(relay.texts, ['{"command":"x","args":{}}']);
  });

  test("installs nothing outside the app's own address", async () => {
    for (const href of ["http://127.0.0.1:8080/", "plenko://apple/index.html", "about:blank"]) {
      const win = makeWindow();
      const relay = loadRelay(win, () => null, href);
      win.world().postMessage({ plenko: "call", id: 1, call: '{"command":"x"}' });
      await settle();
      assert.equal(relay.deliver, undefined, href);
      assert.deepEqual(relay.texts, [], href);
    }
  });
});
