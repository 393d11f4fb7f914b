// The bridge: loading the host's runtime, finding the bound entry point, plain error texts, events.
"use strict";

const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const SOURCE = fs.readFileSync(path.join(__dirname, "..", "..", "frontend", "bridge.js"), "utf8");
const CANDIDATES = ["plenko.App.Call", "main.App.Call", "App.Call"];

// Node runs no dynamic import inside a vm context without a flag: the one import of the runtime
// is routed to the test's loader (the real import is exercised end to end in the window).
const IMPORT = "import(RUNTIME_URL)";
assert.equal(SOURCE.split(IMPORT).length, 2, "bridge.js loads the runtime with one dynamic import");
const TESTABLE = SOURCE.replace(IMPORT, "__loadRuntime(RUNTIME_URL)");

// Runs bridge.js in a fresh window. `host(method, command, args)` answers each call (or throws);
// `loadError`, when set, makes the runtime import fail with it.
function loadBridge({ host = () => null, loadError = null } = {}) {
  const calls = [];
  const listeners = new Map();
  const consoleErrors = [];
  const fake = {
    callByName: async (method, command, args) => {
      calls.push([method, command, JSON.parse(JSON.stringify(args))]);
      return host(method, command, args);
    },
    onEvent: (name, fn) => {
      listeners.set(name, [...(listeners.get(name) || []), fn]);
      return () => {};
    },
  };
  const window = {};
  const context = vm.createContext({
    window,
    console: { error: (...a) => consoleErrors.push(a.map(String).join(" ")) },
  });
  const imported = [];
  context.__loadRuntime = async (specifier) => {
    imported.push(specifier);
    if (loadError) throw loadError;
    return { callByName: fake.callByName, onEvent: fake.onEvent };
  };
  new vm.Script(TESTABLE, { filename: "bridge.js" }).runInContext(context);
  const emit = (name, payload) => (listeners.get(name) || []).forEach((fn) => fn({ payload }));
  return { bridge: window.plenkoBridge, calls, listeners, consoleErrors, imported, emit };
}

const pongOn = (wanted, answer) => (method, command) => {
  if (command === "ping") {
    if (method !== wanted) throw new Error("no such method");
    return "pong";
  }
  return answer(command);
};

describe("invoke", () => {
  test("loads the runtime, probes once, then calls the entry point with the argument object", async () => {
    const b = loadBridge({ host: pongOn(CANDIDATES[0], (c) => ({ answered: c })) });
    assert.deepEqual(b.imported, ["/runtime.js"]);
    const [one, two, three] = await Promise.all([
      b.bridge.invoke("app_info"),
      b.bridge.invoke("list_pdfs", { dir: "/x" }),
      b.bridge.invoke("load_settings", null),
    ]);
    assert.equal(JSON.stringify([one, two, three]), JSON.stringify([{ answered: "app_info" }, { answered: "list_pdfs" }, { answered: "load_settings" }]));
    assert.deepEqual(b.calls, [
      [CANDIDATES[0], "ping", {}],
      [CANDIDATES[0], "app_info", {}],
      [CANDIDATES[0], "list_pdfs", { dir: "/x" }],
      [CANDIDATES[0], "load_settings", {}],
    ]);
  });

  test("takes the first candidate that answers exactly pong", async () => {
    const b = loadBridge({
      host: (method, command) => {
        if (command !== "ping") return "ok";
        if (method === CANDIDATES[0]) throw new Error("missing");
        if (method === CANDIDATES[1]) return "PONG";
        return "pong";
      },
    });
    assert.equal(await b.bridge.invoke("x"), "ok");
    assert.deepEqual(b.calls.map((c) => c[0]), [...CANDIDATES, CANDIDATES[2]]);
    assert.deepEqual(b.consoleErrors, []);
  });

  test("without any pong it reports the candidates and uses the first name", async () => {
    const b = loadBridge({ host: (method, command) => (command === "ping" ? "nope" : method) });
    assert.equal(await b.bridge.invoke("x"), CANDIDATES[0]);
    assert.equal(b.consoleErrors.length, 1);
    for (const name of CANDIDATES) assert.ok(b.consoleErrors[0].includes(name), b.consoleErrors[0]);
  });

  describe("rejects with the plain text of a failure", () => {
    const cases = [
      ["a text passes unchanged", "Error: 原样", "Error: 原样"],
      ["an error's message", new Error("已有任务正在运行"), "已有任务正在运行"],
      ["one Error prefix goes", new Error("Error: 未知命令: x"), "未知命令: x"],
      ["only one prefix goes", new Error("Error: Error: x"), "Error: x"],
      ["RuntimeError with blanks", new Error("  RuntimeError :  组件错误"), "组件错误"],
      ["other class names stay", new Error("TypeError: x"), "TypeError: x"],
      ["a prefix inside stays", new Error("下载失败 Error: x"), "下载失败 Error: x"],
      ["an object without message", { toString: () => "Error:文本形式" }, "文本形式"],
      ["a number", 42, "42"],
    ];
    for (const [name, thrown, want] of cases) {
      test(name, async () => {
        const b = loadBridge({
          host: (m, command) => {
            if (command === "ping") return "pong";
            throw thrown;
          },
        });
        await assert.rejects(b.bridge.invoke("x"), (e) => e === want);
      });
    }
  });

  test("a runtime that cannot load fails every call with its text and registers nothing", async () => {
    const b = loadBridge({ loadError: new Error("Error: Importing a module script failed.") });
    await assert.rejects(b.bridge.invoke("ping"), (e) => e === "Importing a module script failed.");
    await assert.rejects(b.bridge.listen("gen-log", () => {}), (e) => e === "Importing a module script failed.");
    assert.equal(b.listeners.size, 0);
    assert.equal(b.calls.length, 0);
    assert.ok(b.consoleErrors.some((line) => line.includes("Importing a module script failed.")), b.consoleErrors);
  });
});

describe("listen", () => {
  test("hands each event's data to the handler as payload", async () => {
    const b = loadBridge();
    const got = [];
    const stop = await b.bridge.listen("gen-progress", (e) => got.push(e));
    assert.equal(typeof stop, "function");
    assert.equal(stop(), undefined);
    b.emit("gen-progress", { cur: 1, total: 3, msg: "渲染" });
    b.emit("gen-progress", null);
    b.emit("gen-log", "other event");
    assert.equal(JSON.stringify(got), JSON.stringify([{ payload: { cur: 1, total: 3, msg: "渲染" } }, { payload: null }]));
  });

  test("a handler that throws is reported with the event's name and stops nothing", async () => {
    const b = loadBridge();
    const got = [];
    await b.bridge.listen("gen-log", () => {
      throw new Error("boom");
    });
    await b.bridge.listen("gen-log", (e) => got.push(e.payload));
    b.emit("gen-log", "line 1");
    b.emit("gen-log", "line 2");
    assert.deepEqual(got, ["line 1", "line 2"]);
    assert.equal(b.consoleErrors.length, 2);
    assert.ok(b.consoleErrors[0].includes("gen-log"));
  });
});
