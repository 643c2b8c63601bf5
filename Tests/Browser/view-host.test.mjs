// Drives the fixture scene's page in headless Chromium: presses, typing, Return and Escape reach the host and
// its updates are seen in the page; Enter and Space on each control kind do what that control does, and the
// default and cancel actions take only what no other control takes; requests with a wrong secret, Host or Origin are refused; a scene
// sized to its content reports its own size, at which nothing in it scrolls; a screenshot is written. Exits 77 (skipped) only when Chromium cannot start.
//
//     node view-host.test.mjs <UiWebFixture> <assets folder> <output folder> [--round-trips N]
import { mkdtempSync, mkdirSync, rmSync } from "node:fs";
import { request } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import assert from "node:assert/strict";
import { checks, launchChromium, startFixture } from "./harness.mjs";

const [fixture, assets, output, ...rest] = process.argv.slice(2);
mkdirSync(output, { recursive: true });
const roundTrips = rest[0] === "--round-trips" ? Number(rest[1]) : 0;

const work = mkdtempSync(join(tmpdir(), "mirelund-browser-"));
const { server, line: url } = await startFixture(fixture, [join(work, "address"), assets]);
const { host, pathname } = new URL(url);

const browser = await launchChromium(() => {
  server.stdin.end();
  rmSync(work, { recursive: true, force: true });
});

const { check, exitStatus } = checks();

// The status of a GET of `path` sent with the given headers.
function status(path, headers) {
  return new Promise((resolve, reject) => {
    const [hostname, port] = host.split(":");
    const sent = request({ hostname, port, path, headers, setHost: false }, (response) => {
      response.resume();
      resolve(response.statusCode);
    });
    sent.on("error", reject);
    sent.end();
  });
}

const page = await browser.newPage();
await page.setViewport({ width: 480, height: 640 });
const problems = [];
page.on("pageerror", (error) => problems.push(error.message));
page.on("console", (message) => {
  if (message.type() === "error") problems.push(message.text());
});

// Waits for the host's next markup to be applied after `action`.
async function updated(action) {
  const applied = page.evaluate(() => new Promise((resolve) => document.addEventListener("scene-updated", resolve, { once: true })));
  await action();
  await applied;
}
const sceneText = () => page.$eval("#scene", (scene) => scene.innerText);
const buttonNamed = (label) => page.waitForSelector(`xpath/.//button[normalize-space(.)='${label}']`);

