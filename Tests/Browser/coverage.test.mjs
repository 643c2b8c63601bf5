// Shows the Coverage pane (CoveragePaneFixture.cpp) in headless Chromium in light and in dark: with the filter
// on and enforcing, installed but off, on during a session, and after a refused activation, with a screenshot of
// each; then turns the filter off, is asked before turning it off during a session, removes it, and checks that
// nothing logged an error. Exits 77 (skipped) only when Chromium cannot start.
//
//     node coverage.test.mjs <CoveragePaneFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture, openScene } from "./harness.mjs";
import { assertFitsSideways, bodyText, showsText } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("coverage");
const problems = [];

const open = (scene, width = 860, height = 900) =>
  openScene(browser, base, scene, problems, { width, height });

const statusOf = (page) => page.$eval('[data-testid="filter-status"]', (e) => e.innerText.replace(/\s+/g, " ").trim());

try {
  for (const scheme of ["light", "dark"]) {
    await check(`${scheme}: with the filter enforcing, Safari is covered and the filter can be turned off or removed`, async () => {
      const page = await open(`on-${scheme}`);
      await showsText(page, /Status\s+On/);
      const text = await bodyText(page);
      assert.match(text, /Your browser and Private Relay/);
      assert.match(text, /Your browser is covered/);
      assert.match(text, /Private Relay is on, and on its own it would carry your browser past a block\./);
      assert.match(text, /What is covered/);
      assert.match(text, /anything else on this computer that looks a name up/, "in this system's words");
      assert.ok(await page.$('[data-testid="filter-turn-off"]'));
      assert.ok(await page.$('[data-testid="filter-remove"]'));
      assert.equal(await page.$('[data-testid="filter-action"]'), null);
      await assertFitsSideways(page, "coverage-pane");
      await page.screenshot({ path: join(output, `${scheme}-on.png`) });
      await page.close();
    });

    await check(`${scheme}: installed but off, Safari is not covered and the filter offers Turn It On`, async () => {
      const page = await open(`turn-on-${scheme}`);
      await showsText(page, /Installed, but filtering is off/);
      const text = await bodyText(page);
      assert.match(text, /Your browser is not covered right now/);
      assert.match(text, /To cover your browser, turn on the network filter below\./);
      assert.match(text, /Filtering is turned on and off here, with Turn It On\./);
      assert.equal(await page.$eval('[data-testid="filter-action"]', (e) => e.innerText.trim()), "Turn It On");
      assert.equal(await page.$('[data-testid="filter-turn-off"]'), null);
      await assertFitsSideways(page, "coverage-pane");
      await page.screenshot({ path: join(output, `${scheme}-turn-on.png`) });
      await page.close();
    });

    await check(`${scheme}: during a session Turn Off asks first, and Remove is not offered`, async () => {
      const page = await open(`session-${scheme}`);
      await showsText(page, /Status\s+On/);
      assert.equal(await page.$('[data-testid="filter-remove"]'), null);
      await page.click('[data-testid="filter-turn-off"]');
      await page.waitForSelector(".presentation.confirmationDialog", { timeout: 5000 });
      const dialog = await page.$eval(".presentation.confirmationDialog", (e) => e.innerText);
      assert.match(dialog, /For the rest of this session, blocked apps, subdomains you did not list and apps that look names up on their own stop being blocked\. Everything else stays blocked\./);
      await page.screenshot({ path: join(output, `${scheme}-session-question.png`) });
      await page.keyboard.press("Escape");
      await page.waitForFunction(() => !document.querySelector(".presentation"), { timeout: 5000 });
      assert.match(await statusOf(page), /On$/, "cancelling leaves the filter on");
      await page.close();
    });

    await check(`${scheme}: a refused activation says so and offers Try Again, with the configuration's error`, async () => {
      const page = await open(`failed-${scheme}`);
      await showsText(page, /An administrator did not approve the change\./);
      const text = await bodyText(page);
      assert.match(text, /The filter didn\u2019t turn on\. Linux said: \u201cAn administrator did not approve the change\.\u201d/);
      assert.match(text, /Mirelund couldn't set the filter up\./);
      assert.match(text, /is not to be trusted: not root's alone/);
      assert.equal(await page.$eval('[data-testid="filter-action"]', (e) => e.innerText.trim()), "Try Again");
      await assertFitsSideways(page, "coverage-pane");
      await page.screenshot({ path: join(output, `${scheme}-failed.png`) });
      await page.close();
    });
  }

  await check("Turn Off without a session switches the filter off at once", async () => {
    const page = await open("on-light");
    await showsText(page, /Status\s+On/);
    await page.click('[data-testid="filter-turn-off"]');
    await showsText(page, /Installed, but filtering is off/);
    assert.equal(await page.$(".presentation"), null, "no question without a session");
    assert.match(await bodyText(page), /Your browser is not covered right now/);
    await page.screenshot({ path: join(output, "light-turned-off.png") });
    await page.close();
  });

  await check("Remove asks, then removes the filter", async () => {
    const page = await open("turn-on-dark");
    await showsText(page, /Installed, but filtering is off/);
    await page.click('[data-testid="filter-remove"]');
    await page.waitForSelector(".presentation.confirmationDialog", { timeout: 5000 });
    assert.match(
      await page.$eval(".presentation.confirmationDialog", (e) => e.innerText),
      /This removes the filter from your computer\. Mirelund can set it up again at any time\./,
    );
    await page.screenshot({ path: join(output, "dark-remove-question.png") });
    const [continueButton] = await page.$$(".presentation.confirmationDialog button");
    assert.equal((await continueButton.evaluate((e) => e.innerText)).trim(), "Continue");
    await continueButton.click();
    await showsText(page, /Not set up/);
    assert.equal(await (await page.$('[data-testid="filter-action"]')).evaluate((e) => e.innerText.trim()), "Cover every app");
    await page.screenshot({ path: join(output, "dark-removed.png") });
    await page.close();
  });

  await check("nothing logged an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
