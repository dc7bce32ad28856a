// The browser test of the web page: build-web/ served from 127.0.0.1, driven by headless
// Chromium through the DevTools protocol (puppeteer-core with the Chromium found on PATH).
//   node --test web/test/page_test.mjs      (after make web; see the README)
// Settings: KMQT_WEB_PAGE (default build-web), KMQT_CHROMIUM (default: chromium on PATH),
// KMQT_WEB_SCREENSHOT (default build-web/screenshot.png).
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { accessSync, constants, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import puppeteer from "puppeteer-core";
import { serve } from "./serve.mjs";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const PAGE = resolve(ROOT, process.env.KMQT_WEB_PAGE ?? "build-web");
const SHOT = resolve(ROOT, process.env.KMQT_WEB_SCREENSHOT ?? join(PAGE, "screenshot.png"));
const GOLDEN = join(ROOT, "tests/scenarios/main_menu/golden");
const MENU = readFileSync(join(GOLDEN, "menu.txt"), "utf8");
const RESET = readFileSync(join(GOLDEN, "reset.txt"), "utf8");

function findChromium() {
  if (process.env.KMQT_CHROMIUM) return process.env.KMQT_CHROMIUM;
  for (const dir of (process.env.PATH ?? "").split(delimiter))
    for (const name of ["chromium", "chromium-browser"]) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {}
    }
  throw new Error("no chromium on PATH (set KMQT_CHROMIUM)");
}

let server, url, browser, page, profile;

before(async () => {
  ({ server, url } = await serve(PAGE));
  profile = mkdtempSync(join(tmpdir(), "kmqt-chromium-"));
  const args = ["--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--autoplay-policy=no-user-gesture-required"];
  // Chromium will not start as root with its sandbox; users are not root.
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, userDataDir: profile, args,
                                     defaultViewport: { width: 1320, height: 1000 } });
  page = await browser.newPage();
  page.on("pageerror", (e) => console.error("page error:", e.message));
  page.on("dialog", (d) => d.accept());
});

