// The page's script: draws the PC's screen from the cells the machine hands over, types keys
// through the machine's BIOS key table, rings the bell, offers the downloads and starts kmqt.js.
import { glyphs } from "./glyphs.js";

const COLS = 80, ROWS = 25, CW = 8, CH = 16;
const FOLDER = "/machine";
// The 16 colours of the PC's colour adapter, as 0xAABBGGRR for the canvas's pixel words.
const PALETTE = [0x000000, 0xaa0000, 0x00aa00, 0xaaaa00, 0x0000aa, 0xaa00aa, 0x0055aa, 0xaaaaaa,
                 0x555555, 0xff5555, 0x55ff55, 0xffff55, 0x5555ff, 0xff55ff, 0x55ffff, 0xffffff]
  .map((bgr) => (0xff000000 | bgr) >>> 0);
const BLINK_MS = 267;   // half a period of blinking characters (16 frames at 60 Hz)
const CURSOR_MS = 133;  // half a period of the cursor's blink (8 frames)

const canvas = document.getElementById("screen");
const monitor = document.getElementById("monitor");
const cursorBox = document.getElementById("cursor");
const textBox = document.getElementById("text");
const stateLine = document.getElementById("state");
const context = canvas.getContext("2d");
const image = context.createImageData(COLS * CW, ROWS * CH);
const pixels = new Uint32Array(image.data.buffer);

const font = new Uint8Array(256 * CH);
for (let i = 0; i < font.length; i++) font[i] = parseInt(glyphs.substr(i * 2, 2), 16);

const screen = { cells: new Uint8Array(COLS * ROWS * 2), flags: 0, row: 0, col: 0, text: "" };
let blinkTimer = null;
let blinkVisible = true;
let cursorTimer = null;
let resets = 0;

// --- drawing ----------------------------------------------------------------------------------

// Foreground, background and underline of an attribute byte, as the adapter shows it.
function colours(attr, flags) {
  let fg = attr & 0x0f, bg = attr >> 4, underline = false;
  if (flags & 2) bg &= 7;  // bit 7 blinks instead of brightening the background
  if (flags & 8) {
    // The monochrome adapter: 70h reverse, 00h and 08h hidden, x1h underlined.
    const base = attr & 0x77;
    if (base === 0x70) { fg = 0; bg = 7; }
    else if (base === 0x00) { fg = 0; bg = 0; }
    else { fg = 7 | (fg & 8); bg = 0; underline = (attr & 7) === 1; }
  }
  return [fg, bg, underline];
}

function draw() {
  const { cells, flags } = screen;
  let blinking = false;
  for (let r = 0; r < ROWS; r++) {
    for (let c = 0; c < COLS; c++) {
      const i = (r * COLS + c) * 2;
      const attr = cells[i + 1];
      let [fg, bg, underline] = colours(attr, flags);
      let ch = cells[i];
      if (!(flags & 4)) { ch = 0; bg = 0; }
      if (flags & 2 && attr & 0x80) {
        blinking = true;
        if (!blinkVisible) { ch = 0; underline = false; }
      }
      const fore = PALETTE[fg], back = PALETTE[bg];
      let p = r * CH * COLS * CW + c * CW;
      for (let y = 0; y < CH; y++, p += COLS * CW) {
        let bits = font[ch * CH + y];
        if (underline && y === CH - 1) bits = 0xff;
        for (let x = 0; x < CW; x++) pixels[p + x] = bits & (0x80 >> x) ? fore : back;
      }
    }
  }
  context.putImageData(image, 0, 0);
  // Blinking characters keep a timer only while some are on the screen.
  if (blinking && !blinkTimer) {
    blinkTimer = setInterval(() => { blinkVisible = !blinkVisible; draw(); }, BLINK_MS);
  } else if (!blinking && blinkTimer) {
    clearInterval(blinkTimer);
    blinkTimer = null;
    blinkVisible = true;
  }
  placeCursor();
}

// The hardware cursor: an underline in the cell's foreground colour; its timer runs only while
// it shows.
function placeCursor() {
  const { flags, row, col, cells } = screen;
  if (!(flags & 1)) {
    cursorBox.hidden = true;
    clearInterval(cursorTimer);
    cursorTimer = null;
    return;
  }
  cursorTimer ??= setInterval(() => cursorBox.classList.toggle("off"), CURSOR_MS);
  const [fg] = colours(cells[(row * COLS + col) * 2 + 1], flags);
  const rgb = PALETTE[fg];
  cursorBox.style.background = `rgb(${rgb & 0xff},${(rgb >> 8) & 0xff},${(rgb >> 16) & 0xff})`;
  cursorBox.style.left = `${(col / COLS) * 100}%`;
  cursorBox.style.width = `${100 / COLS}%`;
  cursorBox.style.top = `${((row + 14 / CH) / ROWS) * 100}%`;
  cursorBox.style.height = `${(2 / CH / ROWS) * 100}%`;
  cursorBox.hidden = false;
}

