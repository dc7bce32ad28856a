// The page's script: shows the PC's screen as the machine draws it (its pixels come from
// kmqt.wasm, in the glyphs of kmqt's pictures), fits it to the window, types keys through the
// machine's BIOS key table (from the keyboard, the buttons, or a touch screen's keyboard), rings
// the bell, offers the downloads, the faults and a module for drive A, and starts kmqt.js.

const COLS = 80, ROWS = 25, WIDTH = 640, HEIGHT = 400;
const FOLDER = "/machine";
const BLINK_MS = 267;   // half a period of blinking characters (16 frames at 60 Hz)
const CURSOR_MS = 133;  // half a period of the cursor's blink (8 frames)
const NOTE_MS = 8000;   // how long a note about a button stays on the state line
const MIN_SCREEN = 240; // the narrowest the screen gets to make room for the controls
const MODULE_MAX = 65520;

const $ = (id) => document.getElementById(id);
const canvas = $("screen"), monitor = $("monitor"), cursorBox = $("cursor"), textBox = $("text");
const stateLine = $("state"), runStatus = $("run-status");
const context = canvas.getContext("2d");
const image = context.createImageData(WIDTH, HEIGHT);

const screen = { text: "", row: 0, col: 0, rgb: 0xaaaaaa, flags: 0 };
let blinkTimer = null;
let blinkVisible = true;
let cursorTimer = null;
let resets = 0;
let ready = false;

// --- drawing ----------------------------------------------------------------------------------

function draw() {
  if (!ready) return;
  const p = Module._kmqt_web_draw(blinkVisible ? 1 : 0);
  if (p) image.data.set(Module.HEAPU8.subarray(p, p + WIDTH * HEIGHT * 4));
  context.putImageData(image, 0, 0);
}

// Blinking characters keep a timer only while some are on the screen.
function blink(on) {
  if (on && !blinkTimer) {
    blinkTimer = setInterval(() => { blinkVisible = !blinkVisible; draw(); }, BLINK_MS);
  } else if (!on && blinkTimer) {
    clearInterval(blinkTimer);
    blinkTimer = null;
    blinkVisible = true;
  }
}

// The hardware cursor: an underline in the cell's foreground colour; its timer runs only while
// it shows.
function placeCursor() {
  const { flags, row, col, rgb } = screen;
  if (!(flags & 1)) {
    cursorBox.hidden = true;
    clearInterval(cursorTimer);
    cursorTimer = null;
    return;
  }
  cursorTimer ??= setInterval(() => cursorBox.classList.toggle("off"), CURSOR_MS);
  cursorBox.style.background = `#${rgb.toString(16).padStart(6, "0")}`;
  cursorBox.style.left = `${(col / COLS) * 100}%`;
  cursorBox.style.width = `${100 / COLS}%`;
  cursorBox.style.top = `${((row + 14 / 16) / ROWS) * 100}%`;
  cursorBox.style.height = `${(2 / 16 / ROWS) * 100}%`;
  cursorBox.hidden = false;
}

function show(text, row, col, rgb, flags) {
  Object.assign(screen, { text, row, col, rgb, flags });
  draw();
  blink((flags & 16) !== 0);
  placeCursor();
  textBox.textContent = text;
}

// --- the screen as large as the window allows ---------------------------------------------------

