// Shows the Schedules pane in headless Chromium in each of its states (ScheduleViewsFixture.cpp), in light and
// in dark, at the app window's size, writes a screenshot of each and of the editor sheet and delete dialog
// opened by real presses, and checks what the eye would catch: the state view centred over the footer, the
// rows' parts side by side without overlapping, the sheet 500 points wide with its form scrolling and its
// buttons in the window, the days in one row Monday first, and presses that reach the model and come back as
// a changed list. Exits 77 (skipped) only when Chromium cannot start.
//
//     node schedule-views.test.mjs <ScheduleViewsFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture } from "./harness.mjs";
import { sceneText, symbolsPainted } from "./pages.mjs";

const { base, browser, output, work, check, finish } = await servedFixture("schedules");
const window = { width: 860, height: 560 };

const problems = [];
const schemes = ["light", "dark"];
const states = ["not-installed", "loading", "unreachable", "unreadable", "empty", "list", "list-failing", "crowded"];

// Opens a scene in a page of the app window's size and waits until it is connected and its fonts are in.
async function open(scene, scheme) {
  const page = await browser.newPage();
  await page.setViewport({ ...window, deviceScaleFactor: 1 });
  page.on("pageerror", (error) => problems.push(`${scene} ${scheme}: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`${scene} ${scheme}: ${message.text()}`);
  });
  await page.goto(`${base}${scene}${scheme === "dark" ? "-dark" : ""}/`, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  await page.evaluate(async () => {
    await document.fonts.ready;
  });
  return page;
}

// Screenshots wait for the symbols' pictures.
async function shot(page, name) {
  await symbolsPainted(page);
  await page.screenshot({ path: join(output, `${name}.png`) });
}
// The page's element for a control of that accessible name, or text that reads exactly so.
const labelled = (page, name) => page.waitForSelector(`[aria-label="${name}"]`, { timeout: 5000 });
// The innermost element whose own text reads exactly `words`, inside `within` (a selector) when given.
async function textual(page, words, within = "#scene, [role=dialog]") {
  const handle = await page.waitForFunction(
    (w, scope) => {
      for (const root of document.querySelectorAll(scope))
        for (const e of root.querySelectorAll("*"))
          if ([...e.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() === w)) return e;
      return null;
    },
    { timeout: 5000 },
    words,
    within,
  );
  return handle.asElement();
}
// Runs `action` and waits until the page shows `words` (or no longer shows them, with `gone`).
async function until(page, action, words, gone = false) {
  await action();
  await page.waitForFunction(
    (w, g) => document.querySelector("#scene").innerText.includes(w) !== g,
    { timeout: 5000 },
    words,
    gone,
  );
}

const overlaps = (a, b) => a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5;
// The boxes of the visible children of every element `selector` finds, in order, per element.
const childBoxes = (page, selector) =>
  page.$$eval(selector, (all) =>
    all.map((e) =>
      [...e.children]
        .map((c) => c.getBoundingClientRect())
        .filter((r) => r.width > 0 && r.height > 0)
        .map((r) => ({ left: r.left, right: r.right, top: r.top, bottom: r.bottom })),
    ),
  );
function assertApart(groups, what) {
  for (const boxes of groups)
    for (let i = 0; i < boxes.length; i += 1)
      for (let j = i + 1; j < boxes.length; j += 1)
        assert.ok(!overlaps(boxes[i], boxes[j]), `${what}: part ${i} ${JSON.stringify(boxes[i])} overlaps part ${j} ${JSON.stringify(boxes[j])}`);
}

const pages = {};
// The pages that later checks press in stay open; the host takes a bounded number of connections at once.
const kept = new Set();
const headings = {
  "not-installed": "Not set up yet",
  loading: "No schedules",
  unreachable: "Your schedules couldn't be read",
  unreadable: "Your schedules couldn't be read",
  empty: "No schedules",
};
const plusEnabled = { "not-installed": false, loading: false, unreachable: false, unreadable: true, empty: true, list: true,
  "list-failing": true, crowded: false };

// What the eye checks on each state's page.
async function inspect(page, state, scheme) {
  const footer = await (await page.$('[data-testid="schedules-footer"]')).boundingBox();
  assert.ok(footer.y + footer.height <= window.height + 0.5 || state === "crowded", `${state}: the footer is in the window`);
  assertApart(await childBoxes(page, '[data-testid="schedules-footer"] .hstack'), `${state} ${scheme} footer`);
  assert.equal(await page.$eval('[aria-label="New schedule"]', (e) => !e.matches(":disabled, [aria-disabled=true]")),
    plusEnabled[state], `${state}: the plus button`);
  if (headings[state]) {
    const box = await (await textual(page, headings[state])).boundingBox();
    const middle = footer.y / 2;
    assert.ok(Math.abs(box.y + box.height / 2 - middle) < 60, `${state}: "${headings[state]}" at ${box.y}, the middle is ${middle}`);
    return;
  }
  assertApart(await childBoxes(page, '[data-testid="schedule-row"] .hstack[style*="gap:10px"]'), `${state} ${scheme} row`);
  assertApart(await childBoxes(page, '[data-testid="schedule-row"] .vstack[style*="gap:2px"]'), `${state} ${scheme} lines`);
  const rows = await page.$$('[data-testid="schedule-row"]');
  const last = await rows[rows.length - 1].boundingBox();
  assert.ok(last.y + last.height <= footer.y + 0.5, `${state}: the last row sits above the footer`);
  if (state === "crowded") assert.equal(rows.length, 32);
}

try {
  for (const scheme of schemes) {
    await check(`every state of the pane is drawn in ${scheme}, written, and laid out as the eye expects`, async () => {
      for (const state of states) {
        const page = await open(state, scheme);
        // Each page settles on its first answer; the loading one never gets it.
        if (state !== "loading") await page.waitForFunction(() => !document.querySelector("progress"), { timeout: 5000 });
        await shot(page, `${scheme}-${state}`);
        await inspect(page, state, scheme);
        const text = await sceneText(page);
        if (state === "unreadable") assert.match(text, /moved to schedules\.json\.broken/);
        if (state === "unreachable") assert.match(text, /didn't answer within 10 seconds/);
        if (state === "loading") assert.ok(await page.$("progress"), "the first read shows its indicator");
        if (state === "loading")
          assert.equal(await (await textual(page, "Add a schedule")).evaluate((e) => e.closest("button").disabled), true);
        if (state === "list-failing") assert.match(text, /Mornings[\s\S]*Not connected to the background component\./);
        if (kept.has(`${state}-${scheme}`)) pages[`${state}-${scheme}`] = page;
        else await page.close();
      }
    });
  }

  for (const scheme of schemes) {
    await check(`the editor opens from the plus button in ${scheme}, 500 wide, Monday first, and keeps its buttons in view`, async () => {
      const page = await open("list", scheme);
      await until(page, async () => (await labelled(page, "New schedule")).click(), "Add schedule");
      const sheet = await page.$eval('[role="dialog"] .surface', (s) => {
        const r = s.getBoundingClientRect();
        return { width: r.width, sideways: s.scrollWidth > s.clientWidth };
      });
      assert.equal(Math.round(sheet.width), 500);
      assert.equal(sheet.sideways, false, "nothing runs past the sheet's sides");
      const days = await page.$$eval('[role="dialog"] [aria-label="On"] button', (all) => all.map((b) => b.innerText.trim()));
      assert.deepEqual(days, ["M", "T", "W", "T", "F", "S", "S"]);
      const tops = await page.$$eval('[role="dialog"] [aria-label="On"] button', (all) => new Set(all.map((b) => b.getBoundingClientRect().top)).size);
      assert.equal(tops, 1, "the days share one row");
      assertApart(await childBoxes(page, '[role="dialog"] [aria-label="On"]'), "days");
      const buttons = await (await page.$('[data-testid="schedule-editor-buttons"]')).boundingBox();
      assert.ok(buttons.y + buttons.height <= window.height, "the buttons are in the window");
      assert.match(await sceneText(page), /Give the schedule a name\./);
      await shot(page, `${scheme}-editor-new`);

      // Typing a name and ticking a list make the draft one the model can save.
      await page.click('[role="dialog"] input[type=text]');
      await page.keyboard.type("Deep work");
      await until(page, async () => (await textual(page, "Social", "[role=dialog]")).click(), "4 sites from Social");
      const save = await textual(page, "Add schedule");
      await page.waitForFunction((b) => !b.closest("button").disabled, { timeout: 5000 }, save);
      await shot(page, `${scheme}-editor-filled`);
      await until(page, () => page.keyboard.press("Escape"), "Add schedule", true);
      assert.doesNotMatch(await sceneText(page), /Deep work/, "Escape saves nothing");
      await page.close();
    });
  }

  await check("a long form scrolls inside the sheet and the buttons stay below it", async () => {
    const page = await open("crowded", "light");
    await until(page, async () => (await page.$('xpath/.//button[normalize-space(.)="Edit"]')).click(), "Save");
    const form = await page.$eval('[data-testid="schedule-form"]', (f) => {
      const scroll = f.querySelector(".scroll") ?? f;
      return { scrolls: scroll.scrollHeight > scroll.clientHeight + 1, bottom: f.getBoundingClientRect().bottom };
    });
    assert.ok(form.scrolls, "sixteen lists make the form scroll");
    const buttons = await (await page.$('[data-testid="schedule-editor-buttons"]')).boundingBox();
    assert.ok(form.bottom <= buttons.y + 0.5, "the buttons sit below the form");
    assert.ok(buttons.y + buttons.height <= window.height, "and in the window");
    await shot(page, "light-editor-crowded");
    await until(page, async () => (await textual(page, "Cancel")).click(), "Save", true);
    await page.close();
  });

  await check("editing a schedule whose list was deleted shows the notice; a real save changes the list", async () => {
    for (const scheme of schemes) {
      const page = (pages[`list-${scheme}`] = await open("list", scheme));
      await page.bringToFront();
      const edits = await page.$$('xpath/.//button[normalize-space(.)="Edit"]');
      await until(page, () => edits[2].click(), "was deleted \u2014 saving drops it from this schedule.");
      await shot(page, `${scheme}-editor-deleted-list`);
      await until(page, async () => (await textual(page, "Cancel")).click(), "saving drops it", true);
    }
    const page = pages["list-light"];
    await page.bringToFront();
    await until(page, async () => (await page.$$('xpath/.//button[normalize-space(.)="Edit"]'))[1].click(), "Save");
    const field = await page.$('[role="dialog"] input[type=text]');
    await field.click({ clickCount: 3 });
    await page.keyboard.type("Late evenings");
    await until(page, () => page.keyboard.press("Enter"), "Late evenings");
    await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 5000 });
  });

  await check("the switch and the delete confirmation reach the model", async () => {
    const page = pages["list-light"];
    await page.bringToFront();
    await until(page, () => page.click('[aria-label="Late evenings"]'), "Paused", true);
    const trash = await page.$$('[aria-label="Delete this schedule"]');
    await until(page, () => trash[0].click(), "Delete \u201CMornings\u201D?");
    await shot(page, "light-delete-dialog");
    await until(page, async () => (await textual(page, "Keep it")).click(), "Delete \u201CMornings\u201D?", true);
    await until(page, () => trash[0].click(), "Delete \u201CMornings\u201D?");
    await until(page, async () => (await textual(page, "Delete schedule")).click(), "Mornings", true);
    assert.match(await sceneText(page), /Late evenings[\s\S]*Weekend reading/);
  });

  await check("the card's answer takes it away", async () => {
    const page = pages["list-dark"];
    await page.bringToFront();
    await until(page, async () => (await textual(page, "Not now")).click(), "Allow notifications", true);
  });

  await check("nothing is logged as an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
