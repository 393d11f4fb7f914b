// The host's single job slot as the page sees it: one job started and awaited at a time, and
// which flow holds the slot.
import { $ } from "./dom.js";
import { errText, invoke, listen } from "./host.js";
import { log } from "./log.js";
import { state } from "./state.js";

// Runs one job and answers its result. The host admits one job at a time and the page holds at
// most one waiting completion: a second start while one waits is refused here, so the running
// job's "gen-done" always reaches the flow that started it.
export function startOne(params) {
  if (state.genResolve) {
    return Promise.resolve({ success: false, error: "已有任务正在运行", output: params.outputPath });
  }
  return new Promise((resolve) => {
    state.genResolve = resolve;
    invoke("start_generate", { params }).catch((e) => {
      if (state.genResolve === resolve) state.genResolve = null;
      resolve({ success: false, error: errText(e), output: params.outputPath });
    });
  });
}

function onGenDone(payload) {
  const finish = state.genResolve;
  if (!finish) return;
  state.genResolve = null;
  const p = payload || {};
  finish({ success: p.success === true, error: p.error ?? null, output: p.output ?? "" });
}

// Marks which flow runs; the other flow's start button waits until it ends.
export function setActiveFlow(flow) {
  state.activeFlow = flow;
  $("btnGenerate").disabled = flow !== null;
  $("btnBatchStart").disabled = flow !== null;
  $("btnBatchCancel").disabled = flow !== "batch";
}

export function wireJob() {
  listen("gen-log", (e) => log(e.payload));
  listen("gen-done", (e) => onGenDone(e.payload));
}
