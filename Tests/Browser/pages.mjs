// What the browser tests read from a fixture's pages and do on them: the exhibits and their screenshots, the
// texts that must not overlap or run out sideways, the scene's words, and presses on its buttons.
import { join } from "node:path";
import assert from "node:assert/strict";

const exhibitSelector = (name) => `[data-testid="exhibit-${name}"]`;

// The names of the page's exhibits, in the order the page shows them.
export const exhibitNames = (page) =>
  page.$$eval("[data-testid^=exhibit-]", (all) => all.map((e) => e.dataset.testid.slice(8)));

// Writes a screenshot of each of `exhibits` on `page` to the path `file(name)` gives, with `options`; fails
// naming the first exhibit the page lacks.
export async function shootExhibits(page, exhibits, file, options = {}) {
  for (const name of exhibits) {
    const element = await page.$(exhibitSelector(name));
    assert.ok(element, name);
    await element.screenshot({ path: file(name), ...options });
  }
}

// For light and dark, a check named `title(scheme)` that opens the scheme's page with `open`, finds exactly
// `exhibits` on it in order and writes each one's screenshot to `<output>/<scheme>-<name>.png`. Resolves to the
// pages by scheme; a scheme whose page did not open has none.
export async function exhibitPages(check, { open, output, exhibits, title }) {
  const pages = {};
  for (const scheme of ["light", "dark"]) {
    await check(title(scheme), async () => {
      const page = await open(scheme);
      pages[scheme] = page;
      assert.deepEqual(await exhibitNames(page), exhibits);
      // Each exhibit is scrolled into view and fits the viewport; capturing beyond it would lay the whole page
      // out again for every picture.
      await shootExhibits(page, exhibits, (name) => join(output, `${scheme}-${name}.png`), { captureBeyondViewport: false });
    });
  }
  return pages;
}

// Opens the light and dark pages with `open`, and for each a check that every one of `exhibits` is drawn, its
// screenshot written to `<output>/<name>-<scheme>.png`. Resolves to the pages by scheme.
export async function drawnExhibitPages(check, { open, output, exhibits }) {
  const pages = {};
  for (const scheme of ["light", "dark"]) {
    pages[scheme] = await open(scheme);
    await check(`every exhibit is drawn and shot in ${scheme}`, () =>
      shootExhibits(pages[scheme], exhibits, (name) => join(output, `${name}-${scheme}.png`)));
  }
  return pages;
}

// The boxes of every element that holds text of its own, in an exhibit, as far as they are seen: cut by the
// boxes that clip them (a scrolled list's rows end at its edge), and left out where nothing of them shows.
const textBoxes = (page, name) =>
  page.$eval(exhibitSelector(name), (exhibit) =>
    [...exhibit.querySelectorAll("*")]
      .filter((e) => [...e.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim()))
      .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden")
      .map((e) => {
        const r = e.getBoundingClientRect();
        const box = { text: e.textContent.trim(), left: r.left, top: r.top, right: r.right, bottom: r.bottom };
        for (let a = e.parentElement; a && a !== exhibit; a = a.parentElement) {
          if (getComputedStyle(a).overflow === "visible") continue;
          const c = a.getBoundingClientRect();
          Object.assign(box, { left: Math.max(box.left, c.left), top: Math.max(box.top, c.top),
            right: Math.min(box.right, c.right), bottom: Math.min(box.bottom, c.bottom) });
        }
        return box;
      })
      .filter((box) => box.right > box.left && box.bottom > box.top),
  );

const overlaps = (a, b) =>
  Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;

// Fails naming the exhibit and the first two of its seen texts that overlap by more than a point each way.
export async function assertTextsApart(page, exhibits) {
  for (const name of exhibits) {
    const boxes = await textBoxes(page, name);
    for (let i = 0; i < boxes.length; i += 1)
      for (let j = i + 1; j < boxes.length; j += 1)
        assert.ok(!overlaps(boxes[i], boxes[j]), `${name}: "${boxes[i].text}" overlaps "${boxes[j].text}"`);
  }
}

// Fails listing every element under `[data-testid=<pane>]` whose text runs out of its box sideways. The spoken
// text of a combined element is clipped to a pixel on purpose and is passed over.
export async function assertFitsSideways(page, pane) {
  const cut = await page.$eval(`[data-testid="${pane}"]`, (root) =>
    [...root.querySelectorAll("*")]
      .filter((c) => !c.classList.contains("spoken"))
      .filter((c) => c.scrollWidth > c.clientWidth + 1 && c.clientWidth !== 0)
      .map((c) => `${c.tagName}.${c.className} ${c.scrollWidth}>${c.clientWidth}: ${c.innerText.slice(0, 40)}`),
  );
  assert.deepEqual(cut, [], "no text is cut off sideways");
}

export const bodyText = (page) => page.evaluate(() => document.body.innerText);
// Waits up to 10 s for the page's text to match `pattern`.
export const showsText = (page, pattern) =>
  page.waitForFunction((source) => new RegExp(source).test(document.body.innerText), { timeout: 10000 }, pattern.source);

export const sceneText = (page) => page.$eval("#scene", (scene) => scene.innerText);
// Waits for the scene's text to hold `words`; `options` are the wait's (10 s at the most unless they say).
export const waitForSceneText = (page, words, options = { timeout: 10000 }) =>
  page.waitForFunction((words) => document.querySelector("#scene").innerText.includes(words), options, words);

// Whether the control `[data-testid=<id>]`, or a control inside it, is disabled (a button that says why stays
// reachable and says it is disabled instead).
export const disabled = (page, id) =>
  page.$eval(`[data-testid="${id}"]`, (e) => {
    const off = ":disabled, button[aria-disabled=true]";
    return e.matches(off) || !!e.querySelector(off);
  });

// Clicks the first enabled button whose words are `title`, or begin with it when it ends in a space, once there
// is one (within `timeout` ms).
// Clicks, as a person does, the element that `find` (run in the page with `arg`) gives; one that the page
// redraws away between being found and being clicked is found again.
export async function clickFound(page, find, arg, timeout = 10000) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const found = await page.waitForFunction(find, { timeout: Math.max(deadline - Date.now(), 1) }, arg);
    try {
      await found.asElement().click();
      return;
    } catch (error) {
      if (!/detached/i.test(String(error?.message)) || Date.now() >= deadline) throw error;
    }
  }
}

export async function press(page, title, timeout = 10000) {
  await clickFound(page, (title) => [...document.querySelectorAll("button")].find((b) => !b.disabled &&
    (title.endsWith(" ") ? b.innerText.trim().startsWith(title) : b.innerText.trim() === title)), title, timeout);
}

// Whether a live scene is shown without its daemon, which its fixture could not start; if so, says why as a
// skipped part of the check.
export async function liveUnavailable(page) {
  const notice = await page.$('[data-testid="live-unavailable"]');
  if (!notice) return false;
  console.log(`  SKIPPED: ${await notice.evaluate((e) => e.textContent)}`);
  return true;
}

// Waits until the symbols' pictures, which the page paints as masks once they have loaded, are decoded and
// drawn.
export const symbolsPainted = (page) =>
  page.evaluate(async () => {
    const urls = new Set();
    for (const symbol of document.querySelectorAll(".symbol")) {
      const found = getComputedStyle(symbol).getPropertyValue("--icon").match(/url\("?([^")]+)"?\)/);
      if (found) urls.add(found[1]);
    }
    await Promise.all([...urls].map((url) => Object.assign(new Image(), { src: url }).decode().catch(() => {})));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  });
