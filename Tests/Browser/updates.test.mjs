// Walks the About pane's update row (UpdatesFixture.cpp) through its states in headless Chromium, in light and in
// dark, over the real updates model: never checked, checking (the button held), a failed check, up to date with
// its time, an update waiting, the same held back by a block session, and the updater's offer window, whose
// "Remind Me Later" keeps the update waiting and "Skip This Version" lets it go. A screenshot of each state goes
// to the output folder; nothing may log an error. Exits 77 (skipped) only when Chromium cannot start.
//
//     node updates.test.mjs <UpdatesFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture, openScene } from "./harness.mjs";
import { disabled } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("updates");
const problems = [];

const open = (scene, width = 860, height = 900) =>
  openScene(browser, base, scene, problems, { width, height });

// Chromium in this mode ends when a page behind another is clicked, and takes no picture of one, so every
// press, wait and picture brings its page forward first.
const press = async (page, id) => {
  await page.bringToFront();
  await page.click(`[data-testid="${id}"]`);
};
const statusIs = async (page, pattern) => {
  await page.bringToFront();
  await page.waitForFunction(
    (source) => new RegExp(source).test(document.querySelector('[data-testid="updates-status"]')?.innerText ?? ""),
    { timeout: 10000, polling: 100 },
    pattern.source,
  );
};
const present = (page, id) => page.$(`[data-testid="${id}"]`).then((e) => e !== null);
const settles = (page, id, value) =>
  page.waitForFunction(
    (testid, expected) => {
      const e = document.querySelector(`[data-testid="${testid}"]`);
      return e !== null && (e.matches(":disabled") || !!e.querySelector(":disabled")) === expected;
    },
    { timeout: 10000, polling: 100 },
    id,
    value,
  );
const shot = async (page, scheme, name) => {
  await page.bringToFront();
  // Text that came after the page opened may still wait for its font.
  await page.evaluate(async () => {
    await Promise.all([...document.fonts].map((face) => face.load().catch(() => null)));
    await document.fonts.ready;
  });
  await page.screenshot({ path: join(output, `${scheme}-${name}.png`), fullPage: true });
};

try {
  for (const scheme of ["light", "dark"]) {
    await check(`${scheme}: the update row through a check, a failure, an update and a session`, async () => {
      const about = await open(`about-${scheme}`);
      const server = await open(`server-${scheme}`, 400, 400);
      await statusIs(about, /^Not checked yet$/);
      assert.match(await about.$eval('[data-testid="about-version"]', (e) => e.innerText), /Mirelund 2\.3 \(230\)/);
      assert.equal(await present(about, "show-update"), false);
      await shot(about, scheme, "never-checked");

      await press(about, "check-now");
      await statusIs(about, /^Checking…$/);
      await settles(about, "check-now", true);
      await shot(about, scheme, "checking");

      await press(server, "server-fail");
      await statusIs(about, /^Couldn't check: The server could not be reached securely \(Couldn't connect to server\)\.$/);
      await settles(about, "check-now", false);
      await shot(about, scheme, "failed");

      await press(about, "check-now");
      await statusIs(about, /^Checking…$/);
      await press(server, "server-up-to-date");
      await statusIs(about, /^You're up to date · last checked .*2025/);
      await shot(about, scheme, "up-to-date");

      await press(server, "server-offer");
      await statusIs(about, /^Mirelund 2\.4 is available$/);
      assert.equal(await present(about, "show-update"), true);
      assert.equal(await disabled(about, "check-now"), false);
      await shot(about, scheme, "available");

      await press(server, "server-session-start");
      await statusIs(about, /^Mirelund 2\.4 is available — after this session$/);
      await settles(about, "check-now", true);
      assert.equal(await present(about, "show-update"), false);
      await shot(about, scheme, "held-by-session");
      await press(server, "server-session-end");
      await statusIs(about, /^Mirelund 2\.4 is available$/);
      await settles(about, "check-now", false);
      await about.close();
      await server.close();
    });

    await check(`${scheme}: the offer window puts off or skips the waiting update`, async () => {
      const about = await open(`about-${scheme}`);
      const offer = await open(`offer-${scheme}`, 600, 220);
      await statusIs(about, /^Mirelund 2\.4 is available$/);
      await press(about, "show-update");
      await offer.bringToFront();
      await offer.waitForSelector('[data-testid="offer-headline"]', { timeout: 10000 });
      const text = await offer.evaluate(() => document.body.innerText);
      assert.match(text, /Mirelund 2\.4 is available/);
      assert.match(text, /You have 2\.3\. Installing asks for an administrator's password, then Mirelund opens again\./);
      for (const title of ["Skip This Version", "Remind Me Later", "Install and Relaunch"]) assert.match(text, new RegExp(title));
      await shot(offer, scheme, "offer");

      await press(offer, "offer-later");
      await offer.waitForFunction(() => !document.querySelector('[data-testid="offer-headline"]'), { timeout: 10000, polling: 100 });
      await statusIs(about, /^Mirelund 2\.4 is available$/);

      await press(about, "show-update");
      await offer.bringToFront();
      await offer.waitForSelector('[data-testid="offer-skip"]', { timeout: 10000 });
      await press(offer, "offer-skip");
      await statusIs(about, /^You're up to date · last checked /);
      assert.equal(await present(about, "show-update"), false);
      await about.close();
      await offer.close();
    });
  }
  await check("nothing logged an error", async () => assert.deepEqual(problems, []));
} finally {
  await finish();
}