after(async () => {
  await browser?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

const dump = () => page.evaluate(() => Module.UTF8ToString(Module._kmqt_web_screen_dump()));

// Waits until the screen dump is `golden`; on failure names the first line that differs.
async function waitForScreen(golden, what, ms = 15000) {
  try {
    await page.waitForFunction((g) => window.Module?.calledRun && Module.UTF8ToString(Module._kmqt_web_screen_dump()) === g,
                               { timeout: ms, polling: 50 }, golden);
  } catch (e) {
    const got = await dump().catch(() => "");
    const a = got.split("\n"), b = golden.split("\n");
    const i = b.findIndex((line, n) => a[n] !== line);
    writeFileSync(join(PAGE, `${what}.actual.txt`), got);
    assert.fail(`${what}: line ${i + 1} is\n  ${a[i]}\nexpected\n  ${b[i]}\n(the whole screen: ${PAGE}/${what}.actual.txt)`);
  }
}

// Waits for the page's text of the screen to pass `check`; on a timeout the failure shows it.
async function waitForPageText(what, check, arg, ms = 15000) {
  try {
    await page.waitForFunction(check, { timeout: ms, polling: 50 }, arg);
  } catch (e) {
    const text = await page.$eval("#text", (t) => t.textContent).catch(() => "");
    assert.fail(`no ${what} on the screen within ${ms} ms; it shows:\n${text}`);
  }
}

// Row `row` from column `col` reads `text`.
function waitForText(row, col, text, ms) {
  return waitForPageText(`"${text}" at ${row} ${col}`, ({ r, c, t }) => {
    const line = (document.getElementById("text").textContent.split("\n")[r] ?? "");
    return [...line].slice(c, c + [...t].length).join("") === t;
  }, { r: row, c: col, t: text }, ms);
}

const stored = () => page.evaluate(() => localStorage.getItem("kmqt.cmos.bin"));

test("the page loads and shows the main menu cell-exact, its text in the page too", async () => {
  const start = Date.now();
  await page.goto(url, { waitUntil: "load" });
  await waitForText(10, 21, "SELECT THE ACTION DESIRED");
  console.log(`the main menu showed ${Date.now() - start} ms after the page was asked for`);
  await waitForScreen(MENU, "menu");
  assert.equal(await page.$eval("body", (b) => b.dataset.state), "on");
  const text = await page.$eval("#text", (t) => t.textContent);
  assert.equal(text, MENU.split("--\n")[0]);
});

test("a screenshot of the menu is written", async () => {
  await page.screenshot({ path: SHOT });
  assert.ok(readFileSync(SHOT).subarray(1, 4).toString() === "PNG");
  console.log(`screenshot: ${SHOT}`);
});

test("the idle page leaves the processor alone", async () => {
  const cdp = await page.createCDPSession();
  await cdp.send("Performance.enable");
  const busy = async () => {
    const { metrics } = await cdp.send("Performance.getMetrics");
    return metrics.find((m) => m.name === "TaskDuration").value;
  };
  const before = await busy();
  await new Promise((ok) => setTimeout(ok, 2000));
  const used = await busy() - before;
  console.log(`idle at the menu for 2 s: ${(used * 1000).toFixed(0)} ms of work in the page`);
  assert.ok(used < 0.3, `the page worked ${used.toFixed(3)} s of 2 s while the machine waited for a key`);
  await cdp.detach();
});

test("choice 9 and a key end in the reset, and the machine starts again", async () => {
  await page.focus("#screen");
  await type("9", "Enter");
  await waitForScreen(RESET, "reset");
  await type("Escape");
  await page.waitForFunction(() => document.body.dataset.resets === "1", { timeout: 10000 });
  await waitForScreen(MENU, "menu-after-reset");
});

test("the page's Ctrl-Alt-Del button restarts the PC", async () => {
  await page.click('button[data-key="Ctrl-Alt-Del"]');
  await page.waitForFunction(() => document.body.dataset.resets === "2", { timeout: 10000 });
  await waitForScreen(MENU, "menu-after-ctrl-alt-del");
});

test("the screen dump downloads in the script's format; an empty printer says so", async () => {
  const dir = mkdtempSync(join(tmpdir(), "kmqt-downloads-"));
  try {
    const cdp = await browser.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
    await page.click("#get-screen");
    const file = join(dir, "screen.txt");
    for (let i = 0; i < 200 && !existsSync(file); i++) await new Promise((ok) => setTimeout(ok, 25));
    assert.equal(readFileSync(file, "utf8"), MENU);
    await page.click("#get-printer");
    assert.match(await page.$eval("#state", (s) => s.textContent), /Nothing has been printed yet/);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// Types keys as a script's `keys` does: each once the machine waits for a key with nothing
// typed ahead, the next once it has taken that one.
async function type(...keys) {
  for (const k of keys) {
    await page.waitForFunction(() => document.body.dataset.keyWait === "yes", { timeout: 15000, polling: 20 });
    const taken = await page.$eval("body", (b) => Number(b.dataset.keysTaken));
    await page.keyboard.press(k);
    await page.waitForFunction((n) => Number(document.body.dataset.keysTaken) > n, { timeout: 15000, polling: 20 }, taken);
  }
}

function waitForAnywhere(text, ms) {
  return waitForPageText(`"${text}"`, (t) => document.getElementById("text").textContent.includes(t), text, ms);
}

// On the host's clock the processor is held to the profile's 8 MHz, so tests 4 (timer) and 5
// (CMOS and clock), whose polling loops are bounded by counts, see the two seconds they measure.
test("one pass of the bundled test modules runs in the page without an error", async () => {
  await page.focus("#screen");
  await type("1", "Enter");
  await waitForText(22, 1, "IS THE LIST OF OPTIONS CORRECT");
  await type("Enter");
  await waitForText(22, 1, "TYPE TEST NUMBERS REQUIRED");
  await type("Enter", "Enter", "Enter", "Enter");
  await waitForText(22, 1, "TYPE TEST NUMBERS REQUIRED", 120000);
  const rows = (await page.$eval("#text", (t) => t.textContent)).split("\n").slice(6, 14);
  rows.forEach((row, i) => {
    assert.match(row, new RegExp(`^│ +${i + 1}  .* 1 +0 +│$`), `test ${i + 1}: ${row}`);
  });
  await type("Q", "Enter");
  await waitForScreen(MENU, "menu-after-run");
});

test("a CMOS change and a clock set in the setup editor survive a reload; the power-on test judges them", async () => {
  await page.focus("#screen");
  await type("3", "Enter");
  await waitForText(0, 0, "CURRENT DATE IS:");
  await type(..."6-15-2085", "Enter");
  await waitForText(0, 0, "CURRENT TIME IS:");
  await type("Enter");
  await waitForText(0, 0, "YOU HAVE SET");
  await type("Enter");
  await waitForText(4, 0, "THE FOLLOWING OPTIONS HAVE BEEN SET:");
  await type("n", "Enter");
  await waitForText(0, 0, "YOUR DISKETTE DRIVE TYPES");
  await type("Enter");
  await waitForText(0, 0, "YOUR FIXED DISK DRIVE TYPES");
  await type("Enter");
  await waitForText(0, 0, "THE PRIMARY DISPLAY IS ATTACHED TO");
  await type("Enter");
  await waitForText(0, 0, "SCREEN WIDTH SELECTION:");
  await type("1", "Enter");
  await waitForText(0, 0, "BASE MEMORY SIZE IS");
  await type("n", "Enter");
  await waitForText(0, 0, "ENTER CORRECT BASE MEMORY SIZE");
  await type("0", "5", "1", "2", "Enter");
  await waitForText(0, 0, "BASE MEMORY SIZE IS");
  await type("Enter");
  await waitForText(0, 0, "EXPANSION MEMORY SIZE IS");
  await type("Enter");
  await waitForText(4, 0, "THE FOLLOWING OPTIONS HAVE BEEN SET:");
  await type("Enter");
  await waitForAnywhere("PRESS ESC TO EXIT");
  const resets = Number(await page.$eval("body", (b) => b.dataset.resets));
  await type("Enter");
  await waitForAnywhere("WHILE SYSTEM RESETS");
  await type("Enter");
  await page.waitForFunction((n) => Number(document.body.dataset.resets) === n + 1, { timeout: 10000 }, resets);
  // The power-on test finds 512 KB configured where the machine has 640 KB, and waits for F1.
  await waitForText(1, 0, "164-Memory Size Error-(Run SETUP)");
  await waitForText(2, 0, '(RESUME = "F1" KEY)');
  await type("F1");
  await waitForScreen(MENU, "menu-after-setup");
  const saved = Buffer.from(await stored(), "hex");
  assert.deepEqual([saved[0x15], saved[0x16]], [0x00, 0x02], "512 KB of base memory saved");
  const offset = await page.evaluate(() => localStorage.getItem("kmqt.clock-offset"));
  assert.ok(Number(offset) > 50 * 365 * 86400, `the clock set decades ahead (offset ${offset} s)`);

  await page.reload({ waitUntil: "load" });
  await waitForText(2, 0, '(RESUME = "F1" KEY)');
  await type("F1");
  await waitForScreen(MENU, "menu-after-reload");
  // The CMOS memory reaches the storage a moment after the power-on test writes it.
  await page.waitForFunction(() => parseInt(localStorage.getItem("kmqt.cmos.bin")?.slice(0x0e * 2, 0x0e * 2 + 2), 16) & 0x10,
                             { timeout: 5000 }).catch(() => {});
  const after = Buffer.from(await stored(), "hex");
  assert.deepEqual([after[0x15], after[0x16]], [0x00, 0x02], "the setting survived the reload");
  assert.ok(after[0x0e] & 0x10, "the power-on test found the memory size not as configured");
  assert.equal(after[0x32], 0x20, "the RTC runs in the 21st century");
  assert.equal(await page.evaluate(() => localStorage.getItem("kmqt.clock-offset")), offset);
  await page.focus("#screen");
  await type("3", "Enter");
  await waitForAnywhere("MEMORY SIZE ERROR");
  await type("Enter");
  await waitForText(0, 0, "CURRENT DATE IS:");
  await waitForAnywhere("-2085");
});

test("reset to template forgets the browser's CMOS memory", async () => {
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("#template")]);
  await waitForScreen(MENU, "menu-from-template");
  const fresh = Buffer.from(await stored() ?? "", "hex");
  assert.deepEqual([fresh[0x0e], fresh[0x15], fresh[0x16]], [0x00, 0x80, 0x02], "the template's 640 KB, nothing to report");
});
