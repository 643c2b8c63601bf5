// Shows the session views (SessionViewsFixture.cpp) in headless Chromium in light and in dark, writes one
// screenshot per exhibit and scheme, checks what the eye would catch (the countdown fits at 34 points, the chips
// wrap inside the popover, the sheet's list scrolls past 300 points with its caption below, no two texts
// overlap, the platform words are this system's), and presses Start in the live scene so that the set-up model
// starts a session on the daemon's test form. Exits 77 (skipped) only when Chromium cannot start.
//
//     node session-views.test.mjs <SessionViewsFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture } from "./harness.mjs";

const { base, browser, output, check, finish } = await servedFixture("sessions");

async function open(scene, problems) {
  const page = await browser.newPage();
  await page.setViewport({ width: 720, height: 900, deviceScaleFactor: 2 });
  page.on("pageerror", (error) => problems.push(`${scene}: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`${scene}: ${message.text()}`);
  });
  await page.goto(`${base}${scene}/`, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  await page.waitForFunction(async () => {
    await document.fonts.ready;
    return true;
  });
  return page;
}

// The boxes of every element that holds text of its own, in an exhibit, as far as they are seen: cut by the
// boxes that clip them (a scrolled list's rows end at its edge), and left out where nothing of them shows.
const textBoxes = (page, name) =>
  page.$eval(`[data-testid="exhibit-${name}"]`, (exhibit) =>
    [...exhibit.querySelectorAll("*")]
      .filter((e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()))
      .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden")
      .map((e) => {
        const r = e.getBoundingClientRect();
        const box = { text: e.textContent.trim(), left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        for (let a = e.parentElement; a && a !== exhibit; a = a.parentElement) {
          if (getComputedStyle(a).overflow === "visible") continue;
          const c = a.getBoundingClientRect();
          Object.assign(box, { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top),
            right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) });
        }
        return box;
      })
      .filter((box) => box.right > box.left && box.bottom > box.top),
  );

const overlaps = (a, b) =>
  Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;

const problems = [];
const pages = {};
const exhibits = ["setup", "setup-custom-starting", "setup-confirming", "setup-filter", "setup-filter-waiting",
  "setup-filter-failed", "setup-no-lists", "sheet", "sheet-many-lists", "sheet-confirming", "sheet-no-lists", "running",
  "running-break", "running-confirm"];
try {
  for (const scheme of ["light", "dark"]) {
    await check(`the ${scheme} page shows every exhibit and each screenshot is written`, async () => {
      const page = await open(scheme, problems);
      pages[scheme] = page;
      const names = await page.$$eval("[data-testid^=exhibit-]", (all) => all.map((e) => e.dataset.testid.slice(8)));
      assert.deepEqual(names, exhibits);
      for (const name of names) {
        const element = await page.$(`[data-testid="exhibit-${name}"]`);
        await element.screenshot({ path: join(output, `${scheme}-${name}.png`), captureBeyondViewport: false });
      }
    });
  }

  await check("no two texts overlap in any exhibit", async () => {
    for (const name of exhibits) {
      const boxes = await textBoxes(pages.light, name);
      for (let i = 0; i < boxes.length; i += 1)
        for (let j = i + 1; j < boxes.length; j += 1)
          assert.ok(!overlaps(boxes[i], boxes[j]), `${name}: "${boxes[i].text}" overlaps "${boxes[j].text}"`);
    }
  });

  await check("the countdown is set at 34 points and fits the card", async () => {
    for (const name of ["running", "running-break", "running-confirm"]) {
      const clock = await pages.light.$eval(`[data-testid="exhibit-${name}"]`, (exhibit) => {
        const element = [...exhibit.querySelectorAll("*")].find((e) => /^\d\d:\d\d:\d\d$/.test(e.textContent.trim()) &&
          e.children.length === 0);
        const box = element.getBoundingClientRect();
        const card = exhibit.getBoundingClientRect();
        return { size: getComputedStyle(element).fontSize, scroll: element.scrollWidth, width: element.clientWidth,
          inside: box.right <= card.right && box.left >= card.left, text: element.textContent.trim() };
      });
      assert.equal(clock.size, "34px", name);
      assert.ok(clock.scroll <= Math.ceil(clock.width) + 1, `${name}: ${clock.text} is cut (${clock.scroll} > ${clock.width})`);
      assert.ok(clock.inside, `${name}: the countdown leaves the card`);
    }
  });

  await check("the popover's list chips wrap within its width", async () => {
    const fits = await pages.light.$eval('[data-testid="exhibit-setup"]', (exhibit) => {
      const right = exhibit.getBoundingClientRect().right;
      return [...exhibit.querySelectorAll("button")].every((b) => b.getBoundingClientRect().right <= right + 0.5);
    });
    assert.ok(fits);
  });

  await check("the sheet's list scrolls past 300 points and its caption stays below", async () => {
    const many = await pages.light.$eval('[data-testid="exhibit-sheet-many-lists"]', (exhibit) => {
      const scroll = exhibit.querySelector(".scroll");
      const caption = [...exhibit.querySelectorAll("*")].find((e) => e.textContent.trim() === "12 sites" && e.children.length === 0);
      return { height: scroll.clientHeight, content: scroll.scrollHeight, below: caption.getBoundingClientRect().top >=
        scroll.getBoundingClientRect().bottom };
    });
    assert.ok(many.height <= 300 && many.height > 250, `the list area is ${many.height} high`);
    assert.ok(many.content > many.height, "it scrolls");
    assert.ok(many.below, "the caption is below the list");
    const few = await pages.light.$eval('[data-testid="exhibit-sheet"] .scroll', (s) => [s.clientHeight, s.scrollHeight]);
    assert.equal(few[0], few[1], "three lists take only their own height");
  });

  await check("the start question speaks of this system, not of a Mac", async () => {
    const words = await pages.light.$eval('[data-testid="exhibit-setup-confirming"]', (e) => e.textContent);
    assert.ok(words.includes("not by restarting your computer."), words);
    assert.ok(!words.includes("Mac"), words);
  });

  await check("a press on Start in the page starts a session on the daemon's test form", async () => {
    const page = await open("live", problems);
    if (await page.$('[data-testid="live-unavailable"]')) {
      console.log(`  SKIPPED: ${await page.$eval('[data-testid="live-unavailable"]', (e) => e.textContent)}`);
      return;
    }
    const press = async (title) => {
      const button = await page.waitForFunction(
        (title) => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === title && !b.disabled),
        { timeout: 10000 },
        title,
      );
      await button.asElement().click();
    };
    await press("Start session");
    await press("Start blocking");
    await page.waitForFunction(
      () => [...document.querySelectorAll("*")].some((e) => e.children.length === 0 && /^\d\d:\d\d:\d\d$/.test(e.textContent.trim())),
      { timeout: 20000 },
    );
    const words = await page.evaluate(() => document.body.textContent);
    assert.ok(words.includes("Social"), words);
    assert.ok(words.includes("Extend") || words.includes("Blocking"), words);
    // The card's title is the first text in its weight on this page: its font file loads now.
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(output, "live-started.png") });
    // The session is the daemon's: a page opened afresh shows it too.
    const again = await open("live", problems);
    const shown = await again.evaluate(() => document.body.textContent);
    assert.ok(/\d\d:\d\d:\d\d/.test(shown), shown);
    await again.screenshot({ path: join(output, "live-reopened.png") });
  });

  await check("nothing is logged as an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
