// The user centre: the update check, the update dialog and its download, the maker's site.
import { maskAddresses, scrubStatus } from "./common.js";
import { $, megabytes, setText } from "./dom.js";
import { uiAlert, uiConfirm } from "./dialog.js";
import { errText, invoke, listen } from "./host.js";
import { log } from "./log.js";
import { baseName } from "./paths.js";
import { state } from "./state.js";

// The update dialog's status line: scrubbed for the user, technical texts collapsed only for
// errors; an empty text clears it.
function setUpdStatus(text, isError) {
  const el = $("updStatus");
  el.textContent = scrubStatus(text, Boolean(isError));
  el.classList.toggle("err", Boolean(isError));
}

function updateDialogShown() {
  return $("updMask").classList.contains("show");
}

// The user's update check; the page never checks by itself.
async function refreshVersion() {
  const btn = $("btnCheckUpdate");
  btn.disabled = true;
  btn.textContent = "检查中…";
  setText("verHint", "正在检查最新版本…");
  let st;
  try {
    const answer = await invoke("check_update");
    st = answer && typeof answer === "object" ? answer : {};
  } catch (e) {
    st = {
      current: (state.appInfo && state.appInfo.version) || "",
      latest: "",
      hasUpdate: false,
      date: "",
      notes: [],
      error: errText(e),
    };
  }
  btn.disabled = false;
  btn.textContent = "检查更新";
  state.update = st;
  setText("verCurrent", st.current || "—");
  if (st.error) {
    setText("verLatest", "—");
    setText("verDate", "—");
    setText("verHint", scrubStatus(st.error, true));
    $("btnDoUpdate").hidden = true;
    return;
  }
  setText("verLatest", st.latest || "—");
  setText("verDate", st.date || "—");
  if (st.hasUpdate === true) {
    setText("verHint", `发现新版本 ${maskAddresses(st.latest)}，可点击「立即升级」`);
    $("btnDoUpdate").hidden = false;
    if (!state.updatePrompted) showUpdatePrompt(st);
  } else {
    setText("verHint", "已是最新版本");
    $("btnDoUpdate").hidden = true;
  }
}

function showUpdatePrompt(u) {
  state.updatePrompted = true;
  setText("updVer", `最新版本 ${maskAddresses(u.latest)}\u3000（当前 ${maskAddresses(u.current)}）`);
  const box = $("updNotes");
  box.textContent = "";
  const notes = Array.isArray(u.notes) && u.notes.length > 0 ? u.notes.map(maskAddresses) : ["本次更新未提供说明。"];
  for (const note of notes) {
    const p = document.createElement("p");
    p.textContent = note;
    box.appendChild(p);
  }
  $("updBarWrap").hidden = true;
  $("updBar").style.width = "0%";
  setUpdStatus("", false);
  const now = $("updNow");
  const later = $("updLater");
  now.disabled = false;
  now.textContent = "立即升级";
  later.disabled = false;
  later.textContent = "暂不升级";
  $("updMask").classList.add("show");
}

function closeUpdatePrompt() {
  $("updMask").classList.remove("show");
  setUpdStatus("", false);
}

// Downloads the new program file; starting it is a separate step the user agrees to.
async function doUpdate() {
  const now = $("updNow");
  const later = $("updLater");
  now.disabled = true;
  now.textContent = "升级中…";
  later.disabled = true;
  $("updBarWrap").hidden = false;
  $("updBar").style.width = "0%";
  setUpdStatus("正在下载新版…", false);
  let path;
  try {
    path = await invoke("run_update");
  } catch (e) {
    setUpdStatus(errText(e), true);
    now.disabled = false;
    now.textContent = "重试";
    later.disabled = false;
    return;
  }
  const full = path == null ? "" : String(path);
  const name = baseName(full);
  $("updBar").style.width = "100%";
  closeUpdatePrompt();
  now.disabled = false;
  later.disabled = false;
  log(`已下载新版: ${name}`);
  // Only the file name is shown, never the full path.
  const start = await uiConfirm(
    `新版已下载完成：${maskAddresses(name)}\n\n是否立即启动新版？\n（当前程序不会自动删除，可自行处理）`,
    "升级完成",
  );
  if (!start) return;
  try {
    await invoke("launch_update", { path: full });
  } catch (e) {
    await uiAlert(maskAddresses(errText(e)), "启动失败");
  }
}

function onUpdateProgress(p) {
  if (!updateDialogShown()) return;
  const done = Number(p && p.downloaded) || 0;
  const total = Number(p && p.total) || 0;
  if (total !== 0) {
    const pct = Math.min(100, Math.max(0, Math.round((done / total) * 100)));
    $("updBar").style.width = pct + "%";
    setUpdStatus(`正在下载新版… ${pct}%`, false);
  } else {
    setUpdStatus(`正在下载新版… ${megabytes(done)} MB`, false);
  }
}

// The maker's web address, as the build wrote it into the software card.
function openSite() {
  invoke("open_path", { path: $("siteUrl").textContent.trim() }).catch(() => {});
}

export function wireUpdate() {
  $("btnCheckUpdate").addEventListener("click", refreshVersion);
  $("btnDoUpdate").addEventListener("click", () => {
    if (state.update) showUpdatePrompt(state.update);
  });
  $("updNow").addEventListener("click", doUpdate);
  $("updLater").addEventListener("click", closeUpdatePrompt);
  $("btnOpenSite").addEventListener("click", openSite);
  listen("update-progress", (e) => onUpdateProgress(e.payload));
}
