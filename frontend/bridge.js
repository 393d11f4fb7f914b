// The bridge between the page and the host, and the only script that knows the window layer.
// It loads the host's runtime module, finds the bound command entry point once, and publishes
// `invoke` (one command, one argument object, the host's answer) and `listen` (named events).
(function () {
  "use strict";

  const RUNTIME_URL = "/runtime.js";
  // Names under which the host's command entry point may be bound; the first is the expected one.
  const CANDIDATES = ["plenko.App.Call", "main.App.Call", "App.Call"];

  // The text the page shows for a failure: a text as it is; otherwise its message (or its text
  // form) without a leading error-class name such as "Error: ".
  function toPlainError(e) {
    if (typeof e === "string") return e;
    const text = e !== null && typeof e === "object" && e.message !== undefined ? String(e.message) : String(e);
    return text.replace(/^\s*(?:RuntimeError|Error)\s*:\s*/, "");
  }

  const runtime = import(RUNTIME_URL);
  runtime.catch(function (e) {
    console.error("无法加载页面运行时 " + RUNTIME_URL + ": " + toPlainError(e));
  });

  let method = null;
  // Asks each candidate for "pong"; the search runs once and every call waits on its result.
  function boundMethod(rt) {
    if (method === null) {
      method = (async function () {
        for (const name of CANDIDATES) {
          try {
            if ((await rt.callByName(name, "ping", {})) === "pong") return name;
          } catch (_) {
            // not this one
          }
        }
        console.error("没有找到宿主的命令入口，已尝试: " + CANDIDATES.join(", "));
        return CANDIDATES[0];
      })();
    }
    return method;
  }

  async function invoke(command, args) {
    try {
      const rt = await runtime;
      const name = await boundMethod(rt);
      return await rt.callByName(name, command, args === undefined || args === null ? {} : args);
    } catch (e) {
      throw toPlainError(e);
    }
  }

  async function listen(eventName, handler) {
    let rt;
    try {
      rt = await runtime;
    } catch (e) {
      throw toPlainError(e);
    }
    rt.onEvent(eventName, function (ev) {
      try {
        handler(ev);
      } catch (e) {
        console.error("事件 " + eventName + " 的处理出错:", e);
      }
    });
    return function () {};
  }

  window.plenkoBridge = Object.freeze({ invoke: invoke, listen: listen });
})();
