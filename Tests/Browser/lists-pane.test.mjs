// Shows the Lists pane (ListsPaneFixture.cpp) in headless Chromium in light and in dark: the pane over the seven
// built-in lists, the pane with the app-filter prompt, and the face picker, with a screenshot of each; then
// drags the list column's handle, adds a list and reads the store's file back, and checks that nothing logged
// an error. Exits 77 (skipped) only when Chromium cannot start.
//
//     node lists-pane.test.mjs <ListsPaneFixture> <assets folder> <output folder>
import { readFileSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture, openScene } from "./harness.mjs";

const { base, browser, output, work, check, finish } = await servedFixture("lists");
const problems = [];

const open = (scene, width = 860, height = 560) =>
  openScene(browser, base, scene, problems, { width, height });

// The list column's width once it reads `width`, failing after 5 s.
const columnReaches = (page, width) =>
  page.waitForFunction(
    (w) => Math.round(document.querySelector('[data-testid="list-column"]').getBoundingClientRect().width) === w,
    { timeout: 5000 },
    width,
  );

const builtIn = ["Social", "News", "Video", "Shopping", "Gaming", "Adult", "Sports"];
const columnWidth = (page) => page.$eval('[data-testid="list-column"]', (e) => e.getBoundingClientRect().width);
const pages = {};

try {
  for (const scheme of ["light", "dark"]) {
    await check(`the ${scheme} pane shows the built-in lists with their chips`, async () => {
      // Tall enough for the whole pane: a full-page capture would resize the page and lay it out anew.
      const page = await open(scheme, 860, 900);
      pages[scheme] = page;
      await page.waitForFunction((names) => names.every((n) => document.body.innerText.includes(n)), { timeout: 10000 }, builtIn);
      const text = await page.evaluate(() => document.body.innerText);
      assert.match(text, /Each list blocks websites, apps, or both\./);
      assert.match(text, /Blocking now/);
      assert.match(text, /09:00\u201312:00 \u00B7 with breaks/);
      await page.screenshot({ path: join(output, `${scheme}-pane.png`) });
    });

    await check(`the ${scheme} prompt reads in this system's words and wraps within its sheet`, async () => {
      const page = await open(`prompt-${scheme}`);
      await page.waitForSelector(".presentation.sheet", { timeout: 10000 });
      const sheet = await page.$eval(".presentation.sheet", (e) => ({
        text: e.innerText,
        fits: [...e.querySelectorAll("*")].every((c) => c.scrollWidth <= c.clientWidth + 1 || c.clientWidth === 0),
      }));
      assert.match(sheet.text, /Blocking apps needs the network filter/);
      assert.match(sheet.text, /Linux will ask for an administrator's password once\./);
      assert.ok(sheet.fits, "no text is cut off sideways");
      await page.screenshot({ path: join(output, `${scheme}-prompt.png`) });
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector(".presentation.sheet"), { timeout: 5000 });
      await page.close();
    });

    await check(`the ${scheme} face picker rings the chosen symbol and tint`, async () => {
      const page = await open(`face-${scheme}`, 420, 360);
      const picker = await page.waitForSelector('[data-testid="face-picker"]', { timeout: 10000 });
      await picker.screenshot({ path: join(output, `${scheme}-face-picker.png`) });
      const titles = await page.$$eval('[data-testid="face-picker"] [title]', (all) => all.map((e) => e.title));
      assert.equal(titles.length, 26 + 8);
      assert.ok(titles.includes("Game controller") && titles.includes("Cyan"));
      assert.match(await page.evaluate(() => document.body.innerText), /Use the default icon/);
      await page.close();
    });
  }

  await check("dragging the column's handle resizes the column within its limits", async () => {
    const page = pages.light;
    // A tab in the background draws nothing new.
    await page.bringToFront();
    assert.equal(Math.round(await columnWidth(page)), 230);
    const drag = async (from, by) => {
      const box = await (await page.$('[data-testid="list-column-handle"]')).boundingBox();
      const y = box.y + Math.min(box.height / 2, 200);
      await page.mouse.move(from, y);
      await page.mouse.down();
      await page.mouse.move(from + by, y, { steps: 4 });
      await page.mouse.up();
    };
    const handleX = async () => {
      const box = await (await page.$('[data-testid="list-column-handle"]')).boundingBox();
      return box.x + box.width / 2;
    };
    await drag(await handleX(), 60);
    await columnReaches(page, 290);
    await drag(await handleX(), 400);
    await columnReaches(page, 340);
    await page.screenshot({ path: join(output, "light-pane-widened.png") });
  });

  await check("a list added in the page is saved to the store's file at once", async () => {
    const page = pages.light;
    await page.click('[aria-label="New list"]');
    await page.waitForFunction(() => document.body.innerText.includes("Can't start a block"), { timeout: 5000 });
    const saved = JSON.parse(readFileSync(join(work, "lists-light", "lists.json"), "utf8"));
    assert.deepEqual(saved.map((l) => l.name), [...builtIn, "New list"]);
  });

  await check("nothing logged an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
