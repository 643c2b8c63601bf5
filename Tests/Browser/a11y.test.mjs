// Tries the view layer's pages as a keyboard and screen-reader user would. axe-core checks every fixture page
// (the view host's scenes, the design exhibits and the layout pages) in light and dark, with the sheet or alert
// open and closed, and fails on any serious or critical violation; keyboard tables in Chromium cover the Tab
// order, Enter, Space and the arrows on each control kind, Escape on a sheet, and focus moving into a sheet or
// alert and back to the control that opened it; and Chromium's accessibility tree is read for the names, roles
// and states of each control kind. Writes screenshots. Exits 77 (skipped) only when Chromium cannot start. The
// application's own scenes are walked the same way by a11y-scenes.test.mjs.
//
//     node a11y.test.mjs <UiWebFixture> <DesignFixture> <UiLayoutPages> <assets folder> <output folder>
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import assert from "node:assert/strict";
import { fixturePages } from "./harness.mjs";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const { scenePage, designBase, visitDesignAndLayoutPages, browser, output, check, finish } = await fixturePages("a11y");

const problems = [];
async function open(url, { width = 480, height = 900 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  page.on("pageerror", (error) => problems.push(`${url}: ${error.message}`));
  await page.goto(url, { waitUntil: "load" });
  if (url.startsWith("http")) await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  await page.evaluate(() => document.fonts.ready);
  return page;
}

// Waits for the host's next markup to be applied after `action`.
async function updated(page, action) {
  const applied = page.evaluate(() => new Promise((resolve) => document.addEventListener("scene-updated", resolve, { once: true })));
  await action();
  await applied;
}

// The serious and critical violations axe-core finds on the page as it is now, one line each.
async function violations(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => axe.run(document, { resultTypes: ["violations"] }));
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}) at ${n.target.join(" ")}: ${n.failureSummary.replaceAll("\n", " ")}`));
}

// The node of Chromium's accessibility tree that matches `wanted` (role and name), or null.
function findNode(node, wanted) {
  if (!node) return null;
  if (Object.entries(wanted).every(([key, value]) => node[key] === value)) return node;
  for (const child of node.children ?? []) {
    const found = findNode(child, wanted);
    if (found) return found;
  }
  return null;
}
const allNodes = (node, out = []) => {
  if (node) {
    out.push(node);
    for (const child of node.children ?? []) allNodes(child, out);
  }
  return out;
};
// The focused control as "role name": its role, else its tag or input type, and its label, else its text.
const focused = (page) =>
  page.evaluate(() => {
    const e = document.activeElement;
    if (!e || e === document.body) return "nothing";
    const role = e.getAttribute("role") || (e.tagName === "INPUT" ? e.type : e.tagName.toLowerCase());
    return `${role} ${e.getAttribute("aria-label") || e.innerText?.trim() || e.closest("label")?.innerText.trim() || ""}`;
  });
const dialogHolds = (page) => page.evaluate(() => Boolean(document.activeElement?.closest(".presentation")));

try {
  await check("axe-core finds nothing serious or critical on any fixture page, in light and dark, with the sheet open and closed", async () => {
    const found = [];
    const record = async (what, page) => {
      for (const line of await violations(page)) found.push(`${what}: ${line}`);
    };
    for (const scheme of ["", "-dark"]) {
      const scene = await open(scenePage(`fixture${scheme}/`));
      await record(`fixture${scheme}`, scene);
      await updated(scene, () => scene.click("[data-testid=details]"));
      await scene.waitForSelector(".presentation.sheet");
      await record(`fixture${scheme} with the sheet open`, scene);
      await scene.screenshot({ path: join(output, `a11y-sheet${scheme || "-light"}.png`) });
      // The host keeps the sheet open for the next page of this scene unless it is closed.
      await updated(scene, () => scene.keyboard.press("Escape"));
      await scene.close();

      const keys = await open(scenePage(`keys${scheme}/`));
      await record(`keys${scheme}`, keys);
      await keys.screenshot({ path: join(output, `a11y-keys${scheme || "-light"}.png`), fullPage: true });
      await updated(keys, () => keys.click("xpath/.//button[normalize-space(.)='Delete…']"));
      await keys.waitForSelector(".presentation.alert");
      await record(`keys${scheme} with the alert open`, keys);
      await keys.screenshot({ path: join(output, `a11y-alert${scheme || "-light"}.png`) });
      await updated(keys, () => keys.keyboard.press("Escape"));
      await keys.close();
    }
    await visitDesignAndLayoutPages(open, record);
    assert.deepEqual(found, []);
  });

  await check("Tab reaches every control once, in the order they are shown", async () => {
    const page = await open(scenePage("keys/"));
    const order = [];
    for (let i = 0; i < 24; i += 1) {
      await page.keyboard.press("Tab");
      const now = await focused(page);
      // A time field's hours and minutes are stops of one control.
      if (now !== order[order.length - 1]) order.push(now);
      if (now.endsWith("Cancel")) break;
    }
    await page.close();
    assert.deepEqual(order, [
      "text Name", "button Skip", "a Help", "switch Sound", "summary More", "select Length", "radio None", "radio 25/5",
      "button −", "button +", "time Starts", "checkbox Remind me", "option Reading", "button Tap me", "button Delete…",
      "button Continue", "button Cancel",
    ]);
  });

  await check("Enter, Space and the arrows act on each control kind as it expects", async () => {
    const page = await open(scenePage("keys/"));
    const state = async () => {
      const text = await page.$eval("#scene", (scene) => scene.innerText);
      return { log: text.match(/Log:(.*)/)[1], held: text.match(/Held: (.*)/)[1] };
    };
    const focusOn = (selector) => async () => (await page.waitForSelector(selector)).focus();
    const cases = [
      { name: "an arrow chooses the menu picker's next option", focus: focusOn("select"), key: "ArrowDown", held: /length 10,/ },
      { name: "Space chooses a segment", focus: focusOn("[role=radio][data-tag='25']"), key: "Space", held: /breaks 25,/ },
      { name: "Enter chooses a segment", focus: focusOn("[role=radio][data-tag=none]"), key: "Enter", held: /breaks none,/ },
      { name: "Space steps a stepper", focus: focusOn("[data-step='1']"), key: "Space", held: /minutes 4,/ },
      { name: "Enter steps it again", focus: focusOn("[data-step='1']"), key: "Enter", held: /minutes 5,/ },
      { name: "an arrow sets a time field", focus: focusOn("input[type=time]"), key: "ArrowUp", held: /starts 600,/ },
      { name: "Space ticks a checkbox", focus: focusOn("input[type=checkbox]:not([role])"), key: "Space", held: /remind on,/ },
      { name: "Enter on a checkbox is not the default action", focus: focusOn("input[type=checkbox]:not([role])"), key: "Enter",
        held: /remind on,/, logged: "" },
      { name: "an arrow chooses the next row", focus: focusOn("[role=option][data-tag=reading]"), key: "ArrowDown", held: /list social$/,
        focused: "option Social" },
      { name: "End chooses the last row", focus: async () => {}, key: "End", held: /list news$/, focused: "option News" },
      { name: "Home the first", focus: async () => {}, key: "Home", held: /list reading$/, focused: "option Reading" },
      { name: "Space chooses the focused row", focus: async () => (await page.$("[role=option][data-tag=social]")).focus(), key: "Space",
        held: /list social$/ },
      { name: "Enter presses a view pressed like a button", focus: focusOn("[data-tap][tabindex]"), key: "Enter", logged: "tapped;" },
      { name: "so does Space", focus: focusOn("[data-tap][tabindex]"), key: "Space", logged: "tapped;" },
    ];
    for (const c of cases) {
      const before = await state();
      await c.focus();
      await page.keyboard.press(c.key);
      if (c.held) await page.waitForFunction((pattern) => new RegExp(pattern).test(document.querySelector("#scene").innerText.match(/Held: (.*)/)[1]),
                                               { timeout: 5000 }, c.held.source);
      if (c.logged !== undefined) {
        await page.waitForFunction((count) => document.querySelector("#scene").innerText.match(/Log:(.*)/)[1].length >= count,
                                   { timeout: 5000 }, before.log.length + c.logged.length);
        assert.equal((await state()).log.slice(before.log.length), c.logged, c.name);
      }
      if (c.focused) assert.equal(await focused(page), c.focused, c.name);
    }
    await page.close();
  });

  await check("a sheet takes focus and gives it back; what lies under it cannot be reached; Escape closes it", async () => {
    const page = await open(scenePage("fixture/"));
    await (await page.$("[data-testid=details]")).focus();
    await updated(page, () => page.keyboard.press("Enter"));
    await page.waitForSelector(".presentation.sheet");
    assert.equal(await focused(page), "button Done", "the sheet's default control has focus");
    assert.equal(await page.$eval("#scene > :first-child", (tree) => tree.inert), true);
    for (let i = 0; i < 4; i += 1) {
      await page.keyboard.press("Tab");
      assert.ok(await page.evaluate(() => document.activeElement === document.body || Boolean(document.activeElement?.closest(".presentation"))),
                "Tab never leaves the sheet for the scene under it");
    }
    await updated(page, () => page.keyboard.press("Escape"));
    assert.equal(await page.$(".presentation.sheet"), null);
    assert.equal(await focused(page), "button Details", "focus is back on the control that opened the sheet");
    assert.equal(await page.$eval("#scene > :first-child", (tree) => tree.inert), false);

    // Opened by a click and closed by its own button, the same.
    await updated(page, () => page.click("[data-testid=details]"));
    await page.waitForSelector(".presentation.sheet");
    await updated(page, () => page.keyboard.press("Enter"));
    assert.equal(await page.$(".presentation.sheet"), null);
    assert.equal(await focused(page), "button Details");
    await page.close();
  });

  await check("an alert takes focus on its cancel button, Escape answers it with its cancel button, and focus goes back", async () => {
    const page = await open(scenePage("keys/"));
    const opener = await page.waitForSelector("xpath/.//button[normalize-space(.)='Delete…']");
    await opener.focus();
    await updated(page, () => page.keyboard.press("Space"));
    await page.waitForSelector(".presentation.alert");
    assert.ok(await dialogHolds(page), "focus is in the alert");
    assert.equal(await focused(page), "button Keep", "with no default, focus rests on cancel, not on Delete");
    await updated(page, () => page.keyboard.press("Escape"));
    assert.equal(await page.$(".presentation.alert"), null);
    assert.match(await page.$eval("#scene", (scene) => scene.innerText), /Log:keep;/);
    assert.equal(await focused(page), "button Delete…");
    await page.close();
  });

  await check("the accessibility tree names each control kind with its role and state", async () => {
    // The dark page's controls hold their first values: the keyboard tables changed the light one's.
    const keys = await open(scenePage("keys-dark/"));
    const tree = await keys.accessibility.snapshot({ interestingOnly: false });
    const expected = [
      { role: "textbox", name: "Name" },
      { role: "button", name: "Skip" },
      { role: "link", name: "Help" },
      { role: "switch", name: "Sound", checked: false },
      { role: "heading", name: "Every other control", level: 2 },
      { role: "combobox", name: "Length", value: "5 minutes" },
      { role: "radiogroup", name: "Breaks" },
      { role: "radio", name: "None", checked: true },
      { role: "radio", name: "25/5", checked: false },
      { role: "group", name: "Minutes" },
      { role: "checkbox", name: "Remind me", checked: false },
      { role: "listbox", name: "Lists" },
      { role: "option", name: "Reading", selected: true },
      { role: "option", name: "Social" },
      { role: "button", name: "Tap me" },
    ];
    const missing = expected.filter((wanted) => !findNode(tree, wanted));
    await keys.close();
    assert.deepEqual(missing, []);

    const scene = await open(scenePage("fixture/"));
    const closed = await scene.accessibility.snapshot({ interestingOnly: false });
    const selects = allNodes(closed).filter((n) => n.role === "button" && n.name.startsWith("Select "));
    assert.equal(new Set(selects.map((n) => n.name)).size, 24, "each row's button says which list it selects");
    assert.ok(findNode(closed, { role: "switch", name: "Running" }));
    assert.ok(findNode(closed, { role: "textbox", name: "Note" }));
    await updated(scene, () => scene.click("[data-testid=details]"));
    await scene.waitForSelector(".presentation.sheet");
    const opened = await scene.accessibility.snapshot({ interestingOnly: false });
    assert.ok(findNode(opened, { role: "dialog", name: "Details", modal: true }), "the sheet is a named modal dialog");
    assert.equal(findNode(opened, { role: "button", name: "Select List 1" }), null, "the scene under the sheet is out of reach");
    await scene.close();

    const exhibits = await open(`${designBase}light/`, { width: 720 });
    const drawn = await exhibits.accessibility.snapshot({ interestingOnly: false });
    await exhibits.close();
    assert.ok(findNode(drawn, { role: "StaticText", name: "Page 1 of 4" }), "the page dots are one text");
    assert.ok(findNode(drawn, { role: "image", name: "The login switch" }), "a tour drawing is a named picture");
    assert.ok(findNode(drawn, { role: "StaticText", name: "An update is ready, Version 1.1 installs when you quit." }),
              "the banner's title and detail are read as one");
    assert.ok(findNode(drawn, { role: "button", name: "Update" }), "its button stays its own");
  });

  await check("nothing is logged as an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
