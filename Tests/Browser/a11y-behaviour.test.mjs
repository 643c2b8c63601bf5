// The real scenes as a screen-reader and keyboard user meets them, read from Chromium's accessibility tree: the
// popover's states (PopoverFixture.cpp) and the whole app window over the application's models against the
// daemon's test form (AppWindowFixture.cpp). A keyboard-only walk, with no mouse event at all, creates a list, adds
// a site, starts a block through its question, adds a schedule and opens Coverage and General; on the way the
// start question is announced and takes focus on its safe choice, focus never falls to the page's body when a
// sheet or question closes, the countdown stays silent while it ticks, and the block's start is said once. Exits
// 77 (skipped) only when Chromium cannot start; the live window's checks are skipped when the fixture cannot start
// the daemon.
//
//     node a11y-behaviour.test.mjs <AppWindowFixture> <PopoverFixture> <assets folder> <output folder>
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { checks, launchChromium, openScene, startFixture } from "./harness.mjs";
import { liveUnavailable, waitForSceneText } from "./pages.mjs";

const [windowFixture, popoverFixture, assets, output] = process.argv.slice(2);
mkdirSync(output, { recursive: true });
const work = mkdtempSync(join(tmpdir(), "mirelund-a11y-behaviour-"));
const windowServed = await startFixture(windowFixture, [join(work, "window-address"), assets]);
const popover = await startFixture(popoverFixture, [join(work, "popover-address"), assets]);
const browser = await launchChromium(() => {
  windowServed.server.stdin.end();
  popover.server.stdin.end();
  rmSync(work, { recursive: true, force: true });
});
const { check, exitStatus } = checks();
const problems = [];

// Chromium's accessibility tree of the page, as nodes of role, name, description and properties.
async function accessibilityTree(page) {
  const session = await page.createCDPSession();
  const { nodes } = await session.send("Accessibility.getFullAXTree");
  await session.detach();
  return nodes.filter((n) => !n.ignored).map((n) => ({
    role: n.role?.value, name: n.name?.value ?? "", description: n.description?.value ?? "",
    properties: Object.fromEntries((n.properties ?? []).map((p) => [p.name, p.value?.value])),
  }));
}

// What has focus, as a person hears it: its tag, role, name and whether it is the page's body.
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  return { body: !e || e === document.body, tag: e?.tagName, role: e?.getAttribute("role") ?? "",
           name: e?.getAttribute("aria-label") || e?.getAttribute("placeholder") || e?.innerText?.trim() || "",
           id: e?.id ?? "", inQuestion: !!e?.closest("[role=alertdialog]") };
});

// Presses Tab (or Shift+Tab) until what has focus satisfies `wanted` (run in the page on the focused element);
// fails naming the stops it passed.
async function tabTo(page, wanted, { backwards = false, most = 60 } = {}) {
  const passed = [];
  for (let i = 0; i < most; i += 1) {
    if (backwards) await page.keyboard.down("Shift");
    await page.keyboard.press("Tab");
    if (backwards) await page.keyboard.up("Shift");
    if (await page.evaluate(wanted)) return;
    const now = await focused(page);
    passed.push(now.body ? "<body>" : `${now.tag}[${now.role}] ${now.name.slice(0, 30)}`);
  }
  assert.fail(`no stop matched ${wanted} after ${most} Tabs: ${passed.join(" | ")}`);
}
const focusedIs = (source) => new Function(`const e = document.activeElement; return !!e && (${source});`);
const named = (words) => focusedIs(`(e.getAttribute("aria-label") || e.innerText || "").trim().startsWith(${JSON.stringify(words)})`);

// Focus is on a control of the scene, never the page's body, once the page has settled after a change.
async function assertFocusKept(page, after) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  const now = await focused(page);
  assert.ok(!now.body, `focus fell to the body after ${after}`);
  return now;
}

