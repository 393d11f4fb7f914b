// The page's entry: every view's controls wired, then the start sequence. Every file, process
// and long job belongs to the host; the page only asks and shows.
import { wireBatch } from "./batch.js";
import { bootComponent, wireComponent } from "./component.js";
import { wireConvert } from "./convert.js";
import { $, setPathValue, setText } from "./dom.js";
import { raiseModeChange, updateFpsHint, wireForm } from "./form.js";
import { invoke } from "./host.js";
import { wireJob } from "./job.js";
import { log, showNewestLine, wireLog } from "./log.js";
import { loadSettings, wireSettings } from "./settings.js";
import { state } from "./state.js";
import { wireUpdate } from "./update.js";

function showView(name) {
  for (const btn of $("nav").querySelectorAll(".nav-item")) {
    btn.classList.toggle("active", btn.dataset.view === name);
  }
  for (const view of document.querySelectorAll(".view")) {
    view.classList.toggle("active", view.id === "view-" + name);
  }
  // Lines logged while the view was hidden could not scroll it; show the newest now.
  if (name === "log") showNewestLine();
}

// The program's folders and version, shown where the page names them.
async function loadAppInfo() {
  try {
    const info = await invoke("app_info");
    state.appInfo = info && typeof info === "object" ? info : null;
  } catch {
    state.appInfo = null;
  }
  const info = state.appInfo;
  if (!info) return;
  setPathValue("infoExeDir", info.exeDir ?? "");
  setPathValue("infoTemp", info.tempDir ?? "");
  setPathValue("infoDataDir", info.dataDir ?? "");
  setPathValue("infoSettings", info.settingsFile ?? "");
  if (info.version) {
    setText("verCurrent", info.version);
    setText("brandSub", "Zelkor软件 · v" + info.version);
  }
}

async function start() {
  await loadAppInfo();
  await loadSettings();
  raiseModeChange();
  updateFpsHint();
  await bootComponent();
  log("软件已启动");
}

function wire() {
  $("nav").addEventListener("click", (e) => {
    const btn = e.target.closest(".nav-item");
    if (btn && btn.dataset.view) showView(btn.dataset.view);
  });
  wireForm();
  wireComponent();
  wireConvert();
  wireBatch();
  wireSettings();
  wireLog();
  wireJob();
  wireUpdate();
}

wire();
updateFpsHint();
start();
