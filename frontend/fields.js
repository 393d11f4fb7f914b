// The form's fields, described once: the settings object, the job request and applying stored
// settings are all derived from this table.
import { $ } from "./dom.js";

// A field's number: the leading decimal (or integer) of its text; the fallback stands for an
// empty field, one holding no number, and 0. Negative numbers stay as they are.
function decimalOf(id, fallback) {
  const n = parseFloat($(id).value);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

function integerOf(id, fallback) {
  const n = parseInt($(id).value, 10);
  return Number.isFinite(n) && n !== 0 ? n : fallback;
}

export const modeRadios = () => document.querySelectorAll('input[name="mode"]');
export const checkedRadio = () => document.querySelector('input[name="mode"]:checked');

// The checked mode's value, or null when no radio is checked.
export function checkedMode() {
  const radio = checkedRadio();
  return radio ? radio.value : null;
}

// One row a field:
//   id          the element; "mode" is the radio group's name
//   setting     its key in the settings object
//   request     its key in the job request; null: the request has none
//   kind        how it is read and written (KINDS below)
//   def         a number's value when its field holds none (or 0), the mode when no radio is
//               checked, the choice an empty stored value selects, a box's state when stored
//               settings do not say
//   requestDef  the request's own fallback, where it differs on purpose
//   restore     what applying settings without the key puts in the field, which otherwise
//               keeps its value
const FIELDS = [
  { id: "pdfPath",       setting: "pdfPath",       request: "pdfPath",           kind: "text" },
  { id: "outPath",       setting: "outputPath",    request: "outputPath",        kind: "text" },
  { id: "mode",          setting: "mode",          request: "mode",              kind: "mode",    def: "scroll" },
  { id: "staySeconds",   setting: "staySeconds",   request: "staySeconds",       kind: "decimal", def: 4 },
  { id: "speed",         setting: "speed",         request: "speed",             kind: "integer", def: 80 },
  // The stored count falls back to the field's first value; a request without one makes one page.
  { id: "pageCount",     setting: "pageCount",     request: "pageCount",         kind: "integer", def: 10, requestDef: 1 },
  { id: "dpi",           setting: "dpi",           request: "dpi",               kind: "integer", def: 200 },
  { id: "defFps",        setting: "defFps",        request: "fps",               kind: "integer", def: 30 },
  { id: "transition",    setting: "transition",    request: "transition",        kind: "choice",  def: "fade" },
  { id: "transitionSec", setting: "transitionSec", request: "transitionSeconds", kind: "decimal", def: 0, restore: "0.3" },
  { id: "endEnabled",    setting: "endEnabled",    request: "endEnabled",        kind: "check",   def: false },
  { id: "endPath",       setting: "endImagePath",  request: "endImagePath",      kind: "text" },
  { id: "endStay",       setting: "endStay",       request: "endStaySeconds",    kind: "decimal", def: 3 },
  { id: "musicEnabled",  setting: "musicEnabled",  request: null,                kind: "check",   def: true },
  { id: "musicDir",      setting: "musicDir",      request: "musicDir",          kind: "text" },
  { id: "batchDir",      setting: "batchDir",      request: null,                kind: "text" },
  { id: "batchOut",      setting: "batchOut",      request: null,                kind: "text" },
  { id: "defDpi",        setting: "defDpi",        request: null,                kind: "integer", def: 200 },
  { id: "defStay",       setting: "defStay",       request: null,                kind: "decimal", def: 4 },
  { id: "defSpeed",      setting: "defSpeed",      request: null,                kind: "integer", def: 80 },
  { id: "defEndStay",    setting: "defEndStay",    request: null,                kind: "decimal", def: 3 },
];

// A stored number or text goes in as text; a missing one leaves the field (or restores it).
function putValue(f, v) {
  if (v != null) $(f.id).value = String(v);
  else if (f.restore !== undefined) $(f.id).value = f.restore;
}

// read(field, fallback) gives the settings' value; request(field, fallback), where a kind has
// it, the request's; write(field, stored value) applies a stored value.
const KINDS = {
  // Paths as typed; the request takes them without surrounding blanks.
  text: {
    read: (f) => $(f.id).value,
    request: (f) => $(f.id).value.trim(),
    write: putValue,
  },
  integer: { read: (f, fallback) => integerOf(f.id, fallback), write: putValue },
  decimal: { read: (f, fallback) => decimalOf(f.id, fallback), write: putValue },
  choice: {
    read: (f) => $(f.id).value,
    write: (f, v) => {
      $(f.id).value = v == null || v === "" ? f.def : String(v);
    },
  },
  // A box checked by default is unchecked only by false; one unchecked by default is checked
  // by any true value.
  check: {
    read: (f) => $(f.id).checked,
    write: (f, v) => {
      $(f.id).checked = f.def ? v !== false : Boolean(v);
    },
  },
  // A stored mode checks its radio; an unknown one changes nothing.
  mode: {
    read: (f, fallback) => checkedMode() ?? fallback,
    write: (f, v) => {
      if (v == null || v === "") return;
      for (const radio of modeRadios()) {
        if (radio.value === String(v)) radio.checked = true;
      }
    },
  },
};

const byId = new Map(FIELDS.map((f) => [f.id, f]));

// One field's value as the settings object holds it.
export function fieldValue(id) {
  const f = byId.get(id);
  return KINDS[f.kind].read(f, f.def);
}

export function collectSettings() {
  const settings = {};
  for (const f of FIELDS) settings[f.setting] = fieldValue(f.id);
  return settings;
}

// The job request, read from the form now; the output path is the form's, a batch puts its own.
export function buildParams() {
  const params = {};
  for (const f of FIELDS) {
    if (f.request === null) continue;
    const kind = KINDS[f.kind];
    params[f.request] = (kind.request ?? kind.read)(f, f.requestDef ?? f.def);
  }
  // Music turned off sends no folder.
  if (!fieldValue("musicEnabled")) params.musicDir = "";
  return params;
}

// Puts a stored settings object's values into the fields; the form's behaviour is not run here.
export function writeSettings(s) {
  for (const f of FIELDS) KINDS[f.kind].write(f, s[f.setting]);
}
