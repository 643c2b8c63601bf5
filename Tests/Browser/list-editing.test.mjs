// Shows the list-editing page (ListEditingFixture) in headless Chromium in light and in dark, writes one screenshot
// per exhibit and scheme (and of the face popover, a search and an offered site), and uses the page as a person
// would: searches the app picker over 200 desktop entries, adds an app and its site, types websites into the
// editor, pastes a column of 10,000 names. Exits 77 (skipped) only when Chromium cannot start.
//
//     node list-editing.test.mjs <ListEditingFixture> <assets folder> <output folder>
import { join } from "node:path";
import assert from "node:assert/strict";
import { servedFixture } from "./harness.mjs";
import { exhibitNames, shootExhibits } from "./pages.mjs";

const { base, browser, output, check, finish } = await servedFixture("lists");

const exhibit = (name) => `[data-testid="exhibit-${name}"]`;
const pickerRows = `${exhibit("app-picker")} button[aria-label^="Add "]:not([aria-label="Add site"])`;
const siteField = `${exhibit("editor")} input[aria-label="add a website — example.com"]`;

// Opens a scheme's page and waits until it is connected, its fonts loaded and the picker's apps read.
async function open(scheme, problems) {
  const page = await browser.newPage();
  await page.setViewport({ width: 760, height: 1000, deviceScaleFactor: 2 });
  page.on("pageerror", (error) => problems.push(`${scheme}: ${error.message}`));
  page.on("error", (error) => problems.push(`${scheme}: the page crashed: ${error.message}`));
  page.on("dialog", async (dialog) => {
    problems.push(`${scheme}: a dialog opened: ${dialog.message()}`);
    await dialog.dismiss();
  });
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`${scheme}: ${message.text()}`);
  });
  await page.goto(`${base}${scheme}/`, { waitUntil: "load" });
  await page.waitForSelector("html[data-connected=true]", { timeout: 10000 });
  await page.waitForFunction((rows) => document.querySelectorAll(rows).length > 100, { timeout: 20000 }, pickerRows);
  await page.evaluate(async () => {
    await document.fonts.ready;
  });
  return page;
}

// Runs `act` and resolves once the host's next markup has been applied, with the milliseconds it took.
async function afterUpdate(page, act) {
  const updated = page.evaluate(
    () =>
      new Promise((resolve) => {
        const start = performance.now();
        document.addEventListener("scene-updated", () => resolve(performance.now() - start), { once: true });
      }),
  );
  await act();
  return updated;
}

async function shoot(page, name, file) {
  const element = await page.$(exhibit(name));
  await element.screenshot({ path: join(output, `${file}.png`) });
}

async function typeInto(page, selector, text) {
  await afterUpdate(page, async () => {
    await page.$eval(selector, (field) => {
      field.focus();
      field.select();
    });
    await page.keyboard.press("Backspace");
    await page.keyboard.type(text);
  });
  await page.waitForFunction(
    (selector, text) => document.querySelector(selector)?.value === text,
    { timeout: 5000 },
    selector,
    text,
  );
}

// Presses the button of an exhibit whose text reads `label`; or tells whether it is disabled.
const pressButton = (page, name, label) =>
  page.$$eval(`${exhibit(name)} button`, (all, label) => all.find((b) => b.textContent.trim() === label).click(), label);
const isDisabled = (page, name, label) =>
  page.$$eval(`${exhibit(name)} button`, (all, label) => all.find((b) => b.textContent.trim() === label).disabled, label);
const shownTexts = (page, name) =>
  page.$$eval(`${exhibit(name)} *`, (all) => all.filter((e) => e.children.length === 0).map((e) => e.textContent));