function show(cells, text, row, col, flags) {
  screen.cells.set(cells);
  Object.assign(screen, { text, row, col, flags });
  draw();
  textBox.textContent = text;
}

// --- the bell ---------------------------------------------------------------------------------

let audio = null;
function bell() {
  monitor.classList.add("bell");
  setTimeout(() => monitor.classList.remove("bell"), 150);
  try {
    audio ??= new AudioContext();
    const osc = audio.createOscillator(), gain = audio.createGain();
    osc.type = "square";
    osc.frequency.value = 800;
    gain.gain.value = 0.05;
    osc.connect(gain).connect(audio.destination);
    osc.start();
    osc.stop(audio.currentTime + 0.12);
  } catch (e) {
    // No sound here: the flash of the screen's frame stays.
  }
}

// The PC's speaker: a square wave at timer 2's frequency while the machine sounds it.
let speaker = null;
function tone(hz) {
  try {
    if (hz <= 0) {
      speaker?.osc.stop();
      speaker = null;
      return;
    }
    audio ??= new AudioContext();
    if (!speaker) {
      const osc = audio.createOscillator(), gain = audio.createGain();
      osc.type = "square";
      gain.gain.value = 0.04;
      osc.connect(gain).connect(audio.destination);
      osc.start();
      speaker = { osc };
    }
    speaker.osc.frequency.value = Math.min(hz, 20000);
  } catch (e) {
    speaker = null;  // no sound here
  }
}

// --- keys ---------------------------------------------------------------------------------------

// The browser's names for the keys the BIOS key table names otherwise.
const NAMED = {
  Enter: "Enter", Escape: "Esc", Backspace: "Backspace", Tab: "Tab", ArrowUp: "Up", ArrowDown: "Down",
  ArrowLeft: "Left", ArrowRight: "Right", Home: "Home", End: "End", PageUp: "PgUp", PageDown: "PgDn",
  Insert: "Ins", Delete: "Del",
};

// The key's name in the BIOS key table ("Ctrl-F1", "Alt-X", "Shift-Tab") or the character typed.
function keyName(e) {
  const ctrl = e.ctrlKey, alt = e.altKey && !e.getModifierState("AltGraph");
  if (ctrl && alt && (e.key === "Delete" || e.code === "NumpadDecimal")) return "Ctrl-Alt-Del";
  if ((e.key === "Pause" || e.key === "Cancel") && ctrl) return "Ctrl-Break";
  let base = NAMED[e.key] ?? (/^F([1-9]|10)$/.test(e.key) ? e.key : null);
  if (base) {
    if (e.shiftKey && (base === "Tab" || base[0] === "F")) base = "Shift-" + base;
    return (ctrl ? "Ctrl-" : "") + (alt ? "Alt-" : "") + base;
  }
  if ([...e.key].length !== 1) return null;
  if (ctrl || alt) {
    // By the key's place, so that Ctrl-C is Ctrl-C with any layout.
    const letter = /^Key([A-Z])$/.exec(e.code), digit = /^Digit([0-9])$/.exec(e.code);
    const key = letter ? letter[1] : digit ? digit[1] : e.key;
    return (ctrl ? "Ctrl-" : "") + (alt ? "Alt-" : "") + key;
  }
  return e.key;
}

function send(name) {
  const known = Module.ccall("kmqt_web_key", "number", ["string"], [name]);
  if (known && Module.kmqtWake) Module.kmqtWake();
  return known;
}

let altAlone = false;
canvas.addEventListener("keydown", (e) => {
  if (e.key === "Alt") { altAlone = !e.repeat; e.preventDefault(); return; }
  altAlone = false;
  if (e.key === "Control" || e.key === "Shift" || e.key === "Meta" || e.key === "AltGraph") return;
  if (!ready) return;
  const name = keyName(e);
  if (name && send(name)) e.preventDefault();
});
canvas.addEventListener("keyup", (e) => {
  if (e.key === "Alt" && altAlone && ready) send("Alt");
  altAlone = false;
});
canvas.addEventListener("pointerdown", () => canvas.focus());

