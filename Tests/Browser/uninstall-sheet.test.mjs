// Shows the uninstall sheet (UninstallSheetFixture.cpp) in headless Chromium in each of its stages, with a
// screenshot of each: its title, its paragraphs in this system's words with the warnings in orange, the spinning
// progress line while something is under way, and its buttons; Escape cancels the confirmation but leaves a
// running uninstall alone. Exits 77 (skipped) only when Chromium cannot start.
//
//     node uninstall-sheet.test.mjs <UninstallSheetFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture } from "./harness.mjs";

const { base, browser, output, check, finish } = await servedFixture("uninstall");
const problems = [];

async function open(scene) {
  const page = await browser.newPage();
  await page.setViewport({ width: 640, height: 560, deviceScaleFactor: 2 });
  page.on("pageerror", (error) => problems.push(`${scene}: ${error.message}`));
  await page.goto(`${base}${scene}/`, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  await page.waitForSelector('[role="dialog"]', { timeout: 10000 });
  await page.evaluate(() => document.fonts.ready);
  return page;
}

const dialogText = (page) => page.$eval('[role="dialog"]', (dialog) => dialog.innerText);
const buttons = (page) =>
  page.$$eval('[role="dialog"] button', (all) => all.map((button) => button.innerText.trim()).filter((text) => text));
const orangeTexts = (page) =>
  page.$$eval('[role="dialog"] *', (all) =>
    all
      .filter((element) => element.children.length === 0 && element.innerText && !element.closest("button"))
      .filter((element) => {
        const [r, g, b] = getComputedStyle(element).color.match(/\d+/g).map(Number);
        return r >= 120 && r - b >= 100 && g < r && g >= b;
      })
      .map((element) => element.innerText),
  );
const shot = (page, name) => page.screenshot({ path: join(output, `${name}.png`) });
const lastAction = (page) => page.$eval('[data-identifier="last-action"], [id="last-action"]', (e) => e.innerText).catch(() => "");

try {
  await check("reading: checks what's running, with nothing to press", async () => {
    const page = await open("reading");
    assert.match(await dialogText(page), /Uninstall Mirelund\?\s+Checking what's running\u2026/);
    assert.deepEqual(await buttons(page), []);
    await shot(page, "reading");
    await page.close();
  });

  await check("refused: the refusal's sentence and Close", async () => {
    const page = await open("refused");
    const text = await dialogText(page);
    assert.match(text, /Mirelund can't be uninstalled now/);
    assert.match(text, /A session is running until about 10:25\sAM\. Try again after it ends\./);
    assert.deepEqual(await buttons(page), ["Close"]);
    await shot(page, "refused");
    await page.close();
  });

  for (const scene of ["confirming", "confirming-dark"]) {
    await check(`${scene}: what goes and what stays, in this system's words, Cancel and Uninstall`, async () => {
      const page = await open(scene);
      const text = await dialogText(page);
      assert.match(text, /for every account on this computer, and removes Mirelund itself\./);
      assert.match(text, /Your schedules stop with it\. \u201CDeep work\u201D would have started at 2:30\sPM\./);
      assert.match(text, /Linux asks for a password to remove the network filter/);
      assert.doesNotMatch(text, /macOS|Mac\b|Touch ID/);
      const warnings = await orangeTexts(page);
      assert.equal(warnings.length, 1, `one warning: ${warnings}`);
      assert.match(warnings[0], /Your schedules stop with it/);
      assert.deepEqual(await buttons(page), ["Cancel", "Uninstall"]);
      await shot(page, scene);
      if (scene === "confirming") {
        await page.keyboard.press("Escape");
        await page.waitForFunction(() => !document.querySelector('[role="dialog"]'), { timeout: 5000 });
        assert.match(await page.evaluate(() => document.body.innerText), /Last action: cancelTapped\s+Sheet closed/);
      }
      await page.close();
    });
  }

  await check("running: the step under way with a spinner, no buttons, and Escape does nothing", async () => {
    const page = await open("running");
    await page.waitForFunction(
      () => document.querySelector('[role="dialog"]')?.innerText.includes("Removing the background component"),
      { timeout: 5000 },
    );
    assert.match(await dialogText(page), /Uninstalling Mirelund\u2026\s+Removing the background component\u2026/);
    assert.ok(await page.$('[role="dialog"] progress'), "a spinning progress indicator");
    assert.deepEqual(await buttons(page), []);
    await page.keyboard.press("Escape");
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.ok(await page.$('[role="dialog"]'), "the sheet stays");
    assert.match(await page.evaluate(() => document.body.innerText), /Sheet shown/);
    await shot(page, "running");
    await page.close();
  });

  await check("stopped: the filter on again, the rest removed, and the files left as a warning", async () => {
    const page = await open("stopped");
    await page.waitForFunction(() => document.querySelector('[role="dialog"]')?.innerText.includes("Uninstalling stopped"), {
      timeout: 5000,
    });
    const text = await dialogText(page);
    assert.match(text, /The network filter is on again\. Switch it off in Settings \u2192 Coverage, then uninstall again\./);
    assert.match(text, /The rest was removed, and Mirelund stays where it is\./);
    const warnings = await orangeTexts(page);
    assert.deepEqual(warnings, [
      "These couldn't be removed: ~/.cache/com.example.mirelund.app, ~/.cache/com.example.mirelund.app.updater.",
    ]);
    assert.deepEqual(await buttons(page), ["Close"]);
    await shot(page, "stopped");
    await page.close();
  });

  for (const scene of ["finished", "finished-dark"]) {
    await check(`${scene}: where Mirelund went, and only Quit`, async () => {
      const page = await open(scene);
      await page.waitForFunction(
        () => document.querySelector('[role="dialog"]')?.innerText.includes("Mirelund is uninstalled"),
        { timeout: 5000 },
      );
      const text = await dialogText(page);
      assert.match(text, /it shows itself in the file manager: drag it to the Trash\./);
      assert.match(text, /The network filter finishes uninstalling when you restart your computer\./);
      assert.equal((await orangeTexts(page)).length, 2);
      assert.deepEqual(await buttons(page), ["Quit"]);
      await shot(page, scene);
      await page.close();
    });
  }
  assert.deepEqual(problems, []);
} finally {
  await finish();
}