// Chooses a section of the sidebar with the keyboard: to the listbox the section is in, then the arrows.
async function chooseSection(page, section) {
  const group = await page.evaluate((section) => [...document.querySelectorAll("[role=listbox]")]
    .find((box) => [...box.querySelectorAll("[role=option]")].some((o) => o.innerText.trim() === section))
    ?.getAttribute("aria-label"), section);
  await tabTo(page, focusedIs(`e.getAttribute("role") === "option" && e.closest("[role=listbox]").getAttribute("aria-label") === ${JSON.stringify(group)}`));
  for (let i = 0; i < 6; i += 1) {
    const here = await page.evaluate(() => document.activeElement.innerText.trim());
    if (here === section) break;
    const rows = await page.evaluate(() => [...document.activeElement.parentElement.children].map((o) => o.innerText.trim()));
    await page.keyboard.press(rows.indexOf(section) > rows.indexOf(here) ? "ArrowDown" : "ArrowUp");
  }
  await page.keyboard.press("Enter");
  await page.waitForFunction((section) => [...document.querySelectorAll("[role=option]")]
    .some((o) => o.innerText.trim() === section && o.getAttribute("aria-selected") === "true"), { timeout: 10000 }, section);
}

try {
  await check("the popover's running clock is a timer read when reached, chosen chips are pressed toggles, nothing is live but the status region", async () => {
    const page = await openScene(browser, popover.line, "light", problems, { width: 420, height: 900 });
    await page.waitForFunction(() => document.body.innerText.includes("Background component running"), { timeout: 10000 });
    const found = await page.evaluate(() => ({
      live: [...document.querySelectorAll("[aria-live]")].map((e) => e.outerHTML.slice(0, 80)),
      status: [...document.querySelectorAll("[role=status]")].map((e) => e.id),
      current: document.querySelectorAll('[data-testid="exhibit-setup"] [aria-current]').length,
      pressed: [...document.querySelectorAll('[data-testid="exhibit-setup"] [aria-pressed]')].map((e) => e.getAttribute("aria-pressed")),
      timer: [...document.querySelectorAll('[data-testid="exhibit-running"] [role=timer]')].map((e) => ({ tab: e.tabIndex, name: e.getAttribute("aria-label") })),
    }));
    assert.deepEqual(found.live, [], "no element is a live region of its own");
    assert.deepEqual(found.status, ["announcer"], "one status region says what changes");
    assert.equal(found.current, 0, "no chip says it is the current one");
    assert.ok(found.pressed.includes("true") && found.pressed.includes("false"), JSON.stringify(found.pressed));
    assert.equal(found.timer.length, 1, JSON.stringify(found.timer));
    assert.equal(found.timer[0].tab, 0, "the clock is reached with Tab");
    assert.match(found.timer[0].name, /^Time left, \d\d:\d\d:\d\d$/);
    const tree = await accessibilityTree(page);
    assert.ok(tree.some((n) => n.role === "timer" && /^Time left, /.test(n.name)), "Chromium reads the clock as a named timer");
    assert.ok(tree.some((n) => n.role === "button" && n.properties.pressed === "true"), "Chromium reads a chosen chip as pressed");
    assert.equal(tree.filter((n) => n.role === "heading" && n.properties.level === 1).length, 1, "one first-level heading");
    await page.close();
  });

  await check("a keyboard alone creates a list, adds a site, starts a block through its question, adds a schedule and opens Coverage and General", async () => {
    const page = await openScene(browser, windowServed.line, "window", problems, { width: 860, height: 560 });
    if (await liveUnavailable(page)) return;
    await page.evaluate(() => {
      window.mouseEvents = 0;
      for (const type of ["mousedown", "mouseup", "pointerdown", "mousemove"])
        document.addEventListener(type, (event) => { if (event.isTrusted) window.mouseEvents += 1; }, true);
      // Every change to what a live region says, from now on.
      window.spoken = [];
      new MutationObserver((records) => {
        for (const r of records) {
          const region = (r.target.nodeType === 1 ? r.target : r.target.parentElement)?.closest("[aria-live], [role=status], [role=alert], [role=log], [role=timer]");
          if (region && !region.matches("[role=timer]")) window.spoken.push(region.textContent);
        }
      }).observe(document.body, { subtree: true, childList: true, characterData: true });
    });
    await waitForSceneText(page, "Nothing is blocked right now");

    const tree = await accessibilityTree(page);
    assert.equal(tree.filter((n) => n.role === "heading" && n.properties.level === 1).length, 1, "one first-level heading");
    for (const name of ["Sections", "Settings"])
      assert.ok(tree.some((n) => n.role === "listbox" && n.name === name), `the sidebar's listbox ${name} is named`);

    // A list and a site.
    await chooseSection(page, "Lists");
    await waitForSceneText(page, "Each list blocks websites, apps, or both.");
    assert.ok((await accessibilityTree(page)).some((n) => n.role === "listbox" && n.name === "Lists"), "the Lists pane's listbox is named");
    await tabTo(page, named("New list"));
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => [...document.querySelectorAll("[role=option]")].some((o) => o.innerText.includes("New list")
      && o.getAttribute("aria-selected") === "true"), { timeout: 10000 });
    await tabTo(page, focusedIs(`e.placeholder?.startsWith("add a website")`));
    await page.keyboard.type("keyboard.example");
    await page.keyboard.press("Enter");
    await waitForSceneText(page, "keyboard.example");

    // A block through its question.
    await chooseSection(page, "Now");
    await waitForSceneText(page, "Nothing is blocked right now");
    await tabTo(page, named("New block"));
    await page.keyboard.press("Enter");
    await page.waitForSelector(".presentation[role=dialog]", { timeout: 10000 });
    assert.ok((await accessibilityTree(page)).some((n) => n.role === "dialog" && n.name === "New block"), "the sheet is named by its title");
    // A break chip too long for the block's length cannot be chosen, and says why, to the keyboard as well.
    const reasons = await page.$$eval(".presentation button[aria-disabled=true][aria-describedby]",
      (all) => all.map((b) => b.innerText.trim()));
    assert.ok(reasons.length > 0, "the sheet shows a break chip that cannot be chosen");
    await tabTo(page, focusedIs(`e.getAttribute("aria-disabled") === "true" && e.hasAttribute("aria-describedby")`));
    const chip = (await accessibilityTree(page)).find((n) => n.role === "button" && n.name === reasons[0]);
    assert.ok(chip.properties.disabled && /^Too short for /.test(chip.description), `the reason is read: ${JSON.stringify(chip)}`);
    await tabTo(page, named("Block "));
    await page.keyboard.press("Enter");
    await page.waitForSelector("[role=alertdialog]", { timeout: 10000 });
    const question = (await accessibilityTree(page)).find((n) => n.role === "alertdialog");
    assert.match(question.name, /^Block /, "the question is named by its title");
    assert.match(question.description, /This cannot be stopped early/, "and said with its sentence");
    const safe = await assertFocusKept(page, "the question opened");
    assert.ok(safe.inQuestion && safe.name === "Cancel", `focus waits on the safe choice: ${JSON.stringify(safe)}`);
    // Escape takes the question back, and focus returns to the start button it came from.
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector("[role=alertdialog]"), { timeout: 10000 });
    const back = await assertFocusKept(page, "the question was cancelled");
    assert.ok(back.name.startsWith("Block "), `focus is back on the start button: ${JSON.stringify(back)}`);
    await page.keyboard.press("Enter");
    await page.waitForSelector("[role=alertdialog]", { timeout: 10000 });
    await tabTo(page, named("Start blocking"));
    await page.keyboard.press("Enter");
    await page.waitForSelector("[role=timer]", { timeout: 20000 });
    await assertFocusKept(page, "the sheet closed on a started block");
    // The opener went with the form it opened; the countdown stands in its place once the block shows.
    await page.waitForFunction(() => document.activeElement?.getAttribute("role") === "timer", { timeout: 10000 });
    await page.waitForFunction(() => /^Blocking until \d\d:\d\d\.$/.test(document.getElementById("announcer").textContent),
      { timeout: 10000 });

    // Five of the countdown's own ticks, with nothing said: the page's clock is the application's, on real
    // time, so the wait is for the page's ticks rather than a sleep of the test's.
    const clockName = () => page.$eval("[role=timer]", (e) => e.getAttribute("aria-label"));
    assert.match(await clockName(), /^Time left, \d\d:\d\d$/);
    const saidBefore = await page.evaluate(() => window.spoken.length);
    for (let tick = 0; tick < 5; tick += 1) {
      const shown = await clockName();
      await page.waitForFunction((shown) => document.querySelector("[role=timer]")?.getAttribute("aria-label") !== shown,
        { timeout: 5000 }, shown);
    }
    assert.deepEqual(await page.evaluate((from) => window.spoken.slice(from), saidBefore), [], "nothing is said while the clock ticks");

    // A schedule.
    await chooseSection(page, "Schedules");
    await tabTo(page, focusedIs(`/^(Add a schedule|New schedule)/.test(e.getAttribute("aria-label") || e.innerText)`));
    await page.keyboard.press("Enter");
    await page.waitForSelector(".presentation[role=dialog]", { timeout: 10000 });
    assert.ok((await accessibilityTree(page)).some((n) => n.role === "dialog" && n.name === "New schedule"), "the editor is named by its title");
    await tabTo(page, focusedIs(`e.placeholder === "Mornings"`));
    await page.keyboard.type("Keyboard hours");
    await tabTo(page, focusedIs(`e.type === "checkbox" && e.closest("label, .toggle")?.innerText.includes("Social")`));
    await page.keyboard.press("Space");
    await page.waitForFunction(() => !document.querySelector(".presentation [data-shortcut=enter]")?.matches(":disabled"), { timeout: 10000 });
    await tabTo(page, focusedIs(`e.innerText.trim() === "Add schedule"`));
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => !document.querySelector(".presentation"), { timeout: 10000 });
    await assertFocusKept(page, "the schedule editor closed");
    await waitForSceneText(page, "Keyboard hours");

    // The settings sections.
    for (const [section, words] of [["Coverage", "Coverage"], ["General", "General"]]) {
      await chooseSection(page, section);
      await waitForSceneText(page, words);
    }
    assert.equal(await page.evaluate(() => window.mouseEvents), 0, "no mouse event on the way");
    await page.screenshot({ path: join(output, "keyboard-walk-end.png") });
    await page.close();
  });

  await check("Tab goes round the window without a stop on the page's body, and a sheet closed with Escape gives focus back", async () => {
    const page = await openScene(browser, windowServed.line, "window", problems, { width: 860, height: 560 });
    if (await liveUnavailable(page)) return;
    await page.waitForSelector("[role=option]", { timeout: 10000 });
    const stops = await page.evaluate(() => [...document.querySelectorAll("button, a[href], input, select, summary, [tabindex]")]
      .filter((e) => e.tabIndex >= 0 && !e.disabled && e.getClientRects().length > 0).length);
    const passed = [];
    for (let i = 0; i < stops + 3; i += 1) {
      await page.keyboard.press("Tab");
      const now = await focused(page);
      assert.ok(!now.body, `Tab ${i + 1} stopped on the body, after ${passed.join(" | ")}`);
      passed.push(`${now.tag}[${now.role}] ${now.name.slice(0, 20)}`);
    }
    await chooseSection(page, "Schedules");
    await tabTo(page, focusedIs(`/^(Add a schedule|New schedule)/.test(e.getAttribute("aria-label") || e.innerText)`));
    const opener = await focused(page);
    await page.keyboard.press("Enter");
    await page.waitForSelector(".presentation", { timeout: 10000 });
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.querySelector(".presentation"), { timeout: 10000 });
    const back = await assertFocusKept(page, "the editor was cancelled");
    assert.equal(back.name, opener.name, "focus is back on the control that opened the sheet");
    await page.close();
  });

  await check("nothing is logged as an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await browser.close();
  windowServed.server.stdin.end();
  popover.server.stdin.end();
  rmSync(work, { recursive: true, force: true });
  process.exit(exitStatus());
}
