// The form's own behaviour: navigation, mode rows, end picture and music boxes, frame-rate hint.
"use strict";

const { test } = require("node:test");
const assert = require("node:assert/strict");
const { withPage } = require("./harness");

const activeViews = (page) => [...page.w.document.querySelectorAll(".view.active")].map((v) => v.id);
const activeNav = (page) => [...page.w.document.querySelectorAll(".nav-item.active")].map((b) => b.dataset.view);

test("a click on a navigation button or its icon shows only that view", () => withPage((page) => {
  assert.deepEqual(activeViews(page), ["view-convert"]);
  const icon = page.w.document.querySelector('.nav-item[data-view="batch"] .nav-icon');
  icon.click();
  assert.deepEqual(activeViews(page), ["view-batch"]);
  assert.deepEqual(activeNav(page), ["batch"]);
  page.w.document.querySelector('.nav-item[data-view="log"]').click();
  assert.deepEqual(activeViews(page), ["view-log"]);
  assert.deepEqual(activeNav(page), ["log"]);
}));

test("the mode decides which rows show and whether transitions can be set", () => withPage((page) => {
  const state = () => ({
    stay: !page.$("rowStay").hidden,
    speed: !page.$("rowSpeed").hidden,
    transition: !page.$("transition").disabled && !page.$("transitionSec").disabled,
    opacity: page.$("rowTransition").style.opacity,
  });
  // Scroll is checked at load, and the start sequence applied it.
  assert.deepEqual(state(), { stay: false, speed: true, transition: false, opacity: "0.45" });
  page.$("modeFlip").click();
  assert.deepEqual(state(), { stay: true, speed: false, transition: true, opacity: "1" });
  page.$("modeScroll").click();
  assert.deepEqual(state(), { stay: false, speed: true, transition: false, opacity: "0.45" });
}));

test("the end picture and music boxes enable their fields, not the pickers", () => withPage((page) => {
  assert.equal(page.$("endPath").disabled, true);
  page.check("endEnabled", true);
  assert.equal(page.$("endPath").disabled, false);
  page.check("endEnabled", false);
  assert.equal(page.$("endPath").disabled, true);
  assert.equal(page.$("btnPickEndImg").disabled, false);
  assert.equal(page.$("btnPickEndDir").disabled, false);
  assert.equal(page.$("musicDir").disabled, false);
  page.check("musicEnabled", false);
  assert.equal(page.$("musicDir").disabled, true);
  assert.equal(page.$("btnPickMusic").disabled, false);
}));

test("the frame-rate hint follows the default FPS, 30 when it holds none", () => withPage((page) => {
  const hint = (fps) => `输出帧率：${fps} FPS（在「参数设置」中统一调整，两种模式均生效）`;
  assert.equal(page.text("fpsHint"), hint(30));
  for (const [typed, shown] of [["24", 24], ["", 30], ["0", 30], ["abc", 30], ["60", 60]]) {
    page.set("defFps", typed);
    assert.equal(page.text("fpsHint"), hint(shown), `defFps ${JSON.stringify(typed)}`);
  }
}));
