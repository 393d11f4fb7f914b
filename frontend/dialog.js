// The page's own dialogs; the browser's alert and confirm are never used.
import { $, setText } from "./dom.js";
import { state } from "./state.js";

export function uiDialog(message, options = {}) {
  const { title = "提示", confirm = false, okText = "确定" } = options;
  const shown = state.dialogQueue.then(() => new Promise((resolve) => {
    const mask = $("modalMask");
    const ok = $("modalOk");
    const cancel = $("modalCancel");
    setText("modalTitle", title);
    setText("modalMsg", message == null ? "" : String(message));
    ok.textContent = okText;
    cancel.hidden = !confirm;
    const close = (answer) => {
      ok.removeEventListener("click", onOk);
      cancel.removeEventListener("click", onCancel);
      mask.classList.remove("show");
      resolve(answer);
    };
    const onOk = () => close(true);
    const onCancel = () => close(false);
    ok.addEventListener("click", onOk);
    cancel.addEventListener("click", onCancel);
    mask.classList.add("show");
    ok.focus();
  }));
  state.dialogQueue = shown.then(() => undefined);
  return shown;
}

export function uiAlert(message, title) {
  return uiDialog(message, { title: title || "提示" });
}

export function uiConfirm(message, title) {
  return uiDialog(message, { title: title || "确认", confirm: true, okText: "确定" });
}
