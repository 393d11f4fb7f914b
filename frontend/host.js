// The host's commands and events, through the bridge that bridge.js publishes.
export const invoke = (cmd, args) => window.plenkoBridge.invoke(cmd, args);
export const listen = (event, handler) => window.plenkoBridge.listen(event, handler);

// Host failures reach the page as plain texts; anything else is turned into one.
export function errText(e) {
  if (typeof e === "string") return e;
  if (e && typeof e.message === "string") return e.message;
  return String(e);
}