try {
  await check("the page loads with the scene and its socket connects", async () => {
    await page.goto(url, { waitUntil: "load" });
    await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
    assert.match(await sceneText(), /25 minutes/);
    assert.equal(await page.$$eval("[data-id]", (all) => all.length > 24), true);
  });

  await check("a press changes the model and the updated markup is shown", async () => {
    const longer = await buttonNamed("Longer");
    await updated(() => longer.click());
    assert.match(await sceneText(), /30 minutes/);
    await updated(async () => (await buttonNamed("Select")).click());
    assert.match(await sceneText(), /Selected/);
  });

  await check("typing reaches the model and comes back as the field's value", async () => {
    await page.click("input[placeholder=Note]");
    await page.keyboard.type("deep work");
    await page.waitForSelector('input[placeholder=Note][value="deep work"]', { timeout: 5000 });
  });

  await check("Escape and Return reach the host", async () => {
    await updated(async () => (await buttonNamed("Details")).click());
    await page.waitForSelector(".presentation.sheet", { timeout: 5000 });
    await page.screenshot({ path: join(output, "view-host-sheet.png") });
    await updated(() => page.keyboard.press("Escape"));
    assert.equal(await page.$(".presentation.sheet"), null);

    await updated(async () => (await buttonNamed("Details")).click());
    await page.waitForSelector(".presentation.sheet", { timeout: 5000 });
    // With focus on no control, Return is the default action's.
    await page.evaluate(() => document.activeElement?.blur());
    await updated(() => page.keyboard.press("Enter"));
    assert.equal(await page.$(".presentation.sheet"), null);
  });

  await check("Enter and Space act on the focused control; the default and cancel actions on what is left", async () => {
    const keys = await browser.newPage();
    keys.on("pageerror", (error) => problems.push(error.message));
    await keys.goto(url.replace(/fixture\/$/, "keys/"), { waitUntil: "load" });
    await keys.waitForSelector("html[data-connected=true]", { timeout: 10000 });
    const log = async () => (await keys.$eval("#scene", (scene) => scene.innerText)).match(/Log:(.*)/)[1].split(";").slice(0, -1);
    const focusOn = (selector) => async () => (await keys.waitForSelector(selector)).focus();
    const nothing = async () => keys.evaluate(() => document.activeElement?.blur());
    const skip = focusOn("xpath/.//button[normalize-space(.)='Skip']");
    const link = focusOn("a.link");
    const field = focusOn("input[placeholder=Name]");
    const toggle = focusOn("input[type=checkbox]");
    const menu = focusOn("details.menu > summary");
    const isOn = () => keys.$eval("input[type=checkbox]", (box) => box.checked);
    const isOpen = () => keys.$eval("details.menu", (details) => details.open);
    const cases = [
      { name: "Enter on a focused button presses it", focus: skip, key: "Enter", logged: ["skip"] },
      { name: "Space on a focused button presses it", focus: skip, key: "Space", logged: ["skip"] },
      { name: "Enter on a link follows it", focus: link, key: "Enter", logged: ["opened https://example.com/help"] },
      { name: "Space on a link does nothing", focus: link, key: "Space", logged: [] },
      { name: "Enter in a field submits it", focus: field, key: "Enter", logged: ["submit"] },
      { name: "Enter with no control focused presses the default", focus: nothing, key: "Enter", logged: ["continue"] },
      { name: "Escape presses the cancel action", focus: nothing, key: "Escape", logged: ["cancel"] },
      { name: "so it does from a focused button", focus: skip, key: "Escape", logged: ["cancel"] },
      { name: "Enter on a switch is not the default", focus: toggle, key: "Enter", logged: [],
        after: async () => assert.equal(await isOn(), false) },
      { name: "Space on a switch toggles it", focus: toggle, key: "Space", logged: [],
        after: async () => assert.equal(await isOn(), true) },
      { name: "Enter on a menu opens it", focus: menu, key: "Enter", logged: [],
        after: async () => assert.equal(await isOpen(), true) },
      { name: "Escape in an open menu closes it, not the page", focus: menu, key: "Escape", logged: [],
        after: async () => assert.equal(await isOpen(), false) },
      { name: "Space on a menu opens it", focus: menu, key: "Space", logged: [],
        after: async () => assert.equal(await isOpen(), true) },
      { name: "Enter on a menu's item presses it", focus: focusOn("xpath/.//button[normalize-space(.)='Rename']"), key: "Enter", logged: ["rename"] },
    ];
    for (const c of cases) {
      const before = (await log()).length;
      await c.focus();
      await keys.keyboard.press(c.key);
      // Escape from no focus marks the end of what the key did: the host handles the page's messages in order.
      await nothing();
      await keys.keyboard.press("Escape");
      await keys.waitForFunction((count) => document.querySelector("#scene").innerText.split(";").length - 1 >= count,
                                 { timeout: 5000 }, before + c.logged.length + 1);
      assert.deepEqual((await log()).slice(before), [...c.logged, "cancel"], c.name);
      await c.after?.();
    }
    await keys.close();
  });

  await check("a wrong secret, Host or Origin is refused", async () => {
    const wrongSecret = "/" + "0".repeat(64) + pathname.slice(65);
    assert.equal(await status(pathname, { Host: host }), 200);
    assert.equal(await status(wrongSecret, { Host: host }), 404);
    assert.equal(await status(pathname, { Host: "attacker.example" }), 403);
    assert.equal(await status(pathname, { Host: host, Origin: "http://attacker.example" }), 403);
    // A page of another origin cannot open the scene's socket either.
    const other = await browser.newPage();
    await other.goto("about:blank");
    const opened = await other.evaluate(
      (address) =>
        new Promise((resolve) => {
          const socket = new WebSocket(address);
          socket.onopen = () => resolve(true);
          socket.onerror = () => resolve(false);
        }),
      url.replace(/^http/, "ws") + "ws",
    );
    await other.close();
    assert.equal(opened, false);
  });

  await check("a scene sized to its content reports its own size, and a window of that size shows it all unscrolled", async () => {
    const fitted = await browser.newPage();
    fitted.on("pageerror", (error) => problems.push(error.message));
    await fitted.setViewport({ width: 900, height: 900 });
    const session = await fitted.createCDPSession();
    await session.send("Network.enable");
    const reports = [];
    // The first report comes with the socket's request, the later ones as messages.
    session.on("Network.webSocketCreated", ({ url: socketURL }) => {
      const first = new URL(socketURL).searchParams.get("environment");
      if (first) reports.push(JSON.parse(first));
    });
    session.on("Network.webSocketFrameSent", ({ response }) => {
      if (response.payloadData.includes('"environment"')) reports.push(JSON.parse(response.payloadData));
    });
    await fitted.goto(url.replace(/fixture\/$/, "keys-fitted/"), { waitUntil: "load" });
    await fitted.waitForSelector("html[data-connected=true]", { timeout: 10000 });
    const own = () => fitted.$eval("#scene", (scene) => {
      const box = scene.getBoundingClientRect();
      return { width: Math.ceil(box.right), height: Math.ceil(box.bottom) };
    });
    const reported = () => reports.length > 0 && { width: reports.at(-1).width, height: reports.at(-1).height };
    for (let tries = 0; tries < 50 && JSON.stringify(reported()) !== JSON.stringify(await own()); tries += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    const size = await own();
    assert.deepEqual(reported(), size, JSON.stringify(reports));
    assert.ok(size.width > 0 && size.width < 900, `its own width, not the window's: ${size.width}`);
    await fitted.setViewport(size);
    const overflow = await fitted.evaluate(() => ({
      x: document.documentElement.scrollWidth - innerWidth,
      y: document.documentElement.scrollHeight - innerHeight,
    }));
    assert.deepEqual(overflow, { x: 0, y: 0 });
    await fitted.close();
  });

  await check("a 320-px-wide window shrinks the row that holds a field rather than scroll sideways", async () => {
    const narrow = await browser.newPage();
    await narrow.setViewport({ width: 320, height: 640 });
    await narrow.goto(url, { waitUntil: "load" });
    await narrow.waitForSelector("html[data-connected=true]", { timeout: 10000 });
    const widths = await narrow.evaluate(() => [document.documentElement.scrollWidth, document.documentElement.clientWidth]);
    await narrow.close();
    assert.equal(widths[0], widths[1]);
  });

  await check("the page is drawn with the bundled font and icons, and logs no error", async () => {
    await page.screenshot({ path: join(output, "view-host.png") });
    const font = await page.evaluate(async () => {
      await document.fonts.ready;
      return document.fonts.check('13px "Inter"');
    });
    assert.equal(font, true);
    assert.deepEqual(problems, []);
  });

  if (roundTrips > 0) {
    // Press to updated DOM, as the page sees it: from the click to the morphed scene.
    const times = await page.evaluate(async (count) => {
      const button = [...document.querySelectorAll("button")].find((b) => b.innerText.trim() === "Longer");
      const result = [];
      for (let i = 0; i < count; i += 1) {
        const id = button.dataset.id;
        const started = performance.now();
        const seen = new Promise((resolve) => document.addEventListener("scene-updated", resolve, { once: true }));
        document.querySelector(`[data-id="${CSS.escape(id)}"]`).click();
        await seen;
        result.push(performance.now() - started);
      }
      return result;
    }, roundTrips);
    times.sort((a, b) => a - b);
    const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(2);
    console.log(`press-to-updated-DOM over ${times.length} presses: median ${at(0.5)} ms, p90 ${at(0.9)} ms, max ${at(1)} ms`);
  }
} finally {
  await browser.close();
  server.stdin.end();
  rmSync(work, { recursive: true, force: true });
}
process.exit(exitStatus());
