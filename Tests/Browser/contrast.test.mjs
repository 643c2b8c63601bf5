// With more contrast asked for (`prefers-contrast: more`), every fixture page — the view host's scenes, the design
// exhibits and the layout pages, in light and dark — keeps its text at 7:1 and large text at 4.5:1 (axe-core's
// enhanced contrast rule), and the raised colours are the ones the page uses. In both schemes, with and without
// more contrast, the text shades read at 4.5:1 on the greys and tints they are drawn on and a prominent button's
// edge stands 3:1 from the window. Writes a screenshot of each scene.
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

  await check("the text shades read at 4.5:1 and a prominent button's edge at 3:1 on the fills they meet", async () => {
    // Each pair: what is drawn, on what (laid over the window, bottom first), and the least ratio.
    const pairs = [
      ["the link", "var(--text-blue)", ["var(--window-background)"], 4.5],
      ["the link in a popover's grey", "var(--text-blue)", ["var(--window-background)", "var(--label-quaternary)"], 4.5],
      ["the orange notice", "var(--text-orange)", ["var(--window-background)", "var(--label-quaternary)"], 4.5],
      ["an accented chip", "var(--text-accent)", ["var(--window-background)", "color-mix(in srgb,var(--color-accent) 22%,transparent)"], 4.5],
      ["white on the prominent fill", "#fff", ["var(--window-background)", "var(--strong-accent)"], 4.5],
      ["the prominent button's edge", "edge", ["var(--window-background)"], 3],
    ];
    const found = [];
    for (const contrast of ["no-preference", "more"]) {
      for (const scheme of ["", "-dark"]) {
        const page = await open(scenePage(`fixture${scheme}/`), contrast);
        const ratios = await page.evaluate((pairs) => {
          const probe = document.createElement("div");
          document.body.append(probe);
          const channels = (css) => {
            probe.style.color = "";
            probe.style.color = css;
            const text = getComputedStyle(probe).color;
            const n = text.match(/[\d.]+/g).map(Number);
            return text.startsWith("color(") ? [n[0] * 255, n[1] * 255, n[2] * 255, n[3] ?? 1] : [n[0], n[1], n[2], n[3] ?? 1];
          };
          const over = (top, under) => top.slice(0, 3).map((c, i) => c * top[3] + under[i] * (1 - top[3]));
          const luminance = (rgb) => rgb.map((c) => {
            const v = c / 255;
            return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
          }).reduce((sum, v, i) => sum + v * [0.2126, 0.7152, 0.0722][i], 0);
          // A prominent button's edge is its border where the border shows, else its fill.
          const button = document.createElement("button");
          button.className = "button borderedProminent";
          document.body.append(button);
          const border = getComputedStyle(button).borderTopColor;
          const edge = /rgba\(0, 0, 0, 0\)|transparent/.test(border) ? getComputedStyle(button).backgroundColor : border;
          return pairs.map(([name, fg, layers, least]) => {
            const ground = layers.reduce((under, layer) => over(channels(layer), under), [255, 255, 255]);
            const drawn = over(channels(fg === "edge" ? edge : fg), ground);
            const [a, b] = [luminance(drawn), luminance(ground)].sort((x, y) => y - x);
            return [name, (a + 0.05) / (b + 0.05), least];
          });
        }, pairs);
        await page.close();
        for (const [name, ratio, least] of ratios) {
          console.log(`  ${name}${scheme || "-light"}, ${contrast}: ${ratio.toFixed(2)} (at least ${least})`);
          if (ratio < least) found.push(`${name}${scheme || "-light"}, ${contrast}: ${ratio.toFixed(2)} < ${least}`);
        }
      }
    }
    assert.deepEqual(found, []);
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
