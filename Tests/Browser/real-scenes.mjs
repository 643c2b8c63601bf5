// The scenes a person meets in the application, as the browser tests reach them from the fixture programs: the
// popover in each state, the app window's six sections with every sheet, question and picker they open, the first
// run's steps and the tour's cards, the cover over a blocked app, the desktop action's question, the update offer
// and the widget faces. One list, read by every test that walks the real scenes.
//
// A scene is a page of one fixture: `page(scheme)` gives its path for "light" or "dark" (null where the fixture
// has no page in that scheme), or `follows` says that one page follows the browser's colour scheme, as the live
// windows do. `size` is its window; `ready` waits until its first reads have settled. Its `views` are what to look
// at in it, in order: each is reached from the scene as it was left by the one before (`reach`), and put back
// (`leave`). `reflows` marks a window whose content must fit 320 CSS px; `exhibits` a page of exhibits, each of
// which is one window of its own.
import { clickFound, press, waitForSceneText } from "./pages.mjs";

// The fixture programs, in the order the tests are given them.
export const sceneFixtures = ["AppWindowFixture", "PopoverFixture", "OnboardingFixture", "ListsPaneFixture",
  "ListEditingFixture", "SettingsPanesFixture", "UninstallSheetFixture", "UpdatesFixture", "WidgetViewsFixture",
  "CoverAndQuestionFixture"];

// Waits for the host's next markup to be applied after `action`.
export async function updated(page, action) {
  const applied = page.evaluate(() => new Promise((resolve) => {
    document.addEventListener("scene-updated", resolve, { once: true });
    setTimeout(resolve, 3000);
  }));
  await action();
  await applied;
}

const presentation = (page) => page.waitForSelector(".presentation", { timeout: 10000 });

// Closes what is presented over the scene, as a person does with Escape.
export async function closePresented(page) {
  for (let i = 0; i < 3 && (await page.$(".presentation")); i += 1) {
    await updated(page, () => page.keyboard.press("Escape"));
  }
  await page.waitForFunction(() => !document.querySelector(".presentation"), { timeout: 10000 });
}

// Chooses the sidebar's row `row` and waits until its pane shows `words`.
const section = (row, words) => async (page) => {
  const option = await page.waitForFunction(
    (row) => [...document.querySelectorAll('[role="option"]')].find((o) => o.innerText.trim() === row), { timeout: 10000 }, row);
  await option.asElement().click();
  await page.waitForFunction((row) => [...document.querySelectorAll('[role="option"]')]
    .find((o) => o.innerText.trim() === row)?.getAttribute("aria-selected") === "true", { timeout: 10000 }, row);
  await waitForSceneText(page, words);
};

// Presses the first enabled button whose words begin with `start`, a line of their own or all of them.
const pressStarting = (page, start) =>
  clickFound(page, (start) => [...document.querySelectorAll("button")]
    .find((b) => !b.disabled && b.innerText.trim().split("\n")[0].trim() === start), start);

const pressing = (title) => async (page) => {
  await updated(page, () => pressStarting(page, title));
  await presentation(page);
};
const clicking = (selector, shown) => async (page) => {
  await updated(page, () => page.click(selector));
  await page.waitForSelector(shown, { timeout: 10000 });
};

const stay = async () => {};

// The views of the live app window: each section, then what each opens.
const windowViews = [
  { name: "Now", reach: section("Now", "Coming up"), leave: stay },
  { name: "the New block sheet", reach: pressing("New block\u2026"), leave: stay },
  { name: "the start question", reach: async (page) => {
    await updated(page, () => press(page, "Block "));
    await waitForSceneText(page, "Start blocking");
  }, leave: closePresented },
  { name: "Lists", reach: section("Lists", "Each list blocks websites, apps, or both."), leave: stay },
  { name: "the app picker", reach: pressing("Add app\u2026"), leave: closePresented },
  { name: "Schedules", reach: section("Schedules", "Schedules"), leave: stay },
  { name: "the schedule editor", reach: pressing("Add a schedule"), leave: closePresented },
  { name: "General", reach: section("General", "General"), leave: stay },
  { name: "the removal question", reach: clicking('[data-testid="remove-component"]', ".presentation"), leave: closePresented },
  { name: "Coverage", reach: section("Coverage", "Coverage"), leave: stay },
  { name: "About", reach: section("About", "About"), leave: stay },
  { name: "the acknowledgements", reach: clicking('[data-testid="show-acknowledgements"]', '[data-testid="acknowledgements-sheet"]'),
    leave: closePresented },
];

