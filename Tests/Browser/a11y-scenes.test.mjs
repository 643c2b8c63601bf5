// Walks every real scene (real-scenes.mjs) in one way of seeing it and fails on what a person who sees it that way
// could not use. The way is the first argument:
//   light, dark   axe-core's WCAG 2.2 AA rules find nothing serious or critical in any view of any scene;
//   more          the same in both schemes with `prefers-contrast: more`;
//   forced        the same under `forced-colors: active`, where an on switch and an off one, and a chosen chip
//                 and an unchosen one, must still differ in their pixels;
//   reflow        each window that reflows, at 320 × 200 and 640 × 400 CSS px (400 % and 200 % zoom of its
//                 window), scrolls no way but down, and every control in it can be scrolled to and pressed.
// Writes a screenshot of every view. Exits 77 (skipped) only when Chromium cannot start; a live window whose
// fixture could not start the daemon is skipped with its reason.
//
//     node a11y-scenes.test.mjs <way> <fixtures, in the order real-scenes.mjs names them> <assets> <output>
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { checks, launchChromium, startFixture } from "./harness.mjs";
import { liveUnavailable } from "./pages.mjs";
import { closePresented, realScenes, sceneFixtures } from "./real-scenes.mjs";

const [way, ...rest] = process.argv.slice(2);
const [assets, output] = rest.slice(-2);
const programs = Object.fromEntries(sceneFixtures.map((name, i) => [name, rest[i]]));
const ways = {
  light: { schemes: ["light"], features: [] },
  dark: { schemes: ["dark"], features: [] },
  more: { schemes: ["light", "dark"], features: [{ name: "prefers-contrast", value: "more" }] },
  forced: { schemes: ["light"], features: [{ name: "forced-colors", value: "active" }] },
  reflow: { schemes: ["light"], features: [] },
};
assert.ok(ways[way], `the way of seeing is one of ${Object.keys(ways)}`);
mkdirSync(output, { recursive: true });

const scenes = realScenes.filter((scene) => way !== "reflow" || scene.reflows);
const work = mkdtempSync(join(tmpdir(), `mirelund-a11y-${way}-`));
const servers = [];
const bases = {};
for (const fixture of new Set(scenes.map((scene) => scene.fixture))) {
  const { server, line } = await startFixture(programs[fixture], [join(work, `${fixture}-address`), assets]);
  servers.push(server);
  bases[fixture] = line;
}
const browser = await launchChromium(() => {
  for (const server of servers) server.stdin.end();
  rmSync(work, { recursive: true, force: true });
});
const { check, exitStatus } = checks();
const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");
const problems = [];

