// The convert form's own behaviour: the mode's rows, the boxes that enable their fields and the
// frame-rate hint.
import { $, setText } from "./dom.js";
import { checkedMode, checkedRadio, fieldValue, modeRadios } from "./fields.js";

function applyMode() {
  const flip = checkedMode() === "flip";
  $("rowStay").hidden = !flip;
  $("rowSpeed").hidden = flip;
  $("transition").disabled = !flip;
  $("transitionSec").disabled = !flip;
  $("rowTransition").style.opacity = flip ? "1" : "0.45";
}

export function raiseModeChange() {
  const radio = checkedRadio();
  if (radio) radio.dispatchEvent(new Event("change", { bubbles: true }));
}

function syncEndPicture() {
  $("endPath").disabled = !$("endEnabled").checked;
}

function syncMusic() {
  $("musicDir").disabled = !$("musicEnabled").checked;
}

export function updateFpsHint() {
  setText("fpsHint", `输出帧率：${fieldValue("defFps")} FPS（在「参数设置」中统一调整，两种模式均生效）`);
}

// Brings the rows, boxes and hint in line with values put into the fields from outside.
export function syncForm() {
  updateFpsHint();
  syncEndPicture();
  syncMusic();
  raiseModeChange();
}

export function wireForm() {
  for (const radio of modeRadios()) radio.addEventListener("change", applyMode);
  $("endEnabled").addEventListener("change", syncEndPicture);
  $("musicEnabled").addEventListener("change", syncMusic);
  $("defFps").addEventListener("input", updateFpsHint);
}
