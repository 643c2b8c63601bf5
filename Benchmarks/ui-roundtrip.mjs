// Press to updated DOM in headless Chromium, side by side in one run: the fixture scene served by the web host
// (its "Longer" button, which changes one number: a countdown's tick) and the floor, a page that echoes a
// message over a WebSocket and writes the answer into one text. Each is measured the same way, from the click
// to the page's "scene-updated" event, in alternating rounds; also the bytes the page received per press.
//
//     node ui-roundtrip.mjs <UiWebFixture> <assets folder> <EchoFloor> [presses]
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, startFixture } from "../Tests/Browser/harness.mjs";

const [fixture, assets, floor, pressesArgument] = process.argv.slice(2);
const presses = Number(pressesArgument ?? 200);
// Rounds of 50 presses a second apart keep a page within the web host's bound on messages per second.
const perRound = 50;
const rounds = Math.max(1, Math.round(presses / perRound));
const pause = () => new Promise((resolve) => setTimeout(resolve, 1000));

const work = mkdtempSync(join(tmpdir(), "mirelund-roundtrip-"));
const scene = await startFixture(fixture, [join(work, "address"), assets]);
const echo = await startFixture(floor, []);
const stop = () => {
  scene.server.stdin.end();
  echo.server.stdin.end();
  rmSync(work, { recursive: true, force: true });
};
const browser = await launchChromium(stop);

// A page with its socket's incoming messages counted, connected and settled.
async function open(url) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(() => {
    window.received = [];
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener("message", (event) => window.received.push(new TextEncoder().encode(event.data).length));
      }
    };
  });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  return page;
}

// Milliseconds from each click on the button labelled `label` to the updated DOM, and the bytes each brought.
async function measure(page, label, count) {
  return page.evaluate(async (label, count) => {
    const times = [];
    const bytes = [];
    for (let i = 0; i < count; i += 1) {
      const button = [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === label);
      const before = window.received.length;
      const started = performance.now();
      const seen = new Promise((resolve) => document.addEventListener("scene-updated", resolve, { once: true }));
      button.click();
      await seen;
      times.push(performance.now() - started);
      bytes.push(window.received.slice(before).reduce((a, b) => a + b, 0));
    }
    return { times, bytes };
  }, label, count);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
// The page's clock is coarsened (with jitter) to 0.1 ms, so medians fall on its steps; means are finer.
const mean = (values) => values.reduce((a, b) => a + b, 0) / values.length;
try {
  const scenePage = await open(scene.line);
  const floorPage = await open(echo.line);
  await measure(scenePage, "Longer", 20); // warm up both
  await measure(floorPage, "Ping", 20);
  await pause();
  const sceneTimes = [];
  const floorTimes = [];
  const sceneBytes = [];
  for (let round = 0; round < rounds; round += 1) {
    const s = await measure(scenePage, "Longer", perRound);
    const f = await measure(floorPage, "Ping", perRound);
    await pause();
    sceneTimes.push(...s.times);
    sceneBytes.push(...s.bytes);
    floorTimes.push(...f.times);
  }
  const [sceneMedian, floorMedian] = [median(sceneTimes), median(floorTimes)];
  const [sceneMean, floorMean] = [mean(sceneTimes), mean(floorTimes)];
  console.log(`press-to-updated-DOM over ${sceneTimes.length} presses each: scene median ${sceneMedian.toFixed(1)} ms ` +
              `(mean ${sceneMean.toFixed(3)}), floor median ${floorMedian.toFixed(1)} ms (mean ${floorMean.toFixed(3)}), ` +
              `ratio of medians ${(sceneMedian / floorMedian).toFixed(2)}, of means ${(sceneMean / floorMean).toFixed(2)}`);
  console.log(`bytes per press (one changed number): median ${median(sceneBytes)}, max ${Math.max(...sceneBytes)}`);
} finally {
  await browser.close();
  stop();
}
