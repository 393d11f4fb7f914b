// The page's own masking and technical-text tests.
"use strict";

const { describe, test } = require("node:test");
const assert = require("node:assert/strict");
const vm = require("node:vm");
const { loadModules } = require("./modules");

const guards = loadModules(vm.createContext({}), "common.js").get("common.js");
const { maskAddresses, looksTechnicalStatus, scrubStatus } = guards;

const A = "（地址已隐藏）";
const P = "（接口已隐藏）";

describe("maskAddresses", () => {
  const cases = [
    ["absent", null, ""],
    ["undefined", undefined, ""],
    ["a number is taken as text", 42, "42"],
    ["settings file name kept", "已保存到 plenko.json", "已保存到 plenko.json"],
    ["program file with a version kept", "新版 plenko_1.6.2.exe 已下载", "新版 plenko_1.6.2.exe 已下载"],
    ["file names next to Chinese kept", "配置文件plenko.json与run.log已写入", "配置文件plenko.json与run.log已写入"],
    ["every listed extension kept", "a.exe b.zip c.7z d.rar e.txt f.md g.rs h.js i.css j.html k.toml l.png m.JPG",
      "a.exe b.zip c.7z d.rar e.txt f.md g.rs h.js i.css j.html k.toml l.png m.JPG"],
    ["address in a sentence ends at the blank", "请访问 https://x.example.com/a?b=1 获取", `请访问 ${A} 获取`],
    ["scheme in capitals", "见 HTTP://Example.org/x，然后", `见 ${A}，然后`],
    ["address ends at quotes", `link "http://a.b/c" and 'https://d.e/f'`, `link "${A}" and '${A}'`],
    ["address ends at brackets and semicolons", "（http://a.b/c）(https://d/e);http://f/g；x<http://h/i>",
      `（${A}）(${A});${A}；x<${A}`],
    ["a file inside an address goes with it", "下载 https://dl.example.com/plenko.exe 失败", `下载 ${A} 失败`],
    ["host with a port", "连接 update.zelkor.example:8080 被拒绝", `连接 ${A} 被拒绝`],
    ["numeric host with a port", "连接 10.0.0.1:8080 失败", `连接 ${A} 失败`],
    ["bare domains of the listed endings", "访问 www.zelkor.com 或 zelkor.CN 或 a.b.io", `访问 ${A} 或 ${A} 或 ${A}`],
    ["other endings stay", "版本 1.6.2 与 zelkor.example", "版本 1.6.2 与 zelkor.example"],
    ["path-like text after a blank", "接口 /api/v1/check 返回 404", `接口 ${P} 返回 404`],
    ["path-like text at the start", "/up/index 不可用", `${P} 不可用`],
    ["slash after a word is no path", "a/b 和 10/20 和 x:/y", "a/b 和 10/20 和 x:/y"],
    ["slash before a digit is no path", "进度 /2", "进度 /2"],
  ];
  for (const [name, input, want] of cases) {
    test(name, () => assert.equal(maskAddresses(input), want));
  }
});

describe("looksTechnicalStatus", () => {
  const cases = [
    ["HTTP://x", true],
    ["see ftp://host", true],
    ["下载失败", true],
    ["下载失败：超时", true],
    ["连接失败了", true],
    ["Connection Timed Out", true],
    ["OS Error 10060", true],
    ["Error Sending request", true],
    ["读取 INDEX.JSON 出错", true],
    ["请求版本信息失败", true],
    ["已是最新版本", false],
    ["下载完成", false],
    ["", false],
    [null, false],
  ];
  for (const [input, want] of cases) {
    test(`${JSON.stringify(input)} → ${want}`, () => assert.equal(looksTechnicalStatus(input), want));
  }
});

describe("scrubStatus", () => {
  const NET = "服务器连不上，请检查网络后重试";
  const cases = [
    ["absent", null, true, ""],
    ["empty", "", true, ""],
    ["technical text collapses", "下载失败：timed out", true, NET],
    ["technical text without the flag is only masked", "下载失败：见 https://a.b/c", false, `下载失败：见 ${A}`],
    ["plain text is masked, not collapsed", "服务器在 www.zelkor.com 维护", true, `服务器在 ${A} 维护`],
    ["plain text passes", "已是最新版本", true, "已是最新版本"],
  ];
  for (const [name, input, collapse, want] of cases) {
    test(name, () => assert.equal(scrubStatus(input, collapse), want));
  }
});
