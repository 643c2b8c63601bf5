// Drives the fixture scene's page in headless Chromium through a series of presses, typing and a sheet, and
// checks that each press brings only the parts of the components it changed (a small message), that a
// presentation coming or going brings the whole scene, and that the page ends with exactly the DOM of a page
// loaded afresh. A screenshot of the page after the series is written. Exits 77 (skipped) only when Chromium
// cannot start.
//
//     node view-parts.test.mjs <UiWebFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture } from "./harness.mjs";

const { base: url, browser, output, check, finish } = await servedFixture("parts");

// A page whose socket's messages are recorded: whole scenes and parts, with their bytes.
async function open() {
  const page = await browser.newPage();
  await page.setViewport({ width: 480, height: 640 });
  await page.evaluateOnNewDocument(() => {
    window.messages = [];
    const Native = window.WebSocket;
    window.WebSocket = class extends Native {
      constructor(...args) {
        super(...args);
        this.addEventListener("message", (event) => window.messages.push({
          whole: event.data.startsWith('<main id="scene">'),
          bytes: new TextEncoder().encode(event.data).length,
        }));
      }
    };
  });
  await page.goto(url, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  return page;
}

// The scene's DOM with each element's attributes in one order, as two pages that show the same scene share it.
const canonicalScene = (page) => page.$eval("#scene", (scene) => {
  const walk = (node) => {
    if (node.nodeType === Node.TEXT_NODE) return node.data;
    if (node.nodeType !== Node.ELEMENT_NODE) return "";
    const attributes = [...node.attributes].map((a) => `${a.name}="${a.value}"`).sort().join(" ");
    return `<${node.tagName} ${attributes}>${[...node.childNodes].map(walk).join("")}</${node.tagName}>`;
  };
  return walk(scene);
});

try {
  const page = await open();
  const problems = [];
  page.on("pageerror", (error) => problems.push(error.message));
  const received = () => page.evaluate(() => window.messages.length);
  // Does `action` and waits for the page to apply the messages it brings; gives those messages.
  async function step(action) {
    const before = await received();
    const applied = page.evaluate(() => new Promise((resolve) => document.addEventListener("scene-updated", resolve, { once: true })));
    await action();
    await applied;
    return page.evaluate((from) => window.messages.slice(from), before);
  }
  const press = (label) => async () => (await page.waitForSelector(`xpath/.//button[normalize-space(.)='${label}']`)).click();

  await check("a press that changes one number brings its component's part alone", async () => {
    for (const label of ["Longer", "Longer", "Shorter"]) {
      const messages = await step(press(label));
      assert.equal(messages.length, 1);
      assert.equal(messages[0].whole, false, label);
      assert.ok(messages[0].bytes < 1024, `${label}: ${messages[0].bytes} bytes`);
    }
    assert.match(await page.$eval("#scene", (scene) => scene.innerText), /30 minutes/);
  });

  await check("a row's selection, typing and a switch bring parts; a sheet coming or going the whole scene", async () => {
    const rowSelect = async () => (await page.$$("xpath/.//button[normalize-space(.)='Select']"))[4].click();
    assert.equal((await step(rowSelect)).every((m) => !m.whole), true);
    await page.click("input[placeholder=Note]");
    await step(() => page.keyboard.type("d"));
    await step(() => page.click("input[type=checkbox]"));
    const opened = await step(press("Details"));
    assert.equal(opened.at(-1).whole, true);
    await page.waitForSelector(".presentation.sheet", { timeout: 5000 });
    const closed = await step(() => page.keyboard.press("Escape"));
    assert.equal(closed.at(-1).whole, true);
    assert.equal(await page.$(".presentation.sheet"), null);
    await step(press("Longer"));
    await page.screenshot({ path: join(output, "view-parts.png") });
  });

  await check("after the series the page shows exactly the DOM of a page loaded afresh", async () => {
    const fresh = await open();
    assert.equal(await canonicalScene(page), await canonicalScene(fresh));
    assert.match(await canonicalScene(fresh), /35 minutes/);
    await fresh.close();
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
