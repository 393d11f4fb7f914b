// A minimal WebDriver client over HTTP and the WebKitWebDriver process it talks to.
import { spawn } from "node:child_process";
import net from "node:net";

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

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
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args: [] } } },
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
  // Polls an expression in the page until it holds.
  async waitFor(expr, what, ms = 15000) {
    const end = Date.now() + ms;
    for (;;) {
      if (await this.run(`return Boolean(${expr});`)) return;
      if (Date.now() > end) throw new Error("timed out waiting for " + what);
      await sleep(50);
    }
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
  for (let i = 0; ; i++) {
    try {
      const status = await driver.request("GET", "/status");
      if (status.ready) break;
    } catch (_) {
      // not listening yet
    }
    if (i > 200) throw new Error("WebKitWebDriver did not start");
    await sleep(50);
  }
  await driver.start(binary);
  return {
    driver,
    async stop() {
      await driver.stop();
      child.kill();
    },
  };
}
