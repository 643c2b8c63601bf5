// Shows the session views (SessionViewsFixture.cpp) in headless Chromium in light and in dark, writes one
// screenshot per exhibit and scheme, checks what the eye would catch (the countdown fits at 34 points, the chips
// wrap inside the popover, the sheet's list scrolls past 300 points with its caption below, no two texts
// overlap, the platform words are this system's), and presses Start in the live scene so that the set-up model
// starts a session on the daemon's test form. Exits 77 (skipped) only when Chromium cannot start.
//
//     node session-views.test.mjs <SessionViewsFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture, openScene } from "./harness.mjs";
import { assertTextsApart, exhibitPages, liveUnavailable, press } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("sessions");
const problems = [];

const open = (scene) => openScene(browser, base, scene, problems, { width: 720, height: 900 });

const exhibits = ["setup", "setup-custom-starting", "setup-confirming", "setup-filter", "setup-filter-waiting",
  "setup-filter-failed", "setup-no-lists", "sheet", "sheet-many-lists", "sheet-confirming", "sheet-no-lists", "running",
  "running-break", "running-confirm"];
try {
  const pages = await exhibitPages(check, { open, output, exhibits,
    title: (scheme) => `the ${scheme} page shows every exhibit and each screenshot is written` });

  await check("no two texts overlap in any exhibit", () => assertTextsApart(pages.light, exhibits));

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
    const page = await open("live");
    if (await liveUnavailable(page)) return;
    await press(page, "Start session");
    await press(page, "Start blocking");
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
    const again = await open("live");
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