// Tries both arrangements (the controls beside the screen, or below it) and keeps the one that
// gives the larger screen with everything else in the window.
function fit() {
  const W = document.documentElement.clientWidth, H = window.innerHeight;
  const page = $("page"), stage = $("stage"), controls = $("controls");
  const pad = 2 * 8 + 8;  // the page's padding, the monitor's margin and frame
  let best = null;
  for (const layout of ["side", "below"]) {
    document.body.dataset.layout = layout;
    monitor.style.width = "0px";
    let width;
    if (layout === "side") {
      const rest = stage.getBoundingClientRect().height;  // the lines above and below the screen
      if (controls.getBoundingClientRect().height + pad > H) continue;
      width = Math.min(W - controls.getBoundingClientRect().width - 14 - pad, (H - rest - pad) * 1.6);
    } else {
      width = Math.min(W - pad, (H - page.getBoundingClientRect().height - pad) * 1.6);
    }
    if (!best || width > best.width) best = { layout, width };
  }
  document.body.dataset.layout = best.layout;
  monitor.style.width = `${Math.max(MIN_SCREEN, Math.floor(best.width))}px`;
  document.body.dataset.fit = `${W}x${H}`;  // for the page's tests: fitted to this window
}
window.addEventListener("resize", fit);
$("fault-list").addEventListener("toggle", fit);  // open, the faults may move the controls below
document.addEventListener("fullscreenchange", () => {
  $("fullscreen").textContent = document.fullscreenElement ? "Leave full screen" : "Full screen";
  fit();
});

$("fullscreen").addEventListener("click", async () => {
  try {
    if (document.fullscreenElement) await document.exitFullscreen();
    else await document.documentElement.requestFullscreen();
  } catch (e) {
    note("This browser did not allow full screen here.");
  }
  canvas.focus();
});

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

// Calls an export with strings, directly: ccall would hand back a promise while the machine
// sleeps in a wait (ASYNCIFY), which is when the page calls.
function withStrings(fn, ...texts) {
  const pointers = texts.map((t) => {
    const n = Module.lengthBytesUTF8(t) + 1, p = Module._malloc(n);
    Module.stringToUTF8(t, p, n);
    return p;
  });
  try {
    return fn(...pointers);
  } finally {
    pointers.forEach((p) => Module._free(p));
  }
}

function send(name) {
  if (!ready) return 0;
  const known = withStrings(Module._kmqt_web_key, name);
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
  if (e.key === "Alt" && altAlone) send("Alt");
  altAlone = false;
});

// A touch screen: the screen and the Keyboard button open the on-screen keyboard through an
// input of the page; what is typed there goes to the PC key by key.
const touchInput = $("touch-input");
const touch = window.matchMedia("(pointer: coarse)").matches || navigator.maxTouchPoints > 0;
$("touch").hidden = !touch;
const SENTINEL = " ";  // kept in the input, so that Backspace has something to take
touchInput.value = SENTINEL;
function openKeyboard() {
  touchInput.focus({ preventScroll: true });
  touchInput.setSelectionRange(SENTINEL.length, SENTINEL.length);
}
canvas.addEventListener("pointerdown", (e) => {
  if (touch && e.pointerType !== "mouse") openKeyboard();
  else canvas.focus();
});
$("touch-keyboard").addEventListener("click", openKeyboard);
touchInput.addEventListener("beforeinput", (e) => {
  if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") {
    e.preventDefault();
    send("Enter");
  }
});
touchInput.addEventListener("input", () => {
  const v = touchInput.value;
  if (v.length < SENTINEL.length) send("Backspace");
  else for (const ch of v.slice(SENTINEL.length)) send(ch === "\n" ? "Enter" : ch);
  touchInput.value = SENTINEL;
});
touchInput.addEventListener("keydown", (e) => {
  // Keys a touch keyboard names (most send only "Unidentified" and come as input instead).
  const name = e.key === "Enter" ? "Enter" : e.key === "Backspace" && touchInput.value === SENTINEL ? null
             : NAMED[e.key] && e.key !== "Backspace" ? NAMED[e.key] : null;
  if (name) {
    e.preventDefault();
    send(name);
  }
});

for (const b of document.querySelectorAll("button[data-key]")) {
  b.addEventListener("click", () => {
    send(b.dataset.key);
    if (document.activeElement !== touchInput) canvas.focus();
  });
}

// --- files --------------------------------------------------------------------------------------

