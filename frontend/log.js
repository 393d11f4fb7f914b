// The run log: lines as they come, their count, and clearing them.
import { $, setText } from "./dom.js";
import { state } from "./state.js";

// Brings the newest line into view; a hidden log cannot scroll, so showing it calls this again.
export function showNewestLine() {
  const box = $("logBox");
  box.scrollTop = box.scrollHeight;
}

export function log(line) {
  state.logCount += 1;
  $("logBox").appendChild(document.createTextNode(String(line) + "\n"));
  showNewestLine();
  setText("logCount", `共 ${state.logCount} 条日志`);
}

export function clearLog() {
  $("logBox").textContent = "";
  state.logCount = 0;
  setText("logCount", "共 0 条日志");
}

export function wireLog() {
  $("btnClearLog").addEventListener("click", clearLog);
}
