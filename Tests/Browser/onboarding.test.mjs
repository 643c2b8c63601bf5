// Shows first-run guidance (OnboardingFixture.cpp) in headless Chromium: a screenshot of every onboarding card,
// the set-up page, the guided first block's steps, its end card and pointer and the tour's cards, in light and
// in dark; then a first launch over the application's models against the daemon's test form: the app window
// opens on the set-up page, the terms and the install lead to the guided first block, its three steps start a
// real block, the Now pane points at the shield while it runs and shows the end card once it has ended; and the
// tour window pages through its cards. Exits 77 (skipped) only when Chromium cannot start; the live part is
// skipped when the fixture cannot start the daemon.
//
//     node onboarding.test.mjs <OnboardingFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture, openScene } from "./harness.mjs";
import { clickFound, drawnExhibitPages, liveUnavailable, press as pressButton, sceneText, waitForSceneText } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("onboarding");
const problems = [];

const open = (scene, size = { width: 900, height: 1000 }) => openScene(browser, base, scene, problems, size);

// Polled on a timer: a page behind another tab draws no frames.
const waitForText = (page, words, timeout = 15000) => waitForSceneText(page, words, { timeout, polling: 200 });
const press = (page, title) => pressButton(page, title, 15000);
// The card's words fade in after it arrives: waits until the text naming `words` is drawn fully opaque.
const entranceDone = (page, words) =>
  page.waitForFunction((words) => [...document.querySelectorAll("#scene *")]
    .filter((element) => element.childElementCount === 0 && element.textContent.includes(words))
    .some((element) => {
      for (let node = element; node; node = node.parentElement) if (getComputedStyle(node).opacity !== "1") return false;
      return true;
    }), { timeout: 10000, polling: 100 }, words);

// The page in light and in dark, as the person's setting gives it.
const shoot = async (page, name) => {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
    await page.waitForFunction((scheme) => document.documentElement.dataset.scheme === scheme, {}, scheme);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await page.screenshot({ path: join(output, `${name}-${scheme}.png`) });
  }
  await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" }]);
};

const exhibits = ["move", "move-failed", "move-existing", "install", "install-refused", "approve",
  "broken-build", "setup-checklist", "first-block-what", "first-block-how-long", "first-block-start", "end-card-popover",
  "end-card-window", "pointer", "tour-1", "tour-2", "tour-3", "tour-4"];
try {
  const pages = await drawnExhibitPages(check, { open, output, exhibits });

  await check("the cards say this system's words, and a refusal ends in one full stop", async () => {
    const words = await sceneText(pages.light);
    assert.ok(words.includes("systemd holds it back"), "the approval names systemd");
    assert.ok(words.includes("An administrator did not approve the change.\n"), words);
    assert.ok(!words.includes("change.."), "no doubled full stop");
    assert.ok(!words.includes("Open your desktop's settings"), "no settings page to send anyone to");
  });

  await check("a first launch is led from the set-up page to a running first block and its end card", async () => {
    const page = await open("window", { width: 860, height: 560 });
    if (await liveUnavailable(page)) return;
    await waitForText(page, "Set up Mirelund");
    await waitForText(page, "Install Background Component");
    assert.ok(await page.$eval("button", () => true));
    const install = async () => page.evaluate(() =>
      [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === "Install Background Component")?.disabled);
    assert.equal(await install(), true, "the install waits for the terms");
    await shoot(page, "live-setup");
    const terms = await page.waitForSelector('[aria-label="I accept Mirelund\u2019s Terms and licence"]');
    await terms.click();
    await page.waitForFunction(() =>
      [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === "Install Background Component")?.disabled === false,
      { timeout: 10000 });
    await shoot(page, "live-setup-ticked");
    await press(page, "Install Background Component");

    await waitForText(page, "What pulls you away?");
    await waitForText(page, "Reddit, X");
    await shoot(page, "live-first-block-what");
    await press(page, "Continue");
    await waitForText(page, "How long?");
    await clickFound(page, () =>
      [...document.querySelectorAll("button")].find((b) => b.innerText.trim().split("\n")[0] === "15m"));
    await waitForText(page, "15 minutes \u00B7 ends around");
    await shoot(page, "live-first-block-how-long");
    await press(page, "Continue");
    await waitForText(page, "Ready to start");
    await waitForText(page, "Start blocking");
    await shoot(page, "live-first-block-start");
    await press(page, "Start blocking");

    await waitForText(page, "It keeps going with this window closed", 30000);
    await shoot(page, "live-first-block-running");

    const control = await open("control", { width: 300, height: 120 });
    await press(control, "Advance 20 minutes");
    await page.bringToFront();
    await waitForText(page, "Your first block is done", 40000);
    // The pointer went with the block.
    await page.waitForFunction(() => !document.querySelector("#scene").innerText.includes("It keeps going with this window closed"),
      { timeout: 5000, polling: 200 });
    const ended = await sceneText(page);
    assert.ok(ended.includes("Let schedules do it"), ended);
    await shoot(page, "live-first-block-ended");
    await press(page, "Done");
    await page.waitForFunction(() => !document.querySelector("#scene").innerText.includes("Your first block is done"),
      { timeout: 10000, polling: 200 });
  });

  await check("the tour window pages through its cards", async () => {
    const seen = [];
    for (const [scene, count] of [["tour", 3], ["tour-login", 1]]) {
      const page = await open(scene, { width: 720, height: 380 });
      for (let card = 0; card < count; card++) {
        await page.waitForFunction(() => document.querySelector("#scene").innerText.includes("New in "));
        const words = await sceneText(page);
        const title = ["Mirelund can open at login", "Block apps too", "Mirelund has its own window", "Start from your desktop"]
          .find((t) => words.includes(t));
        assert.ok(title, words);
        seen.push(title);
        await entranceDone(page, title);
        await shoot(page, `live-tour-${seen.length}`);
        await press(page, card < count - 1 ? "Next" : "Got it");
        if (card < count - 1) await page.waitForFunction((title) => !document.querySelector("#scene").innerText.includes(title), {}, title);
      }
    }
    assert.deepEqual(seen, ["Block apps too", "Mirelund has its own window", "Start from your desktop", "Mirelund can open at login"]);
  });

  await check("nothing is logged as an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