function save(name, data, type = "text/plain") {
  const a = document.createElement("a");
  a.href = URL.createObjectURL(data instanceof Blob ? data : new Blob([data], { type }));
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  note(`${name} downloaded.`);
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

$("get-log").addEventListener("click", () => {
  const log = ready && machineFile(`${FOLDER}/A`, "ERROR.LOG");
  if (log) save("ERROR.LOG", log);
  else note("There is no error log on drive A yet: the program writes A:ERROR.LOG when a test logs an error.");
});
$("get-printer").addEventListener("click", () => {
  const out = ready && machineFile(FOLDER, "printer.txt");
  if (out) save("printer.txt", out);
  else note("Nothing has been printed yet.");
});
$("get-screen").addEventListener("click", () => {
  if (ready) save("screen.txt", Module.UTF8ToString(Module._kmqt_web_screen_dump()));
});
$("get-picture").addEventListener("click", () => {
  // The screen's pixels as drawn, blinking characters shown, without the cursor's blink.
  const picture = document.createElement("canvas");
  picture.width = WIDTH;
  picture.height = HEIGHT;
  const p = ready && Module._kmqt_web_draw(1);
  if (!p) return;
  const pixels = new ImageData(new Uint8ClampedArray(Module.HEAPU8.subarray(p, p + WIDTH * HEIGHT * 4)), WIDTH, HEIGHT);
  picture.getContext("2d").putImageData(pixels, 0, 0);
  picture.toBlob((png) => png && save("screen.png", png));
});
$("copy-text").addEventListener("click", async () => {
  try {
    await navigator.clipboard.writeText(screen.text);
    note("The screen's text is on the clipboard.");
  } catch (e) {
    note("This browser did not allow copying; download the screen dump instead.");
  }
});

// A module for drive A: an 8.3 name ending in .KMD, at most 65,520 bytes. The program looks for
// modules once, at its first choice 1, so a new one shows after the next power-on.
$("add-module").addEventListener("click", () => $("module-file").click());
$("module-file").addEventListener("change", async () => {
  const file = $("module-file").files[0];
  $("module-file").value = "";
  if (!file || !ready) return;
  const name = file.name.toUpperCase();
  if (!/^[A-Z0-9_$~!#%&'(){}@^`-]{1,8}\.KMD$/.test(name))
    return note(`${file.name}: a module's name is NAME.KMD, with a NAME of at most 8 letters and digits.`);
  if (file.size === 0 || file.size > MODULE_MAX)
    return note(`${file.name}: a module holds 1 to ${MODULE_MAX} bytes; this one has ${file.size}.`);
  try {
    Module.FS.writeFile(`${FOLDER}/A/${name}`, new Uint8Array(await file.arrayBuffer()));
  } catch (e) {
    return note(`${name} could not be put on drive A (${e}).`);
  }
  note(`A:\\${name} is on drive A; the program finds it at choice 1 after the next power-on (Power off and on).`);
});

// --- faults -------------------------------------------------------------------------------------

let faultRows = null;

// One row a fault of the catalogue: a switch for those that are on or off, else a field with
// Set and Clear (back to the healthy value).
function buildFaults() {
  const faults = JSON.parse(Module.UTF8ToString(Module._kmqt_web_faults()));
  faultRows = new Map();
  for (const f of faults) {
    const row = document.createElement("div");
    row.className = "fault";
    row.title = `${f.name}: ${f.effect} (${f.values})`;
    const label = document.createElement("label");
    label.textContent = f.name;
    let show;
    if (f.values === "on or off") {
      const box = document.createElement("input");
      box.type = "checkbox";
      box.id = label.htmlFor = `fault-${f.name}`;
      box.addEventListener("change", () => setFault(f.name, box.checked ? "on" : "off"));
      row.append(box, label);
      show = (v) => { box.checked = v === "on"; };
    } else {
      const field = document.createElement("input");
      field.type = "text";
      field.id = label.htmlFor = `fault-${f.name}`;
      field.placeholder = f.normal;
      const set = document.createElement("button");
      set.type = "button";
      set.textContent = "Set";
      set.dataset.fault = f.name;
      set.addEventListener("click", () => setFault(f.name, field.value.trim()));
      field.addEventListener("keydown", (e) => { if (e.key === "Enter") setFault(f.name, field.value.trim()); });
      const clear = document.createElement("button");
      clear.type = "button";
      clear.textContent = "Clear";
      clear.dataset.clearFault = f.name;
      clear.addEventListener("click", () => setFault(f.name, f.normal));
      const value = document.createElement("span");
      value.className = "value";
      value.append(field, set, clear);
      row.append(label, value);
      show = (v) => { if (document.activeElement !== field) field.value = v === f.normal ? "" : v; };
    }
    $("fault-rows").append(row);
    faultRows.set(f.name, show);
  }
  showFaults();
  fit();
}

function showFaults() {
  if (!faultRows || !ready) return;
  for (const f of JSON.parse(Module.UTF8ToString(Module._kmqt_web_faults())))
    faultRows.get(f.name)?.(f.value ?? f.normal);
}

function setFault(name, value) {
  if (!ready) return;
  if (!value) return note(`${name}: give a value.`);
  const why = Module.UTF8ToString(withStrings(Module._kmqt_web_set_fault, name, value));
  if (why) note(`${name}: ${why}.`);
  else note(`Fault ${name} is now ${value}.`);
  showFaults();
}

// --- the machine ------------------------------------------------------------------------------

const machine = { state: "loading", message: "" };
let noteText = "", noteTimer = null;

function showState() {
  const { state, message } = machine;
  let text = {
    loading: "Loading the PC…",
    elsewhere: "This PC runs in another tab of this browser; it starts here once that tab is closed " +
               "(one tab at a time, so neither saves over the other's CMOS memory).",
    on: "The PC is on.",
    reset: `The PC reset (${message}) and starts again.`,
    off: `The PC is off: ${message}.`,
  }[state];
  if (state === "on" && message) text += ` Note: ${message}.`;
  if (noteText) text += ` ${noteText}`;
  stateLine.textContent = text;
  $("power").textContent = state === "off" ? "Power on" : "Power off and on";
}

// A note about what a button did, for a few seconds, until the next one says otherwise.
function note(text) {
  noteText = text;
  clearTimeout(noteTimer);
  noteTimer = setTimeout(() => { noteText = ""; showState(); }, NOTE_MS);
  showState();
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
  showState();
  if (kind === "on") setTimeout(showFaults, 0);  // the new machine's, once it is built
}

function status(line) {
  runStatus.textContent = line;
  if (!line) showFaults();  // a module may have been called with faults of its own making
}

$("power").addEventListener("click", () => {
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
$("template").addEventListener("click", () => {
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

window.Module = {
  kmqtPage: { show, bell, tone, state, status, soon, keyWait },
  kmqtWake: null,
  print: (s) => console.log(s),
  printErr: (s) => console.error(s),
  onRuntimeInitialized: () => {
    ready = true;
    buildFaults();
  },
  onAbort: (what) => state("off", `the page's program stopped (${what})`),
};
context.fillRect(0, 0, WIDTH, HEIGHT);
fit();
canvas.focus();

function startThePc() {
  const script = document.createElement("script");
  script.src = "kmqt.js";
  script.onerror = () => state("off", "kmqt.js did not load: serve the whole build-web folder");
  document.body.append(script);
}
// One tab at a time runs this browser's PC: two would each keep a CMOS memory of their own and
// save it over the other's. A second tab says so and waits; it takes the PC over once the first
// is closed (the lock goes with its tab). A browser without Web Locks starts at once.
const PC_LOCK = "kmqt.machine";
const heldForGood = new Promise(() => {});
if (navigator.locks) {
  navigator.locks.request(PC_LOCK, { ifAvailable: true }, (lock) => {
    if (lock) {
      startThePc();
      return heldForGood;
    }
    state("elsewhere", "");
    navigator.locks.request(PC_LOCK, () => {
      state("loading", "");
      startThePc();
      return heldForGood;
    });
    return null;
  });
} else {
  startThePc();
}