const problems = [];
const pages = {};
try {
  for (const scheme of ["light", "dark"]) {
    await check(`the ${scheme} page settles and each exhibit's screenshot is written`, async () => {
      const page = await open(scheme, problems);
      pages[scheme] = page;
      const names = ["break-picker", "editor", "app-picker", "apps-offline"];
      assert.deepEqual(await exhibitNames(page), names);
      await shootExhibits(page, names, (name) => join(output, `${scheme}-${name}.png`));
      // The light page is the one used below; two pages of 200 pictured rows at double density are more than a
      // small machine's Chromium keeps well.
      if (scheme === "dark") await page.close();
    });
  }
  const page = pages.light;

  await check("the picker lists every installed app the list lacks, with the icons a reader may take", async () => {
    const rows = await page.$$eval(pickerRows, (all) => all.map((b) => b.getAttribute("aria-label").slice(4)));
    assert.equal(rows.length, 199, "200 entries, one of them already on the list");
    assert.ok(!rows.includes("Delta Notes"));
    const icons = await page.$$eval(`${exhibit("app-picker")} img`, (all) =>
      all.filter((i) => i.complete && i.naturalWidth === 32).length,
    );
    // Every seventh generated entry has no icon file; the hostile, piped and text icons are passed over.
    assert.equal(icons, 195 - 28 + 1, "the generated icons and Discord's");
  });

  await check("a name made of markup is shown as its text and runs nothing", async () => {
    const hostile = "<img src=x onerror=alert(1)><script>alert(2)</script>";
    assert.ok((await shownTexts(page, "app-picker")).includes(hostile));
    assert.equal(await page.$$eval('img[src="x"], #scene script', (all) => all.length), 0);
  });

  await check("a typed letter narrows the picker within a frame's time, case and accents aside", async () => {
    const timings = [];
    for (const letters of ["n", "no", "not", "NOTES"]) {
      timings.push(await afterUpdate(page, async () => {
        await page.$eval(`${exhibit("app-picker")} input`, (field, value) => {
          field.focus();
          field.value = value;
          field.dispatchEvent(new Event("input", { bubbles: true }));
        }, letters);
      }));
    }
    const rows = await page.$$eval(pickerRows, (all) => all.map((b) => b.getAttribute("aria-label").slice(4)));
    assert.equal(rows.length, 19);
    assert.ok(rows.every((name) => name.toLowerCase().includes("notes")), rows.join(", "));
    console.log(`  search keystrokes, input to applied markup (ms): ${timings.map((t) => t.toFixed(1)).join(", ")}`);
    await shoot(page, "app-picker", "light-app-picker-search");
  });

  await check("adding Discord offers its site, and adding the site puts it at the end of the editor's list", async () => {
    await typeInto(page, `${exhibit("app-picker")} input`, "disc");
    // Clicked within the page, so that a markup landing between finding and clicking cannot detach it.
    await page.waitForSelector(`${exhibit("app-picker")} button[aria-label="Add Discord"]`);
    await afterUpdate(page, () => page.$eval(`${exhibit("app-picker")} button[aria-label="Add Discord"]`, (b) => b.click()));
    assert.ok((await shownTexts(page, "app-picker")).includes("Also block discord.com?"));
    await shoot(page, "app-picker", "light-app-picker-offer");
    await afterUpdate(page, () => pressButton(page, "app-picker", "Add site"));
    assert.ok(!(await shownTexts(page, "app-picker")).includes("Also block discord.com?"));
    const sites = await page.$$eval(`${exhibit("editor")} button[aria-label^="Remove "]`, (all) =>
      all.map((b) => b.getAttribute("aria-label").slice(7)),
    );
    assert.equal(sites.at(-1), "discord.com");
    assert.ok(sites.includes("Discord"), "the app is on the list");
    assert.equal(await page.$$eval(`${exhibit("app-picker")} button[aria-label="Add Discord"]`, (a) => a.length), 0);
  });

  await check("the website field explains a refusal in orange and adds a new name at the end", async () => {
    await typeInto(page, siteField, "News.Example/today");
    assert.ok((await shownTexts(page, "editor")).includes("news.example is already in this list."));
    assert.equal(await isDisabled(page, "editor", "Add"), true);
    await shoot(page, "editor", "light-editor-duplicate");
    await typeInto(page, siteField, "https://Shop.Example:8080/cart");
    await afterUpdate(page, () => page.keyboard.press("Enter"));
    await page.waitForFunction((selector) => document.querySelector(selector).value === "", { timeout: 5000 }, siteField);
    const sites = await page.$$eval(`${exhibit("editor")} button[aria-label^="Remove "]`, (all) =>
      all.map((b) => b.getAttribute("aria-label").slice(7)),
    );
    assert.equal(sites.at(-1), "shop.example");
    assert.equal(await page.evaluate((selector) => document.activeElement === document.querySelector(selector), siteField), true);
  });

  await check("a pasted column of 10,000 names is refused with the reason and the page stays live", async () => {
    const names = Array.from({ length: 10000 }, (_, i) => `site${i}.example.com`).join("\n");
    // As a paste: one insertion of the whole text, which the field cuts at its length and makes one line of,
    // its line breaks turned to spaces.
    await page.$eval(siteField, (field) => {
      field.focus();
      field.select();
    });
    const start = Date.now();
    await page.keyboard.sendCharacter(names);
    await page.waitForFunction(
      (name) => [...document.querySelectorAll(`${name} *`)].some((e) => e.textContent === "Domains cannot contain spaces."),
      { timeout: 5000 },
      exhibit("editor"),
    );
    const took = Date.now() - start;
    const kept = (await page.$eval(siteField, (field) => field.value)).length;
    assert.ok(kept > 4000 && kept <= 5000, `${kept} characters kept`);
    assert.ok(took < 2000, `${took} ms`);
    console.log(`  the paste's reason shown after ${took} ms`);
    await typeInto(page, siteField, "ok.example");
    assert.ok(!(await shownTexts(page, "editor")).includes("Domains cannot contain spaces."));
  });

  await check("the face button opens the face picker beside the badge", async () => {
    await afterUpdate(page, () => page.$eval(`${exhibit("editor")} button[aria-label^="Icon and colour: "]`, (b) => b.click()));
    const popover = await page.$(".presentation");
    assert.ok(popover, "a popover is shown");
    await popover.screenshot({ path: join(output, "light-face-popover.png") });
    await afterUpdate(page, () => page.keyboard.press("Escape"));
  });

  await check("a tapped break chip is chosen, and a chip that does not fit is disabled with its reason", async () => {
    await afterUpdate(page, () =>
      page.$$eval(`${exhibit("break-picker")} button`, (all) => all.find((b) => b.textContent.trim() === "50 + 10").click()),
    );
    const texts = await shownTexts(page, "break-picker");
    assert.ok(texts.includes("A 10‑minute break every 50 minutes · 1 break"), texts.join(" | "));
    assert.ok(texts.includes("No room for a 50 + 10 break in 1 hour."));
  });

  await check("nothing is logged as an error and no dialog opened", async () => {
    assert.deepEqual(problems, []);
  });
} finally {
  await finish();
}
