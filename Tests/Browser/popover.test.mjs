// Shows the popover (PopoverFixture.cpp) in headless Chromium in each of its states, in light and in dark, writes
// one screenshot per state and scheme, and checks what the eye would catch: every state is 320 points wide plus
// its padding, no two texts overlap, the notices stand where they belong, and the texts are this system's words.
// Exits 77 (skipped) only when Chromium cannot start.
//
//     node popover.test.mjs <PopoverFixture> <assets folder> <output folder>
import assert from "node:assert/strict";
import { servedFixture, openScene } from "./harness.mjs";
import { assertTextsApart, exhibitPages } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("popover");
const problems = [];

async function open(scene) {
  const page = await openScene(browser, base, scene, problems, { width: 420, height: 900 });
  // The reads the popovers make when they appear settle within a turn or two of the page.
  await page.waitForFunction(() => document.body.innerText.includes("Background component running"), { timeout: 10000 });
  return page;
}

const exhibitText = (page, name) => page.$eval(`[data-testid="exhibit-${name}"]`, (e) => e.innerText);

const exhibits = ["nothing-set-up", "setup", "running", "stranded", "update-waiting", "notification-ask", "not-responding"];
try {
  const pages = await exhibitPages(check, { open, output, exhibits,
    title: (scheme) => `the ${scheme} page shows every state and each screenshot is written` });

  await check("no two texts overlap in any state", () => assertTextsApart(pages.light, exhibits));

  await check("each state shows its own body between the header and the footer", async () => {
    const page = pages.light;
    const expect = {
      "nothing-set-up": ["One more step", "Install Background Component", "Not set up yet"],
      setup: ["What to block", "Start session", "Background component running"],
      running: ["Blocking 3 sites and 1 app", "Extend", "Background component running"],
      stranded: ["A block is still in place", "3 sites stayed blocked", "About 1h 30m was left when Mirelund last checked."],
      "update-waiting": ["Mirelund 2.1 is ready", "Update\u2026"],
      "notification-ask": ["Know when a block ends", "Not now", "Allow notifications"],
      "not-responding": ["Installed, but not responding.", "Not connected to the background component.", "Not responding"],
    };
    for (const [name, lines] of Object.entries(expect)) {
      const text = await exhibitText(page, name);
      let from = 0;
      for (const line of lines) {
        const at = text.indexOf(line, from);
        assert.ok(at >= 0, `${name}: "${line}" missing or out of order in:\n${text}`);
        from = at + line.length;
      }
      assert.ok(text.startsWith(`${name}\nMirelund`), `${name}: the header comes first`);
      assert.ok(text.trimEnd().endsWith("Quit"), `${name}: the footer comes last`);
    }
  });

  await check("the stranded notice speaks of this system, not of another's", async () => {
    const text = await exhibitText(pages.light, "stranded");
    assert.ok(text.includes("not restarting your computer"), text);
    assert.ok(!text.includes("Mac"), text);
  });

  await check("every popover is as wide as the others", async () => {
    const widths = await pages.light.$$eval("[data-testid^=exhibit-] > :last-child", (all) =>
      all.map((e) => Math.round(e.getBoundingClientRect().width)));
    assert.ok(widths.every((w) => w === widths[0]), `widths: ${widths}`);
  });

  await check("the pages raise no script error", async () => assert.deepEqual(problems, []));
} finally {
  await finish();
}
