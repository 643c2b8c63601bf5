// Measures in headless Chromium where the renderer's pages place things: a flexible column fills its fixed
// frame so that a spacer pushes its buttons to the bottom, a switch is drawn as a switch at the trailing edge
// of a box that spans its column and is dimmed once when disabled, and a view behind a text fills the text's
// box. Writes a screenshot of each page. Exits 77 (skipped) only when Chromium cannot start.
//
//     node layout.test.mjs <UiLayoutPages> <assets folder> <output folder>
import { spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { checks, launchChromium } from "./harness.mjs";

const [fixture, assets, output] = process.argv.slice(2);
mkdirSync(output, { recursive: true });

const pages = mkdtempSync(join(tmpdir(), "mirelund-layout-"));
const written = spawnSync(fixture, [pages], { stdio: "inherit" });
assert.equal(written.status, 0, "the fixture wrote its pages");
symlinkSync(join(assets, "fonts"), join(pages, "fonts"));

const browser = await launchChromium(() => {
  rmSync(pages, { recursive: true, force: true });
});

const { check, exitStatus } = checks();

const page = await browser.newPage();
await page.setViewport({ width: 720, height: 400 });

async function open(name) {
  await page.goto(`file://${pages}/${name}.html`, { waitUntil: "load" });
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: join(output, `layout-${name}.png`) });
}
const box = (selector) =>
  page.$eval(selector, (element) => {
    const r = element.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  });
function near(actual, expected, what) {
  assert.ok(Math.abs(actual - expected) <= 1, `${what}: ${actual} is not ${expected}`);
}

try {
  for (const scheme of ["light", "dark"]) {
    await check(`${scheme}: a flexible column fills its fixed frame and a spacer pushes the buttons down`, async () => {
      await open(`column-${scheme}`);
      const card = await box("[data-testid=card] > .frame");
      const column = await box("[data-testid=column]");
      const back = await box("[data-testid=back]");
      const next = await box("[data-testid=next]");
      near(card.width, 680, "the card's width");
      near(card.height, 340, "the card's height");
      near(column.height, 340, "the column's height");
      near(next.bottom, card.top + 340 - 20, "the buttons' bottom");
      near(back.bottom, next.bottom, "the secondary button's bottom");
      near(back.left, card.left + 22, "the secondary button's leading edge");
      near(next.right, card.left + 300 - 22, "the primary button's trailing edge");
    });

    const colours = [];
    for (const state of ["off", "on"]) {
      await check(`${scheme}: a switch ${state} is a switch at the trailing edge of a box that spans its column`, async () => {
        await open(`switch-${state}-${scheme}`);
        const outer = await box("[data-testid=box]");
        const control = await box("[data-testid=box] input[role=switch]");
        const title = await box("[data-testid=box] .text");
        near(outer.width, 300 - 2 * 20, "the box's width");
        near(control.right, outer.right - 10, "the switch's trailing edge");
        near(title.left, outer.left + 10, "the title's leading edge");
        assert.ok(control.width > 1.4 * control.height, `a switch is wider than tall: ${control.width} × ${control.height}`);
        const look = await page.$eval("[data-testid=box] input[role=switch]", (input) => ({
          appearance: getComputedStyle(input).appearance,
          checked: input.checked,
          colour: getComputedStyle(input).backgroundColor,
        }));
        assert.equal(look.appearance, "none", "drawn by the page, not as a checkbox");
        assert.equal(look.checked, state === "on");
        colours.push(look.colour);
      });
    }
    await check(`${scheme}: a switch's track differs on and off`, async () => {
      assert.equal(colours.length, 2);
      assert.notEqual(colours[0], colours[1]);
    });
    await check(`${scheme}: a disabled switch is dimmed once`, async () => {
      await open(`switch-disabled-${scheme}`);
      const opacity = await page.$eval("[data-testid=box] input[role=switch]", (input) => {
        let product = 1;
        for (let e = input; e; e = e.parentElement) product *= Number(getComputedStyle(e).opacity);
        return product;
      });
      assert.ok(Math.abs(opacity - 0.45) < 0.01, `drawn at ${opacity}`);
    });

    await check(`${scheme}: a view behind a text fills the text's padded box`, async () => {
      await open(`tag-${scheme}`);
      const tag = await box("[data-testid=tag]");
      const capsule = await box("[data-testid=tag] .layer .shape");
      assert.ok(tag.width > 16 && tag.height > 4, `the tag has a size: ${tag.width} × ${tag.height}`);
      near(capsule.left, tag.left, "the capsule's leading edge");
      near(capsule.top, tag.top, "the capsule's top");
      near(capsule.width, tag.width, "the capsule's width");
      near(capsule.height, tag.height, "the capsule's height");
    });
  }
} finally {
  await browser.close();
  rmSync(pages, { recursive: true, force: true });
}
process.exit(exitStatus());
