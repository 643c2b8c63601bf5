// Shows the design fixture page (DesignExhibits.h) in headless Chromium in light and in dark, writes one
// screenshot per exhibit and scheme, and checks what can be read back: canvases drawn sharp at the device pixel
// ratio, their colours following the scheme, the fill rules, the icon tiles' pictures, and no error logged.
// Exits 77 (skipped) only when Chromium cannot start.
//
//     node design-fixture.test.mjs <DesignFixture> <assets folder> <output folder>
import assert from "node:assert/strict";
import { servedFixture, openScene } from "./harness.mjs";
import { exhibitPages } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("design");
const problems = [];
// The device pixel ratio the pages are opened at.
const ratio = 2;

// Opens a scheme's page and waits until it has settled: connected, fonts loaded, the chips placed from their
// measured sizes, every canvas drawn and every picture decoded.
async function open(scheme) {
  const page = await openScene(browser, base, scheme, problems, { width: 720, height: 900 });
  await page.waitForSelector('[data-testid="exhibit-chips"] .custom', { timeout: 10000 });
  await page.waitForFunction(
    async () => {
      await document.fonts.ready;
      return [...document.querySelectorAll("canvas[data-draw]")].every((c) => c.hasAttribute("data-drawn")) &&
        [...document.images].every((i) => i.complete && i.naturalWidth > 0);
    },
    { timeout: 10000 },
  );
  return page;
}

// The colour at a point of the canvas in an exhibit, in CSS pixels from the canvas's corner, as [r, g, b, a].
const pixel = (page, x, y) =>
  page.$eval(
    '[data-testid="exhibit-canvas"] canvas',
    (canvas, x, y) => {
      const r = window.devicePixelRatio;
      return [...canvas.getContext("2d").getImageData(Math.round(x * r), Math.round(y * r), 1, 1).data];
    },
    x,
    y,
  );

const near = (actual, expected, label, tolerance = 3) => {
  const off = actual.some((value, i) => Math.abs(value - expected[i]) > tolerance);
  assert.ok(!off, `${label}: ${JSON.stringify(actual)} is not ${JSON.stringify(expected)}`);
};

try {
  const pages = await exhibitPages(check, { open, output,
    exhibits: ["tiles", "list-badges", "chips", "section-box", "canvas", "tour-login-item", "tour-apps", "tour-window",
      "tour-widget", "update-banner", "working-orb"],
    title: (scheme) => `the ${scheme} page settles and each exhibit's screenshot is written` });

  await check("a canvas is drawn at the device pixel ratio over its laid-out box", async () => {
    const size = await pages.light.$eval('[data-testid="exhibit-canvas"] canvas', (c) => {
      const box = c.getBoundingClientRect();
      return [c.width, c.height, box.width, box.height];
    });
    assert.deepEqual(size, [280 * ratio, 190 * ratio, 280, 190]);
  });

  await check("literal colours stay, named colours follow the scheme", async () => {
    for (const scheme of ["light", "dark"]) near(await pixel(pages[scheme], 25, 25), [255, 0, 0, 255], `${scheme} red`);
    near(await pixel(pages.light, 65, 25), [0, 122, 255, 255], "light blue");
    near(await pixel(pages.dark, 65, 25), [10, 132, 255, 255], "dark blue");
  });

  await check("even-odd leaves the ring's centre clear where non-zero fills it", async () => {
    near(await pixel(pages.light, 115, 25), [0, 0, 0, 0], "even-odd centre");
    near(await pixel(pages.light, 115, 12), [40, 205, 65, 255], "even-odd ring");
    near(await pixel(pages.light, 155, 25), [255, 149, 0, 255], "non-zero centre");
  });

  await check("a gradient runs across its path's bounds", async () => {
    // Pink at the path's left edge, indigo at its right, half of each in the middle.
    near(await pixel(pages.light, 181, 25), [255, 45, 85, 255], "gradient start", 8);
    near(await pixel(pages.light, 225, 25), [172, 66, 150, 255], "gradient middle", 8);
    near(await pixel(pages.light, 269, 25), [88, 86, 214, 255], "gradient end", 8);
  });

  await check("text and symbols are drawn", async () => {
    const inked = await pages.light.$eval('[data-testid="exhibit-canvas"] canvas', (canvas) => {
      const r = window.devicePixelRatio;
      const count = (x, y, w, h) => {
        const data = canvas.getContext("2d").getImageData(x * r, y * r, w * r, h * r).data;
        let n = 0;
        for (let i = 3; i < data.length; i += 4) if (data[i] > 0) n += 1;
        return n;
      };
      return { focus: count(80, 125, 60, 20), digits: count(115, 150, 70, 30), lock: count(210, 125, 24, 24), clock: count(245, 125, 24, 24) };
    });
    for (const [name, count] of Object.entries(inked)) assert.ok(count > 40, `${name} has ${count} inked pixels`);
  });

  await check("the icon tiles show their pictures stretched over the tile", async () => {
    const sizes = await pages.light.$$eval('[data-testid="exhibit-tiles"] img', (all) =>
      all.map((i) => [i.naturalWidth, Math.round(i.getBoundingClientRect().width), Math.round(i.getBoundingClientRect().height)]),
    );
    assert.deepEqual(sizes, [[8, 32, 32], [8, 20, 20]]);
  });

  await check("a tint's gradient fills the whole badge and tile behind the symbol or letter", async () => {
    const sizes = await pages.light.$$eval('[data-testid="exhibit-list-badges"] .layer .shape', (all) =>
      all.map((s) => `${s.getBoundingClientRect().width}x${s.getBoundingClientRect().height}`),
    );
    assert.deepEqual(new Set(sizes), new Set(["28x28"]));
    assert.equal(sizes.length, 16);
  });

  await check("content that takes all the room offered fills its frame: the tour's drawing, the section box", async () => {
    for (const name of ["tour-login-item", "tour-apps", "tour-window", "tour-widget"]) {
      const [width, height] = await pages.light.$eval(`[data-testid="exhibit-${name}"] canvas`, (c) => {
        const box = c.getBoundingClientRect();
        return [box.width, box.height];
      });
      assert.ok(width > 300 && height > 200, `${name}'s drawing is ${width} × ${height}`);
    }
    const box = await pages.light.$eval('[data-testid="exhibit-section-box"] .layer', (e) => e.getBoundingClientRect().width);
    assert.equal(box, 260);
  });

  await check("a canvas is drawn again as morphdom patches it: the orb turns", async () => {
    const seen = await pages.light.evaluate(async () => {
      const canvas = document.querySelector('[data-testid="exhibit-working-orb"] canvas');
      const frames = new Set();
      for (let i = 0; i < 6; i += 1) {
        await new Promise((resolve) => document.addEventListener("scene-updated", resolve, { once: true }));
        frames.add(canvas.toDataURL());
      }
      return { frames: frames.size, kept: canvas.isConnected && canvas.hasAttribute("data-drawn") };
    });
    assert.ok(seen.frames >= 3, `${seen.frames} distinct frames in six updates`);
    assert.ok(seen.kept);
  });

  await check("nothing is logged as an error", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