const inScheme = (prefix) => (scheme) => `${prefix}${scheme}`;
const asIs = { name: "as it opens", reach: stay, leave: stay };

export const realScenes = [
  { name: "the app window", fixture: "AppWindowFixture", follows: true, page: () => "window", size: { width: 860, height: 560 },
    live: true, reflows: true, views: windowViews,
    ready: (page) => page.waitForSelector('[role="option"]', { timeout: 10000 }) },
  { name: "the popover", fixture: "PopoverFixture", page: (scheme) => scheme, size: { width: 420, height: 900 },
    exhibits: true, reflows: true, views: [asIs],
    ready: (page) => waitForSceneText(page, "Background component running") },
  { name: "the first run and the tour's cards", fixture: "OnboardingFixture", page: (scheme) => scheme,
    size: { width: 900, height: 1000 }, exhibits: true, views: [asIs] },
  { name: "the tour window", fixture: "OnboardingFixture", follows: true, page: () => "tour", size: { width: 720, height: 380 },
    live: true, views: [asIs], ready: (page) => waitForSceneText(page, "New in ") },
  { name: "the Lists pane's app-filter prompt", fixture: "ListsPaneFixture", page: inScheme("prompt-"),
    size: { width: 860, height: 900 }, reflows: true, views: [asIs], ready: (page) => presentation(page) },
  { name: "the face picker", fixture: "ListsPaneFixture", page: inScheme("face-"), size: { width: 420, height: 360 },
    views: [asIs], ready: (page) => page.waitForSelector('[data-testid="face-picker"]', { timeout: 10000 }) },
  { name: "the list editor, the break picker and the app picker", fixture: "ListEditingFixture", page: (scheme) => scheme,
    size: { width: 760, height: 1000 }, exhibits: true, views: [asIs] },
  { name: "the General pane with its notices", fixture: "SettingsPanesFixture", page: inScheme("general-attention-"),
    size: { width: 860, height: 900 }, views: [asIs] },
  ...["reading", "refused", "confirming", "running", "stopped", "finished"].map((stage) => ({
    name: `the uninstall sheet, ${stage}`, fixture: "UninstallSheetFixture", size: { width: 640, height: 560 }, reflows: true,
    page: (scheme) => (scheme === "light" ? stage : ["confirming", "finished"].includes(stage) ? `${stage}-dark` : null),
    views: [asIs], ready: (page) => page.waitForSelector('[role="dialog"]', { timeout: 10000 }) })),
  { name: "the update offer", fixture: "UpdatesFixture", page: inScheme("offer-"), size: { width: 600, height: 220 },
    reflows: true, views: [asIs], ready: async (page, { scheme, open }) => {
      // The offer waits for a check that finds an update, and the About pane's "Show…".
      const about = await open(`about-${scheme}`, { width: 860, height: 900 });
      const server = await open(`server-${scheme}`, { width: 400, height: 400 });
      for (const [on, id] of [[about, "check-now"], [server, "server-offer"], [about, "show-update"]]) {
        await on.bringToFront();
        await (await on.waitForSelector(`[data-testid="${id}"]:not(:disabled)`, { timeout: 10000 })).click();
      }
      await about.close();
      await server.close();
      await page.bringToFront();
      await page.waitForSelector('[data-testid="offer-headline"]', { timeout: 10000 });
    } },
  { name: "the cover over a blocked app", fixture: "CoverAndQuestionFixture", page: inScheme("cover-"),
    size: { width: 1280, height: 800 }, reflows: true, views: [asIs] },
  { name: "the desktop question", fixture: "CoverAndQuestionFixture", page: inScheme("question-"),
    size: { width: 420, height: 190 }, reflows: true, views: [asIs], ready: (page) => waitForSceneText(page, "Start") },
  ...["ready", "confirming", "running", "scheduled", "notice", "empty"].flatMap((face) =>
    [["small", { width: 170, height: 170 }], ["medium", { width: 364, height: 170 }]].flatMap(([family, size]) =>
      ["full", "accented"].map((mode) => ({
        name: `the ${face} widget, ${family}, ${mode}`, fixture: "WidgetViewsFixture", size, views: [asIs],
        page: (scheme) => `${face}-${family}-${scheme}-${mode}`,
      })))),
];
