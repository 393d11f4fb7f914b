// The settings: applied to the form, saved by the user, and loaded (or first written) at start.
import { $, setText } from "./dom.js";
import { uiAlert } from "./dialog.js";
import { collectSettings, writeSettings } from "./fields.js";
import { syncForm } from "./form.js";
import { errText, invoke } from "./host.js";
import { log } from "./log.js";
import { state } from "./state.js";

export function applySettings(s) {
  if (s == null) return;
  writeSettings(s);
  syncForm();
}

async function saveSettings() {
  try {
    await invoke("save_settings", { settings: collectSettings() });
  } catch (e) {
    await uiAlert("保存失败: " + errText(e));
    return;
  }
  const file = (state.appInfo && state.appInfo.settingsFile) || "data\\plenko.json";
  await uiAlert("设置已保存到\n" + file);
  log("设置已保存");
}

// Applies the stored settings; without any, offers the default music folder and writes the
// form's values as the first settings file.
export async function loadSettings() {
  let stored = null;
  try {
    stored = await invoke("load_settings");
  } catch {
    stored = null;
  }
  if (stored !== null && typeof stored === "object" && !Array.isArray(stored)) {
    applySettings(stored);
    setText("pdfInfo", $("pdfPath").value !== "" ? "已载入上次的 PDF" : "未选择 PDF");
    return;
  }
  if (state.appInfo && state.appInfo.defaultMusicDir) $("musicDir").value = state.appInfo.defaultMusicDir;
  try {
    await invoke("save_settings", { settings: collectSettings() });
    log("已生成默认配置文件 data/plenko.json");
  } catch (e) {
    log("生成默认配置文件失败: " + errText(e));
  }
}

export function wireSettings() {
  $("btnSaveSettings").addEventListener("click", saveSettings);
}
