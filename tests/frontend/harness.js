// Loads the real page files into jsdom with a scripted host behind the bridge.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const { JSDOM } = require("jsdom");
const { loadModules } = require("./modules");

const FRONTEND = path.join(__dirname, "..", "..", "frontend");
const read = (name) => fs.readFileSync(path.join(FRONTEND, name), "utf8");
const SITE = "http://www.zelkor.example/";

const READY_INFO = {
  dir: "/opt/plenko/bin",
  ffmpeg: "/opt/plenko/bin/ffmpeg",
  ffprobe: "/opt/plenko/bin/ffprobe",
  source: "运行目录",
};

const APP_INFO = {
  version: "1.6",
  exeDir: "/opt/plenko",
  tempDir: "/opt/plenko/temp",
  dataDir: "/opt/plenko/data",
  settingsFile: "/opt/plenko/data/plenko.json",
  defaultMusicDir: "",
  soft_name: "Plenko",
  exe_path: "/opt/plenko/plenko",
  exe_dir: "/opt/plenko",
  help_url: "",
};

// A host that answers like the program's command table. Each command may be overridden with a
// function of the arguments that answers a value, throws a text (a refusal) or answers a promise.
// Jobs: start_generate claims one slot; the test (or `jobOutcome`) decides how each job ends.
class FakeHost {
  constructor(overrides = {}) {
    this.calls = [];
    this.pending = 0;
    this.closed = false;
    this.listeners = new Map();
    this.running = null; // { params, finish(success, error) }
    this.cancelFlag = false;
    this.saved = [];
    // How a started job ends: a function of its params answering {success, error}, or null to
    // leave it running until the test finishes it.
    this.jobOutcome = null;
    this.handlers = {
      ping: () => "pong",
      app_info: () => ({ ...APP_INFO }),
      load_settings: () => null,
      save_settings: (a) => { this.saved.push(a.settings); return null; },
      component_status: () => ({ ready: true, info: { ...READY_INFO }, error: null }),
      pick_pdf: () => "",
      pick_image: () => "",
      pick_folder: () => "",
      pick_save: () => "",
      reveal_path: () => null,
      open_path: () => null,
      pdf_page_count: () => 3,
      list_pdfs: () => [],
      cancel_generate: () => {
        this.cancelFlag = true;
        if (this.running) setTimeout(() => this.running && this.running.finish(false, "已取消"), 0);
        return null;
      },
      start_generate: (a) => this.startJob(a.params),
      ...overrides,
    };
    this.bridge = {
      invoke: (cmd, args) => this.invoke(cmd, args),
      listen: (event, handler) => {
        if (!this.listeners.has(event)) this.listeners.set(event, []);
        this.listeners.get(event).push(handler);
        return Promise.resolve(() => {});
      },
    };
  }

  invoke(cmd, args) {
    // Arguments travel as JSON, as they do to the real host.
    const a = args == null ? {} : JSON.parse(JSON.stringify(args));
    this.calls.push({ cmd, args: a });
    this.pending += 1;
    return new Promise((resolve, reject) => {
      setTimeout(() => {
        // A closed page gets no more answers.
        if (this.closed) return;
        const settle = (fn) => (v) => {
          this.pending -= 1;
          if (!this.closed) fn(v);
        };
        const h = this.handlers[cmd];
        if (!h) return settle(reject)("未知命令: " + cmd);
        try {
          Promise.resolve(h(a)).then(settle(resolve), settle(reject));
        } catch (e) {
          settle(reject)(e);
        }
      }, 0);
    });
  }

  emit(event, payload) {
    for (const h of this.listeners.get(event) || []) h({ payload });
  }

  startJob(params) {
    if (this.running) throw "已有任务正在运行";
    this.cancelFlag = false;
    const job = {
      params,
      finish: (success, error) => {
        if (this.running !== job) return;
        this.running = null;
        this.emit("gen-done", { success, error: success ? null : error, output: params.outputPath });
      },
    };
    this.running = job;
    if (this.jobOutcome) {
      const { success, error } = this.jobOutcome(params);
      setTimeout(() => job.finish(success, error), 0);
    }
    return null;
  }

  commands(name) {
    return this.calls.filter((c) => c.cmd === name);
  }
}

// Waits until cond() holds, letting timers and promises run in between.
async function until(cond, what = "condition", ms = 2000) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await new Promise((r) => setTimeout(r, 1));
  }
}

// The scripts at the end of the markup's body, in load order.
function pageScripts(html) {
  return [...html.matchAll(/<script( type="module")? src="([^"]+)"><\/script>/g)].map((m) => ({ src: m[2], module: !!m[1] }));
}

// Opens the page on a fake host. The start sequence has run when this answers.
async function openPage(overrides = {}, { waitStart = true } = {}) {
  const host = new FakeHost(overrides);
  const html = read("index.html").replace("@PLENKO_MAKER_URL@", SITE);
  const dom = new JSDOM(html, { runScripts: "dangerously", pretendToBeVisual: true, url: "http://plenko.test/index.html" });
  const w = dom.window;
  const errors = [];
  w.addEventListener("error", (e) => errors.push(e.error || e.message));
  w.alert = w.confirm = w.prompt = () => { throw new Error("browser dialog used"); };
  w.plenkoBridge = host.bridge;
  // Run the module scripts that the markup names, in its order, in the window (jsdom loads no
  // module scripts); the bridge is the fake host's. Their exports are also put on the window,
  // where the tests reach the page's functions.
  const modules = loadModules(dom.getInternalVMContext(), ...pageScripts(html).filter((s) => s.module).map((s) => s.src));
  for (const [name, exports] of modules) {
    for (const [key, value] of Object.entries(exports)) {
      if (key in w) throw new Error(`${name} exports ${key}, which the window already has`);
      w[key] = value;
    }
  }
  const $ = (id) => w.document.getElementById(id);
  const page = {
    w, host, $, errors,
    text: (id) => $(id).textContent,
    logLines: () => $("logBox").textContent.split("\n").filter((l) => l !== ""),
    S: () => modules.get("state.js").state,
    click: (id) => $(id).click(),
    set(id, value) {
      const el = $(id);
      el.value = value;
      el.dispatchEvent(new w.Event("input", { bubbles: true }));
    },
    check(id, on) {
      const el = $(id);
      if (el.checked !== on) el.click();
    },
    // The generic dialog once it is shown: its texts and its two buttons.
    async dialog() {
      await until(() => $("modalMask").classList.contains("show"), "the dialog");
      return {
        title: $("modalTitle").textContent,
        msg: $("modalMsg").textContent,
        cancelShown: !$("modalCancel").hidden,
        ok: () => $("modalOk").click(),
        cancel: () => $("modalCancel").click(),
      };
    },
    until,
    dialogShown: () => $("modalMask").classList.contains("show"),
    close() {
      host.closed = true;
      w.close();
    },
  };
  if (waitStart) {
    await until(() => page.logLines().includes("软件已启动"), "the start sequence");
    await until(() => host.pending === 0, "the host's answers");
  }
  return page;
}

// Runs a test body on a freshly opened page and closes the page afterwards:
// withPage([overrides,] fn[, openOptions]).
async function withPage(overrides, fn, opts) {
  if (typeof overrides === "function") [overrides, fn, opts] = [{}, overrides, fn];
  const page = await openPage(overrides, opts);
  try {
    await fn(page);
  } finally {
    page.close();
  }
}

module.exports = { pageScripts, read, openPage, withPage, FakeHost, until, READY_INFO, APP_INFO, SITE };
