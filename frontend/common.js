// Text guards of the page: hide addresses and technical details before a text is shown.
// Stricter than the host's own masking: it also hides bare domains, hosts with a port and
// path-like texts, while file names such as plenko.json stay readable.

const ADDRESS_HIDDEN = "（地址已隐藏）";
const ENDPOINT_HIDDEN = "（接口已隐藏）";
const NETWORK_TROUBLE = "服务器连不上，请检查网络后重试";

const FILE_NAME_RE = /\b[A-Za-z0-9_-]+\.(?:exe|zip|7z|rar|json|txt|md|rs|js|css|html|toml|log|png|jpg)\b/gi;
const WEB_ADDRESS_RE = /https?:\/\/[^\s"'）)，,；;<]+/gi;
const HOST_PORT_RE = /\b[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+:\d{1,5}\b/g;
const DOMAIN_RE = /\b(?:[A-Za-z0-9-]+\.)+(?:cn|com|net|org|vip|cc|top|xyz|info|io)\b/gi;
// A "/" not glued to a word, ":" or another "/", then a name and more "/name" segments.
const PATH_LIKE_RE = /(^|[^A-Za-z0-9_:/])(\/[A-Za-z][A-Za-z0-9_-]*(?:\/[A-Za-z0-9_-]+)*)/g;
const SET_ASIDE_RE = /\u0000K(\d+)\u0000/g;

const TECHNICAL_MARKS = [
  "http://", "https://", "://", "连接失败", "请求版本信息失败", "读取版本信息失败", "下载失败",
  "下载内容读取失败", "error sending", "timed out", "os error", "index.json",
];

export function maskAddresses(text) {
  let s = text == null ? "" : String(text);
  const kept = [];
  s = s.replace(FILE_NAME_RE, (name) => {
    kept.push(name);
    return "\u0000K" + (kept.length - 1) + "\u0000";
  });
  s = s.replace(WEB_ADDRESS_RE, ADDRESS_HIDDEN);
  s = s.replace(HOST_PORT_RE, ADDRESS_HIDDEN);
  s = s.replace(DOMAIN_RE, ADDRESS_HIDDEN);
  s = s.replace(PATH_LIKE_RE, (_, before) => before + ENDPOINT_HIDDEN);
  return s.replace(SET_ASIDE_RE, (whole, n) => (n < kept.length ? kept[n] : whole));
}

export function looksTechnicalStatus(text) {
  const s = (text == null ? "" : String(text)).toLowerCase();
  return TECHNICAL_MARKS.some((m) => s.includes(m));
}

export function scrubStatus(text, collapse) {
  if (text == null || text === "") return "";
  if (collapse && looksTechnicalStatus(text)) return NETWORK_TROUBLE;
  return maskAddresses(text);
}

// A text made safe to stand inside markup or an attribute value.
export function escapeHtml(text) {
  return String(text)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}
