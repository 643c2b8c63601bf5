// With more contrast asked for (`prefers-contrast: more`), every fixture page — the view host's scenes, the design
// exhibits and the layout pages, in light and dark — keeps its text at 7:1 and large text at 4.5:1 (axe-core's
// enhanced contrast rule), and the raised colours are the ones the page uses. Writes a screenshot of each scene.
// Exits 77 (skipped) only when Chromium cannot start.
//
//     node contrast.test.mjs <UiWebFixture> <DesignFixture> <UiLayoutPages> <assets folder> <output folder>
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import assert from "node:assert/strict";
import { fixturePages } from "./harness.mjs";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const { scenePage, visitDesignAndLayoutPages, browser, output, check, finish } = await fixturePages("contrast");

// Opens `url` as a person who asks for more contrast (or not) sees it, settled: connected, fonts loaded.
async function open(url, contrast, { width = 480, height = 900 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height });
  const session = await page.createCDPSession();
  await session.send("Emulation.setEmulatedMedia", { features: [{ name: "prefers-contrast", value: contrast }] });
  await page.goto(url, { waitUntil: "load" });
  if (url.startsWith("http")) await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  await page.evaluate(() => document.fonts.ready);
  return page;
}

// What axe-core's contrast rules find on the page, one line each.
async function contrastFaults(page) {
  await page.evaluate(axeSource);
  const result = await page.evaluate(() =>
    axe.run(document, { runOnly: { type: "rule", values: ["color-contrast", "color-contrast-enhanced"] }, resultTypes: ["violations"] }),
  );
  return result.violations.flatMap((v) =>
    v.nodes.map((n) => `${v.id} at ${n.target.join(" ")}: ${n.any[0]?.data?.fgColor} on ${n.any[0]?.data?.bgColor} is ${n.any[0]?.data?.contrastRatio}`),
  );
}

try {
  await check("the raised colours reach the page only when more contrast is asked for", async () => {
    const secondary = async (contrast) => {
      const page = await open(scenePage("fixture/"), contrast);
      const value = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--label-secondary").trim());
      await page.close();
      return value;
    };
    const [usual, raised] = [await secondary("no-preference"), await secondary("more")];
    assert.notEqual(usual, raised);
  });

  await check("every fixture page reads at 7:1 with more contrast, in light and dark", async () => {
    const found = [];
    const record = async (what, page) => {
      for (const line of await contrastFaults(page)) found.push(`${what}: ${line}`);
    };
    for (const scheme of ["", "-dark"]) {
      for (const scene of ["fixture", "keys"]) {
        const page = await open(scenePage(`${scene}${scheme}/`), "more");
        await record(`${scene}${scheme}`, page);
        await page.screenshot({ path: join(output, `more-contrast-${scene}${scheme || "-light"}.png`), fullPage: true });
        await page.close();
      }
    }
    await visitDesignAndLayoutPages((url, size) => open(url, "more", size), record);
    assert.deepEqual(found, []);
  });
} finally {
  await finish();
}
