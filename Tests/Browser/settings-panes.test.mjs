// Shows the app window's General and About panes (SettingsPanesFixture.cpp) in headless Chromium in light and in
// dark: the General pane with the component in step and with an update that needs a restart while notices are
// denied, the About pane with an update waiting and with it held back by a session, and the acknowledgements
// sheet, with a screenshot of each; then asks to remove the component and removes it, and checks that nothing
// logged an error. Exits 77 (skipped) only when Chromium cannot start.
//
//     node settings-panes.test.mjs <SettingsPanesFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture, openScene } from "./harness.mjs";
import { assertFitsSideways, bodyText, disabled, showsText } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("settings");
const problems = [];

const open = (scene, width = 860, height = 1500) =>
  openScene(browser, base, scene, problems, { width, height });

try {
  for (const scheme of ["light", "dark"]) {
    await check(`${scheme}: the General pane with the component in step`, async () => {
      const page = await open(`general-${scheme}`);
      await showsText(page, /daemon 1\.0\.0 \(1\) · uid 0/);
      const text = await bodyText(page);
      for (const header of ["Startup", "Top bar", "Notifications", "Limits", "Background component", "Uninstall"]) {
        assert.match(text, new RegExp(`\\b${header}\\b`));
      }
      assert.match(text, /Open Mirelund at login/);
      assert.match(text, /Show time remaining in the top bar/, "in this system's words");
      assert.match(text, /Shortcuts & the mirelund command/);
      assert.match(text, /mirelund start/);
      assert.match(text, /mirelund time-left/);
      assert.match(text, /Open Keyboard Shortcuts/);
      assert.match(text, /Allowed/);
      assert.match(text, /1 minute/);
      assert.match(text, /24 hours/);
      assert.doesNotMatch(text, /macOS|System Settings|Spotlight|your Mac\b/);
      assert.equal(await disabled(page, "remove-component"), false);
      await assertFitsSideways(page, "general-pane");
      await page.screenshot({ path: join(output, `${scheme}-general.png`), fullPage: true });
      await page.close();
    });

    await check(`${scheme}: the General pane with a restart due and notices denied`, async () => {
      const page = await open(`general-attention-${scheme}`);
      await showsText(page, /Restart your computer to finish updating Mirelund\./);
      const text = await bodyText(page);
      assert.match(text, /Linux isn't showing Mirelund's notifications/);
      assert.match(text, /Off/);
      assert.match(text, /Allow Mirelund under Open at Login in Settings\./);
      assert.match(text, /Open Startup Applications…/);
      assert.equal(await disabled(page, "notify-before-schedules"), true);
      const colour = await page.$eval('[data-testid="component-update-notice"]', (e) => getComputedStyle(e.querySelector("*") ?? e).color);
      assert.notEqual(colour, "", "the notice has a colour of its own");
      await assertFitsSideways(page, "general-pane");
      await page.screenshot({ path: join(output, `${scheme}-general-attention.png`), fullPage: true });
      await page.close();
    });

    await check(`${scheme}: the About pane with an update waiting and a test feed`, async () => {
      const page = await open(`about-${scheme}`);
      await showsText(page, /Mirelund 1\.1 is available/);
      const text = await bodyText(page);
      assert.match(text, /Mirelund 1\.0\.0 \(1\)/);
      assert.match(text, /Updates are read from a test feed on this computer, http:\/\/127\.0\.0\.1:8000\/appcast\.xml/);
      assert.match(text, /To switch back: delete this key from ~\/\.config\/com\.example\.mirelund\.app\.json: MirelundFeedURL/);
      assert.match(text, /\d+ components, with their licence texts/);
      assert.match(text, /loads only the C library and libuuid/);
      assert.ok(await page.$('[data-testid="show-update"]'));
      assert.equal(await disabled(page, "check-now"), false);
      await assertFitsSideways(page, "about-pane");
      await page.screenshot({ path: join(output, `${scheme}-about.png`), fullPage: true });

      await page.click('[data-testid="show-acknowledgements"]');
      await page.waitForSelector('[data-testid="acknowledgements-sheet"]', { timeout: 5000 });
      const sheet = await page.$eval('[data-testid="acknowledgements-sheet"]', (e) => e.innerText);
      assert.match(sheet, /Boost/);
      assert.match(sheet, /Tabler Icons/);
      assert.match(sheet, /Done/);
      await page.screenshot({ path: join(output, `${scheme}-acknowledgements.png`) });
      await page.keyboard.press("ArrowDown");
      await page.waitForFunction(
        (first) => !document.querySelector('[data-testid="acknowledgements-sheet"]').innerText.startsWith(first),
        { timeout: 5000 },
        sheet.slice(0, 10),
      ).catch(() => {});
      await page.click('[data-testid="acknowledgements-done"]');
      await page.waitForFunction(() => !document.querySelector('[data-testid="acknowledgements-sheet"]'), { timeout: 5000 });
      await page.close();
    });

    await check(`${scheme}: the About pane holds an update back during a session`, async () => {
      const page = await open(`about-session-${scheme}`);
      await showsText(page, /Mirelund 1\.1 is available — after this session/);
      assert.equal(await page.$('[data-testid="show-update"]'), null);
      assert.equal(await disabled(page, "check-now"), true);
      await page.screenshot({ path: join(output, `${scheme}-about-session.png`), fullPage: true });
      await page.close();
    });
  }

  await check("Remove asks, then removes the component", async () => {
    const page = await open("general-light");
    await showsText(page, /daemon 1\.0\.0/);
    await page.click('[data-testid="remove-component"]');
    await page.waitForSelector(".presentation.confirmationDialog", { timeout: 5000 });
    const dialog = await page.$eval(".presentation.confirmationDialog", (e) => e.innerText);
    assert.match(dialog, /Remove the background component\?/);
    assert.match(dialog, /Schedules stop running and sessions can no longer be started\./);
    await page.screenshot({ path: join(output, "light-remove-question.png") });
    const buttons = await page.$$(".presentation.confirmationDialog button");
    const titles = await Promise.all(buttons.map((b) => b.evaluate((e) => e.innerText.trim())));
    await buttons[titles.indexOf("Remove")].click();
    await showsText(page, /Not installed/);
    assert.equal(await disabled(page, "remove-component"), true);
    assert.equal(await disabled(page, "uninstall"), false);
    await page.screenshot({ path: join(output, "light-removed.png"), fullPage: true });
    await page.close();
  });

  await check("nothing logged an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
