// Element lookups and the small text helpers every view uses.
export const $ = (id) => document.getElementById(id);

export function setText(id, text) {
  $(id).textContent = text;
}

// A path shown in full, also as the tooltip, since long paths are cut off on screen.
export function setPathValue(id, text) {
  const el = $(id);
  el.textContent = text;
  el.title = text;
}

// A byte count in MB with one decimal, as download progress is shown.
export function megabytes(bytes) {
  return (bytes / 1048576).toFixed(1);
}
