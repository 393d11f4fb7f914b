// Paths as the page handles them: Windows "\" and "/" alike.
export function baseName(path) {
  const s = String(path == null ? "" : path).replace(/\\/g, "/");
  return s.slice(s.lastIndexOf("/") + 1);
}

export function guessOutName(pdfPath) {
  const name = baseName(pdfPath);
  if (name === "") return "";
  return name.replace(/\.pdf$/i, "") + ".mp4";
}

// Joins with the separator the folder already uses: "\" when it holds one, else "/".
export function joinPath(folder, name) {
  const dir = String(folder);
  const sep = dir.includes("\\") ? "\\" : "/";
  return dir.replace(/[\\/]+$/, "") + sep + name;
}

// The folder part of a path, or null when it has no "\" or "/".
export function folderOf(path) {
  const cut = Math.max(path.lastIndexOf("\\"), path.lastIndexOf("/"));
  return cut < 0 ? null : path.slice(0, cut);
}
