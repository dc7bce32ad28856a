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

// The page's text of the screen: row `row` from column `col` reads `text`.
function waitForText(row, col, text, ms = 15000) {
  return page.waitForFunction((r, c, t) => {
    const line = (document.getElementById("text").textContent.split("\n")[r] ?? "");
    return [...line].slice(c, c + [...t].length).join("") === t;
  }, { timeout: ms, polling: 50 }, row, col, text);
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
  assert.ok(used < 0.2, `the page worked ${used.toFixed(3)} s of 2 s while the machine waited for a key`);
  await cdp.detach();
});

test("choice 9 and a key end in the reset, and the machine starts again", async () => {
  await page.focus("#screen");
  await page.keyboard.type("9");
  await page.keyboard.press("Enter");
  await waitForScreen(RESET, "reset");
  await page.keyboard.press("Escape");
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

test("the CMOS memory is kept in the browser: a change survives a reload and the power-on test judges it", async () => {
  const bytes = await stored();
  assert.match(bytes ?? "", /^[0-9A-F]{128}$/, "the CMOS memory is in the browser's storage");
  // Change the equipment byte behind the checksum's back, as a bad battery might.
  const b = Buffer.from(bytes, "hex");
  b[0x14] ^= 0x01;
  b[0x0e] = 0;
  await page.evaluate((v) => localStorage.setItem("kmqt.cmos.bin", v), b.toString("hex").toUpperCase());
  await page.reload({ waitUntil: "load" });
  await waitForScreen(MENU, "menu-after-reload");
  const after = Buffer.from(await stored(), "hex");
  assert.equal(after[0x14], b[0x14], "the changed byte survived the reload");
  assert.ok(after[0x0e] & 0x40, "the power-on test found the checksum bad");
});

test("reset to template forgets the browser's CMOS memory", async () => {
  await Promise.all([page.waitForNavigation({ waitUntil: "load" }), page.click("#template")]);
  await waitForScreen(MENU, "menu-from-template");
  const fresh = Buffer.from(await stored() ?? "00", "hex");
  assert.equal(fresh[0x0e] & 0x40, 0, "the template's CMOS memory has a good checksum");
});
