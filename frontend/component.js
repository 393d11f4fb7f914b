// The runtime component: waiting for it at start, its download progress, ready or failed.
import { $, megabytes, setPathValue, setText } from "./dom.js";
import { errText, invoke, listen } from "./host.js";
import { log } from "./log.js";
import { state } from "./state.js";

const POLL_MS = 400;

export async function bootComponent() {
  await listen("component-log", (e) => log(e.payload));
  await listen("component-progress", (e) => onComponentProgress(e.payload));
  await listen("component-ready", (e) => onComponentReady(e.payload));
  await listen("component-error", (e) => onComponentError(e.payload));
  pollComponent();
}

// Asks for the component state until it is ready or has failed; events sent before the
// handlers were registered are made up for by these answers.
function pollComponent() {
  invoke("component_status").then(
    (st) => {
      if (st && st.ready) {
        onComponentReady(st.info);
      } else if (st && st.error) {
        onComponentError(st.error);
      } else {
        setTimeout(pollComponent, POLL_MS);
      }
    },
    (e) => {
      log("组件状态查询失败: " + errText(e));
      setTimeout(pollComponent, POLL_MS);
    },
  );
}

function onComponentProgress(p) {
  const done = megabytes(Number(p && p.downloaded) || 0);
  const total = Number(p && p.total) || 0;
  setText("bootMsg", total
    ? `正在下载运行组件 ${done} / ${megabytes(total)} MB`
    : `正在下载运行组件 ${done} MB`);
}

function onComponentReady(info) {
  if (state.componentReady) return;
  const rec = info || {};
  state.componentReady = true;
  state.componentInfo = rec;
  $("compDot").className = "comp-dot ok";
  setText("compText", "运行组件就绪（" + (rec.source ?? "") + "）");
  $("btnReveal").disabled = false;
  setText("infoSource", rec.source ?? "");
  setPathValue("infoFfmpeg", rec.ffmpeg ?? "");
  setPathValue("infoFfprobe", rec.ffprobe ?? "");
  $("bootOverlay").classList.add("hide");
  log("[组件] ffmpeg: " + (rec.ffmpeg ?? ""));
}

function onComponentError(message) {
  const msg = message == null ? "" : String(message);
  $("compDot").className = "comp-dot err";
  setText("compText", "组件错误");
  setText("bootMsg", msg);
  $("bootSpinner").hidden = true;
  $("bootOverlay").classList.add("failed");
  setText("bootTitle", "组件错误");
  log("[组件错误] " + msg);
}

function revealComponent() {
  if (!state.componentInfo) return;
  invoke("reveal_path", { path: state.componentInfo.ffmpeg }).catch(() => {});
}

export function wireComponent() {
  $("btnReveal").addEventListener("click", revealComponent);
}