for (const b of document.querySelectorAll("button[data-key]")) {
  b.addEventListener("click", () => {
    if (ready) send(b.dataset.key);
    canvas.focus();
  });
}

// --- downloads ----------------------------------------------------------------------------------

function save(name, data) {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(new Blob([data], { type: "text/plain" }));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// A file of the machine folder by its name in any case, as DOS finds it; null when absent.
function machineFile(folder, name) {
  try {
    const found = Module.FS.readdir(folder).find((n) => n.toLowerCase() === name.toLowerCase());
    return found ? Module.FS.readFile(`${folder}/${found}`) : null;
  } catch (e) {
    return null;
  }
}

function note(text) {
  stateLine.dataset.note = text;
  showState();
}

document.getElementById("get-log").addEventListener("click", () => {
  const log = machineFile(`${FOLDER}/A`, "ERROR.LOG");
  if (log) save("ERROR.LOG", log);
  else note("There is no error log on drive A yet: the program writes A:ERROR.LOG when a test logs an error.");
});
document.getElementById("get-printer").addEventListener("click", () => {
  const out = machineFile(FOLDER, "printer.txt");
  if (out) save("printer.txt", out);
  else note("Nothing has been printed yet.");
});
document.getElementById("get-screen").addEventListener("click", () => {
  save("screen.txt", Module.UTF8ToString(Module._kmqt_web_screen_dump()));
});
document.getElementById("copy-text").addEventListener("click", async () => {
  try {
    await navigator.clipboard.writeText(screen.text);
    note("The screen's text is on the clipboard.");
  } catch (e) {
    note("This browser did not allow copying; select the text of the screen dump instead.");
  }
});

// --- the machine ------------------------------------------------------------------------------

const machine = { state: "loading", message: "" };

function showState() {
  const { state, message } = machine;
  let text = {
    loading: "Loading the PC…",
    on: "The PC is on.",
    reset: `The PC reset (${message}) and starts again.`,
    off: `The PC is off: ${message}.`,
  }[state];
  if (state === "on" && message) text += ` Note: ${message}.`;
  if (stateLine.dataset.note) text += ` ${stateLine.dataset.note}`;
  stateLine.textContent = text;
  document.getElementById("power").textContent = state === "off" ? "Power on" : "Power off and on";
}

// For the page's tests: keys are typed once the machine asks for one, as a script types them.
function keyWait(waiting, taken) {
  document.body.dataset.keyWait = waiting ? "yes" : "no";
  document.body.dataset.keysTaken = String(taken);
}

function state(kind, message) {
  if (kind === "reset") resets++;
  Object.assign(machine, { state: kind === "reset" ? "reset" : kind, message });
  document.body.dataset.state = kind;
  document.body.dataset.resets = String(resets);
  delete stateLine.dataset.note;
  showState();
}

document.getElementById("power").addEventListener("click", () => {
  if (!ready) return;
  Module._kmqt_web_power_cycle();
  if (Module.kmqtWake) Module.kmqtWake();
  canvas.focus();
});
// A reload or a closed tab must not lose a CMOS write the machine has not saved yet; going
// back to the template must not write the memory just forgotten back.
let forgetting = false;
window.addEventListener("pagehide", () => {
  if (ready && !forgetting) Module._kmqt_web_save_cmos();
});
document.getElementById("template").addEventListener("click", () => {
  if (!confirm("Reset the PC to its template? Its CMOS memory and clock setting in this browser are lost.")) return;
  forgetting = true;
  for (const key of ["kmqt.cmos.bin", "kmqt.clock-offset"]) localStorage.removeItem(key);
  location.reload();
});

// One turn of the event loop without a timer's minimum delay: what a busy machine waits for.
const channel = new MessageChannel();
const soonQueue = [];
channel.port1.onmessage = () => soonQueue.shift()?.();
function soon(fn) {
  soonQueue.push(fn);
  channel.port2.postMessage(0);
}

let ready = false;
window.Module = {
  kmqtPage: { show, bell, tone, state, soon, keyWait },
  kmqtWake: null,
  print: (s) => console.log(s),
  printErr: (s) => console.error(s),
  onRuntimeInitialized: () => { ready = true; },
  onAbort: (what) => state("off", `the page's program stopped (${what})`),
};
draw();
canvas.focus();
const script = document.createElement("script");
script.src = "kmqt.js";
script.onerror = () => state("off", "kmqt.js did not load: serve the whole build-web folder");
document.body.append(script);
