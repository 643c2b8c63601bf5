// Shows the Siri tip (IntentsTipFixture.cpp) in headless Chromium in light and in dark, with a screenshot of
// each: its heading in this system's words, each phrase in quotes with the command under it, the close button
// named for a screen reader; then presses it. Exits 77 (skipped) only when Chromium cannot start.
//
//     node intents-tip.test.mjs <IntentsTipFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture } from "./harness.mjs";

const { base, browser, output, check, finish } = await servedFixture("tip");
const problems = [];

try {
  for (const scheme of ["light", "dark"]) {
    await check(`the ${scheme} tip shows the phrases and what to type`, async () => {
      const page = await browser.newPage();
      await page.setViewport({ width: 360, height: 200, deviceScaleFactor: 2 });
      page.on("pageerror", (error) => problems.push(`${scheme}: ${error.message}`));
      await page.goto(`${base}${scheme}/`, { waitUntil: "load" });
      await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
      await page.evaluate(() => document.fonts.ready);
      const text = await page.evaluate(() => document.body.innerText);
      assert.match(text, /From the dock or a terminal/);
      assert.match(text, /\u201CStart a session in Mirelund\u201D\s+mirelund start/);
      assert.match(text, /\u201CBlock Deep work with Mirelund\u201D\s+mirelund start --list 'Deep work'/);
      await page.screenshot({ path: join(output, `${scheme}-tip.png`) });
      const close = await page.$('[aria-label="Hide this tip"]');
      assert.ok(close, "the close button is named");
      await close.click();
    });
  }
  assert.deepEqual(problems, []);
} finally {
  await finish();
}
