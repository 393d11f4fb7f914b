// A minimal WebDriver client over HTTP and the WebKitWebDriver process it talks to.
import { spawn } from "node:child_process";
import net from "node:net";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// How long a wait may last before it counts as a hang: a busy machine takes many seconds for what
// an idle one does at once.
export const HANG_LIMIT_MS = 60000;

// Polls a condition (it may be async) until it holds.
export async function waitUntil(cond, what, ms = HANG_LIMIT_MS) {
  const end = Date.now() + ms;
  while (!(await cond())) {
    if (Date.now() > end) throw new Error("timed out waiting for " + what);
    await sleep(50);
  }
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on("error", reject);
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export class Driver {
  constructor(port) {
    this.base = `http://127.0.0.1:${port}`;
  }
  async request(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
    return json.value;
  }
  async start(binary) {
    const v = await this.request("POST", "/session", {
      // A script waits in the page for as long as its own limits say, not the driver's 30 s.
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] }, timeouts: { script: 600000 } } },
    });
    this.session = `/session/${v.sessionId}`;
  }
  run(script, ...args) {
    return this.request("POST", `${this.session}/execute/sync`, { script, args });
  }
  // Runs an async body; its value (or its thrown text) comes back as {ok} or {err}.
  runAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((ok) => done({ ok }), (err) => done({ err: String(err) }));`;
    return this.request("POST", `${this.session}/execute/async`, { script, args });
  }
  // Polls an expression in the page until it holds. A poll that the page's own unload cut short
  // (a navigation the test asked for, reached on a busy machine only now) is asked again.
  waitFor(expr, what, ms = HANG_LIMIT_MS) {
    const poll = () => this.run(`return Boolean(${expr});`).catch((e) => {
      if (/"error":"no such frame"/.test(String(e.message))) return false;
      throw e;
    });
    return waitUntil(poll, what, ms);
  }
  async stop() {
    if (this.session) await this.request("DELETE", this.session).catch(() => {});
  }
}

// Starts WebKitWebDriver on a free port and a session on the given program, which inherits env.
export async function startSession(binary, env = process.env) {
  const port = await freePort();
  const child = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: "ignore", env });
  const driver = new Driver(port);
  await waitUntil(() => driver.request("GET", "/status").then((s) => s.ready, () => false), "WebKitWebDriver to start");
  await driver.start(binary);
  return {
    driver,
    async stop() {
      await driver.stop();
      child.kill();
    },
  };
}
