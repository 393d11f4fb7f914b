// Runs the page's ES modules in a realm that loads no modules itself (a jsdom window, a bare vm
// context). Each file becomes a function of its imports that answers its exports; the files run
// once each, dependencies first, as the browser runs them. Only the module forms the page uses
// are understood: any other import or export fails loudly instead of running differently.
"use strict";

const fs = require("node:fs");
const path = require("node:path");
const vm = require("node:vm");

const FRONTEND = path.join(__dirname, "..", "..", "frontend");
const IMPORT_RE = /^import\s*\{([^}]*)\}\s*from\s*"\.\/([\w.-]+\.js)";[ \t]*$/gm;
// Exported functions, constants and classes; an exported `let` would need a live binding.
const EXPORT_RE = /^export\s+(?=(?:async\s+)?(?:function\*?|const|class)\s+([A-Za-z_$][\w$]*))/gm;
const UNKNOWN_RE = /^[ \t]*(?:import|export)\b.*$/m;

// The file as the source of a function of its imports, its imports and its exports.
function compile(name, source) {
  const imports = [];
  let body = source.replace(IMPORT_RE, (whole, list, from) => {
    const names = list.split(",").map((n) => n.trim()).filter((n) => n !== "");
    imports.push({ from, names: names.map((n) => n.split(/\s+as\s+/)[0]) });
    const bindings = names.map((n) => n.replace(/\s+as\s+/, ": "));
    // The line count stays, so a stack trace points at the file's own lines.
    const lines = whole.split("\n").length - 1;
    return `const { ${bindings.join(", ")} } = __imports[${JSON.stringify(from)}];` + "\n".repeat(lines);
  });
  const exported = [];
  body = body.replace(EXPORT_RE, (whole, binding) => {
    exported.push(binding);
    return "";
  });
  const unknown = body.match(UNKNOWN_RE);
  if (unknown) throw new Error(`${name}: a module form the test loader does not know: ${unknown[0].trim()}`);
  const code = `(function (__imports) { "use strict"; ${body}\nreturn { ${exported.join(", ")} };\n})`;
  return { code, imports };
}

// Loads each entry, in order, and everything it imports into `context`, each file once; answers
// each file's exports by name.
function loadModules(context, ...entries) {
  const loaded = new Map();
  const loading = new Set();
  const load = (name) => {
    if (loaded.has(name)) return loaded.get(name);
    if (loading.has(name)) throw new Error(`${name}: an import cycle, which the test loader does not run`);
    loading.add(name);
    const file = path.join(FRONTEND, name);
    const { code, imports } = compile(name, fs.readFileSync(file, "utf8"));
    const given = {};
    for (const { from, names } of imports) {
      const exports = load(from);
      for (const n of names) {
        if (!(n in exports)) throw new Error(`${name}: ${from} exports no ${n}`);
      }
      given[from] = exports;
    }
    const exports = new vm.Script(code, { filename: file }).runInContext(context)(given);
    loading.delete(name);
    loaded.set(name, exports);
    return exports;
  };
  for (const entry of entries) load(entry);
  return loaded;
}

module.exports = { loadModules };
