// Shows the start widget in headless Chromium (WidgetViewsFixture.cpp): every face at the small and medium sizes,
// in light and dark, in full colour and accented, each at its size on the desktop, writes a screenshot of each
// and checks what the eye would catch: nothing spills over the widget's edges, the chip of a face that offers one
// is there with its title, and the running countdown counts down between entries. Exits 77 (skipped) only when
// Chromium cannot start.
//
//     node widget-views.test.mjs <WidgetViewsFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture } from "./harness.mjs";
import { symbolsPainted } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("widgets");
const sizes = { small: { width: 170, height: 170 }, medium: { width: 364, height: 170 } };
const chips = {
  ready: "Start · 1 hr, 30 min",
  confirming: "Press again",
  running: null,
  scheduled: null,
  notice: "Open Mirelund",
  empty: "Set up a block",
};
const problems = [];

async function open(scene, size) {
  const page = await browser.newPage();
  await page.setViewport({ ...size, deviceScaleFactor: 2 });
  page.on("pageerror", (error) => problems.push(`${scene}: ${error.message}`));
  await page.goto(`${base}${scene}/`, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  await page.evaluate(() => document.fonts.ready);
  await symbolsPainted(page);
  return page;
}

for (const [face, chip] of Object.entries(chips)) {
  for (const [family, size] of Object.entries(sizes)) {
    for (const scheme of ["light", "dark"]) {
      for (const mode of ["full", "accented"]) {
        const scene = `${face}-${family}-${scheme}-${mode}`;
        const page = await open(scene, size);
        await page.screenshot({ path: join(output, `${scene}.png`) });
        await check(`${scene} stays inside the widget`, async () => {
          const spill = await page.evaluate(() => {
            const root = document.documentElement;
            return { width: root.scrollWidth - root.clientWidth, height: root.scrollHeight - root.clientHeight };
          });
          assert.deepEqual(spill, { width: 0, height: 0 });
        });
        await check(`${scene} offers its chip`, async () => {
          if (chip === null) assert.equal(await page.$("button"), null);
          else assert.ok(await page.$(`[aria-label="${chip}"]`), `no chip "${chip}"`);
        });
        if (face === "running" && family === "small" && scheme === "light" && mode === "full") {
          await check("the countdown counts down between entries", async () => {
            const read = () => page.$eval("#scene", (s) => s.innerText.match(/\d+:\d\d:\d\d/)?.[0]);
            const before = await read();
            assert.ok(before, "no countdown");
            await page.waitForFunction(
              (b) => document.querySelector("#scene").innerText.match(/\d+:\d\d:\d\d/)?.[0] !== b,
              { timeout: 5000 },
              before,
            );
            assert.ok((await read()) < before);
          });
        }
        await page.close();
      }
    }
  }
}
await check("no page errors", async () => assert.deepEqual(problems, []));
await finish();
