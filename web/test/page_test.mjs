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

const stateText = () => page.$eval("#state", (s) => s.textContent);

// Waits for a downloaded file to be there whole.
async function downloaded(file) {
  for (let i = 0; i < 200 && !existsSync(file); i++) await new Promise((ok) => setTimeout(ok, 25));
  return readFileSync(file);
}

test("the screen dump and picture download; an empty printer says so, until the next download says otherwise", async () => {
  const dir = mkdtempSync(join(tmpdir(), "kmqt-downloads-"));
  try {
    const cdp = await browser.target().createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: dir });
    await page.click("#get-printer");
    assert.match(await stateText(), /Nothing has been printed yet/);
    await page.click("#get-screen");
    assert.equal((await downloaded(join(dir, "screen.txt"))).toString("utf8"), MENU);
    const state = await stateText();
    assert.doesNotMatch(state, /Nothing has been printed/, "the note of the last button stays behind");
    assert.match(state, /screen\.txt downloaded/);
    await page.click("#get-picture");
    const png = await downloaded(join(dir, "screen.png"));
    assert.equal(png.subarray(1, 4).toString(), "PNG");
    assert.equal(png.readUInt32BE(16), 640);
    assert.equal(png.readUInt32BE(20), 400);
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

const faults = () => page.evaluate(() => JSON.parse(Module.UTF8ToString(Module._kmqt_web_faults())));
const faultValue = async (name) => (await faults()).find((f) => f.name === name).value;

const openFaults = (open) => page.$eval("#fault-list", (d, o) => { d.open = o; }, open);

test("the page's controls set and clear every fault of the catalogue while the PC runs", async () => {
  await openFaults(true);
  const catalogue = await faults();
  assert.ok(catalogue.length >= 7);
  for (const f of catalogue) {
    assert.equal(f.value, f.normal, `${f.name} on a fresh PC`);
    assert.ok(await page.$(`#fault-${f.name}`), `no control for ${f.name}`);
  }
  for (const f of catalogue) {
    if (f.values === "on or off") {
      await page.click(`#fault-${f.name}`);
      assert.equal(await faultValue(f.name), "on", f.name);
      await page.click(`#fault-${f.name}`);
      assert.equal(await faultValue(f.name), "off", f.name);
    } else {
      const samples = {
        "stuck-bits": "9FFFE:00:80", "serial-line-lost": "com1:cts", "serial-data-bits": "com2:01",
        "irq-dead": "8", "irq-mask-stuck": "11:1", "parity-error": "7A123", "speaker-gate-stuck": "low",
      };
      const value = samples[f.name] ?? "2500";
      await page.$eval(`#fault-${f.name}`, (field, v) => { field.value = v; }, value);
      await page.click(`button[data-fault="${f.name}"]`);
      assert.equal(await faultValue(f.name), value, f.name);
      await page.click(`button[data-clear-fault="${f.name}"]`);
      assert.equal(await faultValue(f.name), f.normal, `${f.name} cleared`);
    }
  }
  await page.$eval("#fault-printer-busy-us", (field) => { field.value = "lots"; });
  await page.click('button[data-fault="printer-busy-us"]');
  assert.match(await stateText(), /printer-busy-us: .*bad value "lots"/);
  await openFaults(false);
});

test("a fault set on the page is found by the module of its area; the line under the screen shows what runs", async () => {
  await openFaults(true);
  await page.click("#fault-printer-offline");
  await page.focus("#screen");
  await type("1", "Enter");
  // The list's question comes once a program run: this one began with the reload.
  await waitForText(22, 1, "IS THE LIST OF OPTIONS CORRECT");
  await type("Enter");
  await waitForText(22, 1, "TYPE TEST NUMBERS REQUIRED");
  await type("4", " ", "8", "Enter", "Enter", "Enter", "Enter");
  await page.waitForFunction(() => document.getElementById("run-status").textContent.startsWith("test 4 TIMER  pass 1 of 1"),
                             { timeout: 15000, polling: 20 });
  await waitForText(22, 1, "TYPE TEST NUMBERS REQUIRED", 60000);
  assert.equal(await page.$eval("#run-status", (s) => s.textContent), "", "nothing runs now");
  const rows = (await page.$eval("#text", (t) => t.textContent)).split("\n");
  assert.match(rows[9], /^│ +4  .* 1 +0 +│$/, rows[9]);
  assert.match(rows[13], /^│ +8  .* 1 +1 +│$/, `the printer test finds the printer off line: ${rows[13]}`);
  await type("Q", "Enter");
  await waitForScreen(MENU, "menu-after-fault-run");
  await page.click("#fault-printer-offline");
  assert.equal(await faultValue("printer-offline"), "off");
  await openFaults(false);
});

test("a module added to drive A is found after the next power-on", async () => {
  const bytes = await page.evaluate(() => Array.from(Module.FS.readFile("/machine/A/TIMER.KMD")));
  const dir = mkdtempSync(join(tmpdir(), "kmqt-module-"));
  try {
    writeFileSync(join(dir, "mine.kmd"), Buffer.from(bytes));
    writeFileSync(join(dir, "far too long a name.kmd"), Buffer.from(bytes));
    const input = await page.$("#module-file");
    await input.uploadFile(join(dir, "far too long a name.kmd"));
    await page.waitForFunction(() => /a module's name is NAME.KMD/.test(document.getElementById("state").textContent));
    await input.uploadFile(join(dir, "mine.kmd"));
    await page.waitForFunction(() => /A:.MINE.KMD is on drive A/.test(document.getElementById("state").textContent));
    assert.deepEqual(await page.evaluate(() => Array.from(Module.FS.readFile("/machine/A/MINE.KMD"))), bytes);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const resets = await page.$eval("body", (b) => b.dataset.resets);
  await page.click("#power");
  await waitForScreen(MENU, "menu-after-power-cycle");
  await page.focus("#screen");
  await type("1", "Enter");
  await waitForText(22, 1, "IS THE LIST OF OPTIONS CORRECT");
  const text = await page.$eval("#text", (t) => t.textContent);
  assert.equal(text.split("SYSTEM TIMER").length - 1, 2, "test 4 twice: TIMER.KMD and MINE.KMD");
  await type("Enter");
  await waitForText(22, 1, "TYPE TEST NUMBERS REQUIRED");
  await type("Q", "Enter");
  await waitForScreen(MENU, "menu-after-module");
  assert.equal(await page.$eval("body", (b) => b.dataset.resets), resets, "a power cycle is no reset");
});

// Every screen row and every button the page shows lies inside the window.
async function expectFits(what, least) {
  await page.waitForFunction(() => document.body.dataset.fit === `${document.documentElement.clientWidth}x${window.innerHeight}`,
                             { timeout: 5000 });
  const got = await page.evaluate(() => {
    const inside = (r) => r.top >= 0 && r.left >= 0 && r.bottom <= window.innerHeight + 0.5 && r.right <= window.innerWidth + 0.5;
    const screen = document.getElementById("screen").getBoundingClientRect();
    const off = [...document.querySelectorAll("button, input:not([type=file]):not(#touch-input), #run-status, #state")]
      .filter((b) => b.offsetParent !== null && !inside(b.getBoundingClientRect()))
      .map((b) => b.textContent || b.id);
    return { screen: { top: screen.top, left: screen.left, width: screen.width, height: screen.height, inside: inside(screen) },
             off, layout: document.body.dataset.layout, touch: !document.getElementById("touch").hidden };
  });
  console.log(`${what}: the screen ${got.screen.width.toFixed(0)} x ${got.screen.height.toFixed(0)}, controls ${got.layout}`);
  assert.ok(got.screen.inside, `${what}: the screen reaches out of the window: ${JSON.stringify(got.screen)}`);
  assert.ok(Math.abs(got.screen.width / got.screen.height - 1.6) < 0.01, `${what}: the screen's aspect`);
  assert.ok(got.screen.width >= least, `${what}: the screen is only ${got.screen.width} wide`);
  assert.deepEqual(got.off, [], `${what}: out of the window`);
  return got;
}

test("the page fits a laptop's window, a tablet's and a phone's: the whole screen and every button in view", async () => {
  await page.setViewport({ width: 1366, height: 657 });
  await expectFits("1366 x 657", 760);
  await page.setViewport({ width: 1024, height: 768 });
  await expectFits("1024 x 768", 640);
  // A phone: touch, and the page loaded as a phone loads it.
  await page.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 3 });
  await page.reload({ waitUntil: "load" });
  await waitForScreen(MENU, "menu-on-a-phone");
  const phone = await expectFits("390 x 844", 340);
  assert.ok(phone.touch, "the touch keys show on a phone");
});

test("on a touch screen the on-screen keyboard types, and the row of keys gives Enter", async () => {
  await page.tap("#touch-keyboard");
  assert.equal(await page.evaluate(() => document.activeElement.id), "touch-input");
  await page.waitForFunction(() => document.body.dataset.keyWait === "yes", { timeout: 15000, polling: 20 });
  await page.keyboard.sendCharacter("9");
  await page.tap('#touch button[data-key="Enter"]');
  await waitForScreen(RESET, "reset-from-the-touch-keys");
  await page.tap('#touch button[data-key="Esc"]');
  await waitForScreen(MENU, "menu-after-touch-reset");
});

test("one tab at a time runs the PC: a second tab says so and waits, then takes it over once the first is closed", async () => {
  const second = await browser.newPage();
  second.on("pageerror", (e) => console.error("page error:", e.message));
  await second.goto(url, { waitUntil: "load" });
  await second.waitForFunction(() => document.body.dataset.state === "elsewhere", { timeout: 15000, polling: 50 });
  assert.match(await second.$eval("#state", (e) => e.textContent), /runs in another tab of this browser/);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await second.evaluate(() => Boolean(window.Module?.calledRun)), false, "the second tab does not start the PC");
  await page.close();
  page = second;
  await waitForText(10, 21, "SELECT THE ACTION DESIRED");
  assert.equal(await page.$eval("body", (b) => b.dataset.state), "on");
});
