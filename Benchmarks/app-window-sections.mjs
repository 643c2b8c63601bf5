// Switching the app window's section (a press on a sidebar row to the new pane painted) against the view
// layer's own press round trip (a press that changes one number, to the updated DOM), side by side in headless
// Chromium, in alternating rounds. The window is the app window fixture's live scene, over the application's
// models (it needs root, to start the daemon's test form); the floor is the view host's fixture scene. Each
// switch goes between Now and one of Lists, Schedules or Coverage in turn, and counts as painted once the
// pane's own words are in the DOM and a frame has been drawn after them.
//
//     node app-window-sections.mjs <AppWindowFixture> <UiWebFixture> <assets folder> [switches]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, startFixture } from "../Tests/Browser/harness.mjs";

const [windowFixture, floorFixture, assets, switchesArgument] = process.argv.slice(2);
const switches = Number(switchesArgument ?? 120);
// Rounds of 30 presses a second apart keep a page within the web host's bound on messages per second.
const perRound = 30;
const rounds = Math.max(1, Math.round(switches / perRound));
const pause = () => new Promise((resolve) => setTimeout(resolve, 1000));

const work = mkdtempSync(join(tmpdir(), "mirelund-sections-"));
const windowServer = await startFixture(windowFixture, [join(work, "window-address"), assets]);
const floorServer = await startFixture(floorFixture, [join(work, "floor-address"), assets]);
const stop = () => {
  windowServer.server.stdin.end();
  floorServer.server.stdin.end();
  rmSync(work, { recursive: true, force: true });
};
const browser = await launchChromium(stop);

async function open(url) {
  const page = await browser.newPage();
  await page.setViewport({ width: 860, height: 560 });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  return page;
}

// Milliseconds from each press on a sidebar row to its pane painted. A page draws frames only in front.
const measureSwitches = async (page, count) => {
  await page.bringToFront();
  return page.evaluate(async (count) => {
    const panes = [["Lists", "Each list blocks websites"], ["Schedules", "schedule"], ["Coverage", null]];
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const times = [];
    const updated = [];
    for (let i = 0; i < count; i += 1) {
      const [row, words] = i % 2 === 0 ? panes[(i / 2) % panes.length] : ["Now", "Coming up"];
      const option = [...document.querySelectorAll('[role="option"]')].find((o) => o.innerText.trim() === row);
      const shown = () => {
        const now = [...document.querySelectorAll('[role="option"]')].find((o) => o.innerText.trim() === row);
        return now?.getAttribute("aria-selected") === "true" &&
          (words === null || document.querySelector("#scene").innerText.includes(words));
      };
      const started = performance.now();
      option.click();
      // Each update is looked at as it lands; the short wait only guards against one that landed unseen.
      while (!shown()) {
        await Promise.race([new Promise((resolve) => document.addEventListener("scene-updated", resolve, { once: true })),
          new Promise((resolve) => setTimeout(resolve, 50))]);
      }
      updated.push(performance.now() - started);
      await frame();
      times.push(performance.now() - started);
    }
    return { times, updated };
  }, count);
};

const measurePresses = async (page, count) => {
  await page.bringToFront();
  return page.evaluate(async (count) => {
    const times = [];
    for (let i = 0; i < count; i += 1) {
      const button = [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === "Longer");
      const started = performance.now();
      const seen = new Promise((resolve) => document.addEventListener("scene-updated", resolve, { once: true }));
      button.click();
      await seen;
      times.push(performance.now() - started);
    }
    return times;
  }, count);
};

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  const windowPage = await open(`${windowServer.line}window/`);
  if (await windowPage.$('[data-testid="live-unavailable"]')) {
    console.log(`SKIPPED: ${await windowPage.$eval('[data-testid="live-unavailable"]', (e) => e.textContent)}`);
  } else {
    const floorPage = await open(floorServer.line);
    await measureSwitches(windowPage, 6);
    await measurePresses(floorPage, 20);
    await pause();
    const switchTimes = [];
    const switchUpdated = [];
    const pressTimes = [];
    for (let round = 0; round < rounds; round += 1) {
      const measured = await measureSwitches(windowPage, perRound);
      switchTimes.push(...measured.times);
      switchUpdated.push(...measured.updated);
      pressTimes.push(...(await measurePresses(floorPage, perRound)));
      await pause();
    }
    const [switchMedian, pressMedian] = [median(switchTimes), median(pressTimes)];
    console.log(`section switch to painted pane over ${switchTimes.length} switches: median ${switchMedian.toFixed(1)} ms, ` +
                `p90 ${[...switchTimes].sort((a, b) => a - b)[Math.floor(switchTimes.length * 0.9)].toFixed(1)} ms; ` +
                `press round trip median ${pressMedian.toFixed(1)} ms; ratio ${(switchMedian / pressMedian).toFixed(2)}`);
    console.log(`section switch to its pane in the DOM (before the frames that paint it): median ` +
                `${median(switchUpdated).toFixed(1)} ms, ratio ${(median(switchUpdated) / pressMedian).toFixed(2)}`);
  }
} finally {
  await browser.close();
  stop();
}