// Opens `path` of `fixture` in a window of `size`, seen in `scheme` the way this run sees it, settled.
async function open(fixture, path, size, scheme) {
  const page = await browser.newPage();
  await page.setViewport({ ...size, deviceScaleFactor: 1 });
  page.on("pageerror", (error) => problems.push(`${path}: ${error.message}`));
  const session = await page.createCDPSession();
  await session.send("Emulation.setEmulatedMedia",
    { features: [{ name: "prefers-color-scheme", value: scheme }, ...ways[way].features] });
  await page.goto(`${bases[fixture]}${path}/`, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  await page.evaluate(() => document.fonts.ready);
  return page;
}

// The serious and critical violations of WCAG 2.2 AA that axe-core finds on the page as it is now, one line each.
async function violations(page) {
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  const result = await page.evaluate(() => axe.run(document, {
    runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "wcag22aa"] },
    resultTypes: ["violations"],
  }));
  return result.violations
    .filter((v) => v.impact === "serious" || v.impact === "critical")
    .flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}) at ${n.target.join(" ")}: ${n.failureSummary.replaceAll("\n", " ")}`));
}

// What keeps the page from reflowing: its sideways scroll, and each control that cannot be scrolled to and pressed
// where it stands. Under a sheet or question only what it presents counts; the rest is out of reach on purpose.
const reflowFaults = (page) =>
  page.evaluate(async () => {
    const faults = [];
    const root = document.documentElement;
    if (root.scrollWidth > root.clientWidth + 1) faults.push(`the page scrolls sideways: ${root.scrollWidth} > ${root.clientWidth}`);
    const within = document.querySelector(".presentation") ?? document.querySelector("#scene");
    for (const box of within.querySelectorAll(".surface, .scroll, .list")) {
      if (getComputedStyle(box).overflowX !== "hidden" && box.scrollWidth > box.clientWidth + 1)
        faults.push(`a ${box.className} scrolls sideways: ${box.scrollWidth} > ${box.clientWidth}`);
    }
    const controls = [...within.querySelectorAll("button, input, select, a[href], [tabindex='0']")]
      .filter((c) => !c.closest("[inert], [aria-hidden=true]") && c.getClientRects().length > 0 && !c.disabled)
      .filter((c) => c.getBoundingClientRect().width > 1);
    for (const control of controls) {
      control.scrollIntoView({ block: "center", inline: "center" });
      await new Promise((resolve) => requestAnimationFrame(resolve));
      const r = control.getBoundingClientRect();
      const x = Math.min(Math.max(r.left + r.width / 2, r.left + 1), root.clientWidth - 1);
      const y = Math.min(Math.max(r.top + Math.min(r.height / 2, 8), 0), root.clientHeight - 1);
      const hit = document.elementFromPoint(x, y);
      const name = control.getAttribute("aria-label") || control.innerText?.trim().slice(0, 30) || control.tagName;
      if (r.left < -1 || r.right > root.clientWidth + 1) faults.push(`"${name}" runs past the side: ${Math.round(r.left)}…${Math.round(r.right)}`);
      else if (!hit || !(control === hit || control.contains(hit) || hit.contains(control) || hit.closest("label")?.contains(control)))
        faults.push(`"${name}" cannot be pressed where it stands: ${hit?.tagName}.${hit?.className}`);
    }
    return faults;
  });

const fileName = (text) => text.replace(/[^a-z0-9]+/gi, "-").replace(/^-|-$/g, "").toLowerCase();

// Visits every view of `scene` in `scheme`, handing each to `look(what, page)`; a view that cannot be reached is
// told to `look` as a fault of its own, and the walk goes on from the scene with nothing presented.
async function visit(scene, scheme, size, look, fault) {
  const path = scene.page(scheme);
  if (path === null) return;
  const page = await open(scene.fixture, path, size, scheme);
  try {
    if (scene.live && (await liveUnavailable(page))) return;
    if (scene.follows) await page.waitForFunction((s) => document.documentElement.dataset.scheme === s, { timeout: 10000 }, scheme);
    try {
      await scene.ready?.(page, { scheme, open: (other, otherSize) => open(scene.fixture, other, otherSize, scheme) });
    } catch (error) {
      fault(`${scene.name}, ${scheme}: not ready: ${error.message.split("\n")[0]}`);
      return;
    }
    for (const view of scene.views) {
      const what = `${scene.name}, ${view.name}, ${scheme}`;
      try {
        await view.reach(page);
      } catch (error) {
        await page.screenshot({ path: join(output, `${way}-unreached-${fileName(what)}.png`) });
        fault(`${what}: not reached: ${error.message.split("\n")[0]}`);
        await closePresented(page).catch(() => {});
        continue;
      }
      await look(what, page);
      await view.leave(page);
    }
  } finally {
    await page.close();
  }
}

// Whether two elements' pixels differ, the whole of each or only the `clip` box within each.
async function pixelsDiffer([a, b], clip) {
  const [first, second] = [await a.screenshot({ clip }), await b.screenshot({ clip })];
  return !Buffer.from(first).equals(Buffer.from(second));
}

// The first element of `selector` that is drawn, or null.
const drawn = (page, selector) =>
  page.evaluateHandle((selector) => [...document.querySelectorAll(selector)]
    .find((e) => e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().height > 0) ?? null, selector)
    .then((handle) => handle.asElement());

try {
  if (way === "reflow") {
    for (const size of [{ width: 320, height: 200 }, { width: 640, height: 400 }]) {
      await check(`every window reflows at ${size.width} × ${size.height} CSS px, every control within reach`, async () => {
        const found = [];
        for (const scene of scenes) {
          // An exhibit stands inside its caption's and the page's insets: its window gets `size` as a whole.
          const windowSize = scene.exhibits ? { width: size.width + 40, height: size.height } : size;
          await visit(scene, "light", windowSize, async (what, page) => {
            await page.screenshot({ path: join(output, `reflow-${size.width}-${fileName(what)}.png`) });
            for (const fault of await reflowFaults(page)) found.push(`${what}: ${fault}`);
          }, (line) => found.push(line));
        }
        assert.deepEqual(found, []);
      });
    }
  } else {
    await check(`axe-core finds nothing serious or critical in any real scene (${way})`, async () => {
      const found = [];
      for (const scheme of ways[way].schemes) {
        for (const scene of scenes) {
          await visit(scene, scheme, scene.size, async (what, page) => {
            await page.screenshot({ path: join(output, `${way}-${fileName(what)}.png`) });
            for (const line of await violations(page)) found.push(`${what}: ${line}`);
          }, (line) => found.push(line));
        }
      }
      assert.deepEqual(found, []);
    });
  }

  if (way === "forced") {
    await check("under forced colours an on switch differs from an off one, and a chosen chip from an unchosen one", async () => {
      const window = realScenes.find((scene) => scene.name === "the app window");
      const page = await open(window.fixture, window.page(), window.size, "light");
      try {
        if (await liveUnavailable(page)) return;
        await window.ready(page);
        await window.views.find((view) => view.name === "General").reach(page);
        await page.waitForSelector("input[role=switch]", { timeout: 10000 });
        const on = await drawn(page, "input[role=switch]:checked:not(:disabled)");
        const off = await drawn(page, "input[role=switch]:not(:checked):not(:disabled)");
        assert.ok(on && off, "the General pane shows an on switch and an off one");
        await page.screenshot({ path: join(output, "forced-switches.png") });
        assert.ok(await pixelsDiffer([on, off]), "an on switch and an off one look the same");

        await window.views.find((view) => view.name === "Now").reach(page);
        await window.views.find((view) => view.name === "the New block sheet").reach(page);
        const chosen = await page.waitForSelector(".presentation .button:is([aria-pressed=true],[aria-current=true])", { timeout: 10000 });
        const unchosen = await chosen.evaluateHandle((c) => [...c.parentElement.closest(".hstack, .vstack, .custom, .grid").querySelectorAll(".button")]
          .find((b) => b !== c && !b.matches("[aria-pressed=true],[aria-current=true]")));
        assert.ok(unchosen.asElement(), "an unchosen chip stands beside the chosen one");
        await page.screenshot({ path: join(output, "forced-chips.png") });
        // A few pixels of each chip's fill inside its edge, clear of its words.
        const fill = { x: 3, y: 6, width: 2, height: 2 };
        assert.ok(await pixelsDiffer([chosen, unchosen.asElement()], fill), "a chosen chip is filled like an unchosen one");
      } finally {
        await page.close();
      }
    });
  }

  await check("no page raised a script error", async () => assert.deepEqual(problems, []));
} finally {
  await browser.close();
  for (const server of servers) server.stdin.end();
  rmSync(work, { recursive: true, force: true });
}
process.exit(exitStatus());
