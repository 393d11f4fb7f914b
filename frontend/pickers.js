// The host's file and folder pickers, filling the page's fields.
import { $ } from "./dom.js";
import { invoke } from "./host.js";

// Runs a picker; a chosen path goes into the field, a cancel or a failure changes nothing.
export async function pickInto(fieldId, cmd, args, then) {
  let path;
  try {
    path = await invoke(cmd, args);
  } catch {
    return;
  }
  if (typeof path !== "string" || path === "") return;
  $(fieldId).value = path;
  if (then) await then();
}
