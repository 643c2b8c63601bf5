// What the browser tests share: a fixture program started and its first line (the page's address) read,
// Chromium launched headless — the test skipped (exit 77) only when Chromium cannot start — and named checks
// that go on past a failure and give the exit status.
import { spawn, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import assert from "node:assert/strict";
import puppeteer from "puppeteer-core";

// Starts `fixture` with `args`; resolves to the fixture process and the first line it writes.
export async function startFixture(fixture, args) {
  const server = spawn(fixture, args, { stdio: ["pipe", "pipe", "inherit"] });
  const line = await new Promise((resolve, reject) => {
    createInterface({ input: server.stdout }).once("line", resolve);
    server.once("exit", (code) => reject(new Error(`the fixture ended with ${code}`)));
  });
  return { server, line };
}

// Launches Chromium (CHROMIUM names another binary); when it cannot start, runs `cleanUp` and exits 77.
export async function launchChromium(cleanUp) {
  try {
    return await puppeteer.launch({
      executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
      headless: true,
      args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
      timeout: 30000,
    });
  } catch (error) {
    console.log(`SKIPPED: Chromium cannot start: ${error.message.split("\n")[0]}`);
    cleanUp();
    process.exit(77);
  }
}

// `check(name, body)` runs one named check and reports it; `exitStatus()` prints the tally and gives 0 when
// every check passed.
export function checks() {
  let passed = 0;
  let failed = 0;
  return {
    async check(name, body) {
      try {
        await body();
        passed += 1;
        console.log(`ok - ${name}`);
      } catch (error) {
        failed += 1;
        console.log(`not ok - ${name}\n  ${String(error.stack ?? error).replaceAll("\n", "\n  ")}`);
      }
    },
    exitStatus() {
      console.log(`${passed} passed, ${failed} failed`);
      return failed === 0 ? 0 : 1;
    },
  };
}

// Chromium launched and named checks; `finish()` closes the browser, runs `cleanUp` and exits with the checks'
// status.
async function checkedBrowser(cleanUp) {
  const browser = await launchChromium(cleanUp);
  const { check, exitStatus } = checks();
  const finish = async () => {
    await browser.close();
    cleanUp();
    process.exit(exitStatus());
  };
  return { browser, check, finish };
}

// A fixture page for a test run as `node <test> <fixture> <assets folder> <output folder>`: the output folder made,
// the fixture started with its address file in a fresh temp folder (`work`), Chromium launched, and named checks.
// `finish()` closes the browser, ends the fixture, removes `work` and exits with the checks' status.
export async function servedFixture(name) {
  const [fixture, assets, output] = process.argv.slice(2);
  mkdirSync(output, { recursive: true });
  const work = mkdtempSync(join(tmpdir(), `mirelund-${name}-`));
  const { server, line: base } = await startFixture(fixture, [join(work, "address"), assets]);
  const { browser, check, finish } = await checkedBrowser(() => {
    server.stdin.end();
    rmSync(work, { recursive: true, force: true });
  });
  return { base, browser, output, work, check, finish };
}

// Every fixture page, for a test run as
// `node <test> <UiWebFixture> <DesignFixture> <UiLayoutPages> <assets folder> <output folder>`: both fixtures
// started and the layout pages written (beside the page fonts) in a fresh temp folder, Chromium launched, and
// named checks. `scenePage(path)` is the view host's page at `path` and `designBase` the design exhibits' address.
// `finish()` closes the browser, ends the fixtures, removes the folder and exits with the checks' status.
export async function fixturePages(name) {
  const [uiFixture, designFixture, layoutPages, assets, output] = process.argv.slice(2);
  mkdirSync(output, { recursive: true });
  const work = mkdtempSync(join(tmpdir(), `mirelund-${name}-`));
  const ui = await startFixture(uiFixture, [join(work, "ui-address"), assets]);
  const design = await startFixture(designFixture, [join(work, "design-address"), assets]);
  const layoutFolder = join(work, "layout");
  assert.equal(spawnSync(layoutPages, [layoutFolder], { stdio: "inherit" }).status, 0, "the layout pages are written");
  symlinkSync(join(assets, "fonts"), join(layoutFolder, "fonts"));
  const { browser, check, finish } = await checkedBrowser(() => {
    ui.server.stdin.end();
    design.server.stdin.end();
    rmSync(work, { recursive: true, force: true });
  });
  const scenePage = (path) => ui.line.replace(/fixture\/$/, path);
  // Opens each design exhibits page once its chips are placed, and each layout page, with `open(url, size)`;
  // hands it to `visit(what, page)` and closes it.
  const visitDesignAndLayoutPages = async (open, visit) => {
    for (const scheme of ["light", "dark"]) {
      const page = await open(`${design.line}${scheme}/`, { width: 720 });
      await page.waitForSelector('[data-testid="exhibit-chips"] .custom', { timeout: 10000 });
      await visit(`design ${scheme}`, page);
      await page.close();
    }
    for (const file of readdirSync(layoutFolder).filter((name) => name.endsWith(".html"))) {
      const page = await open(`file://${layoutFolder}/${file}`, { width: 720, height: 400 });
      await visit(`layout ${file}`, page);
      await page.close();
    }
  };
  return { scenePage, designBase: design.line, visitDesignAndLayoutPages, browser, output, check, finish };
}

// Opens `scene` of the fixture at `base` in a new page of `size`, once its socket is connected and its fonts are
// loaded; the page's script errors and console errors go into `problems`, named by the scene.
export async function openScene(browser, base, scene, problems, size) {
  const page = await browser.newPage();
  await page.setViewport({ ...size, deviceScaleFactor: 2 });
  page.on("pageerror", (error) => problems.push(`${scene}: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`${scene}: ${message.text()}`);
  });
  await page.goto(`${base}${scene}/`, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  await page.evaluate(() => document.fonts.ready);
  return page;
}
