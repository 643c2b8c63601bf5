// Shows the app window's views (AppWindowFixture.cpp) in headless Chromium: a screenshot of each card, the
// coming-up list and the sidebar in light and in dark; then the whole window over the application's models
// against the daemon's test form: it opens on Now with nothing blocked, the "New block" sheet starts a session,
// the running card counts down, each sidebar section shows its pane (a screenshot of each, light and dark, the
// scheme taken from the page's own setting), and the page's Reduce Motion reaches the views. Exits 77 (skipped)
// only when Chromium cannot start; the live part is skipped when the fixture cannot start the daemon.
//
//     node app-window.test.mjs <AppWindowFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture, openScene } from "./harness.mjs";
import { drawnExhibitPages, liveUnavailable, press, sceneText, waitForSceneText } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("app-window");
const problems = [];

const open = (scene, size = { width: 900, height: 1000 }) => openScene(browser, base, scene, problems, size);

const exhibits = ["no-block", "no-block-choices", "running", "running-break", "running-confirm", "coming-up",
  "coming-up-empty", "coming-up-unavailable", "sidebar"];
try {
  const pages = await drawnExhibitPages(check, { open, output, exhibits });

  await check("an hour-less countdown drops its hours, and a long summary wraps inside its tile", async () => {
    const words = await pages.light.$eval('[data-testid="exhibit-running-break"]', (e) => e.innerText);
    assert.ok(/\n\d\d:\d\d\n/.test(words) && !/\b00:\d\d:\d\d\b/.test(words), words);
    const tiles = await pages.light.$eval('[data-testid="exhibit-no-block-choices"]', (exhibit) =>
      [...exhibit.querySelectorAll("button")].map((b) => {
        const r = b.getBoundingClientRect();
        const inner = [...b.querySelectorAll("*")].filter((e) => e.children.length === 0 && e.textContent.trim());
        return { width: r.width, right: r.right, bottom: r.bottom,
          fits: inner.every((e) => e.getBoundingClientRect().right <= r.right + 0.5 && e.getBoundingClientRect().bottom <= r.bottom + 0.5) };
      }));
    assert.equal(tiles.length, 2);
    assert.ok(Math.abs(tiles[0].width - tiles[1].width) < 1, `the tiles share the row: ${JSON.stringify(tiles)}`);
    assert.ok(tiles.every((t) => t.fits), "the texts stay inside their tiles");
  });

  await check("the sidebar lists its sections in order under one Settings header", async () => {
    const rows = await pages.light.$eval('[data-testid="exhibit-sidebar"]', (e) => e.innerText.split("\n").map((l) => l.trim()).filter(Boolean));
    assert.deepEqual(rows, ["sidebar", "Now", "Lists", "Schedules", "Settings", "General", "Coverage", "About"]);
  });

  await check("the live window opens on Now, starts a session from its sheet and shows every section", async () => {
    const page = await open("window", { width: 860, height: 560 });
    if (await liveUnavailable(page)) return;
    await waitForSceneText(page, "Nothing is blocked right now");
    await waitForSceneText(page, "Coming up");
    await page.screenshot({ path: join(output, "window-now-light.png") });

    await press(page, "New block\u2026");
    await waitForSceneText(page, "New block\n");
    await page.screenshot({ path: join(output, "window-sheet-light.png") });
    await press(page, "Block ");
    await press(page, "Start blocking");
    await page.waitForFunction(() => /\b\d\d:\d\d\b/.test(document.querySelector("#scene").innerText) &&
      !document.querySelector("#scene").innerText.includes("Nothing is blocked"), { timeout: 20000 });
    const clock = async () => (await sceneText(page)).match(/\b(\d\d):(\d\d)\b/).slice(1).map(Number);
    // The monitor's loop passes every 5 s until it knows of the session, then every second.
    const first = await clock();
    await page.waitForFunction((first) => {
      const shown = document.querySelector("#scene").innerText.match(/\b(\d\d):(\d\d)\b/);
      return shown && Number(shown[1]) * 60 + Number(shown[2]) < first;
    }, { timeout: 10000 }, first[0] * 60 + first[1]);
    const later = await clock();
    await page.waitForFunction((later) => {
      const shown = document.querySelector("#scene").innerText.match(/\b(\d\d):(\d\d)\b/);
      return shown && Number(shown[1]) * 60 + Number(shown[2]) < later;
    }, { timeout: 3000 }, later[0] * 60 + later[1]);
    assert.ok(!(await sceneText(page)).includes("Choose lists, length and breaks"), "the sheet closed");
    await page.screenshot({ path: join(output, "window-running-light.png") });

    const sections = { Now: "Now", Lists: "Each list blocks websites, apps, or both.", Schedules: "Schedules",
      General: "General", Coverage: "Coverage", About: "About" };
    for (const scheme of ["light", "dark"]) {
      await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: scheme }]);
      await page.waitForFunction((scheme) => document.documentElement.dataset.scheme === scheme, {}, scheme);
      for (const [row, words] of Object.entries(sections)) {
        const option = await page.waitForFunction(
          (row) => [...document.querySelectorAll('[role="option"]')].find((o) => o.innerText.trim() === row),
          {}, row);
        await option.asElement().click();
        await page.waitForFunction(
          (row) => [...document.querySelectorAll('[role="option"]')].find((o) => o.innerText.trim() === row)
            ?.getAttribute("aria-selected") === "true", {}, row);
        await waitForSceneText(page, words);
        await page.screenshot({ path: join(output, `window-${row.toLowerCase()}-${scheme}.png`) });
      }
    }
  });

  await check("the page reports Reduce Motion and the colour scheme as they change, and paints in its scheme", async () => {
    const page = await open("window", { width: 860, height: 560 });
    if (await liveUnavailable(page)) return;
    const session = await page.createCDPSession();
    await session.send("Network.enable");
    const reports = [];
    session.on("Network.webSocketFrameSent", ({ response }) => {
      if (response.payloadData.includes('"environment"')) reports.push(JSON.parse(response.payloadData));
    });
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "dark" },
      { name: "prefers-reduced-motion", value: "reduce" }]);
    await page.waitForFunction(() => document.documentElement.dataset.scheme === "dark");
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.ok(reports.some((r) => r.dark === true && r.reduceMotion === true), JSON.stringify(reports));
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.notEqual(background, "rgb(255, 255, 255)", background);
    await page.emulateMediaFeatures([{ name: "prefers-color-scheme", value: "light" },
      { name: "prefers-reduced-motion", value: "no-preference" }]);
    await page.waitForFunction(() => document.documentElement.dataset.scheme === "light");
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.ok(reports.at(-1).dark === false && reports.at(-1).reduceMotion === false, JSON.stringify(reports));
  });

  await check("nothing is logged as an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
