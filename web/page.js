// The page around qel.wasm: fetches the demo into memory, has the program
// get ready (load it and draw every scene once), puts the program's first
// question as a dialog, starts the demo on the viewer's answer (the click
// that lets the page play sound), shows the program's boxes as dialogs and
// says when it is over.
//
// The address takes the program's options: ?windowed ?fullscreen ?from=MS
// ?loop ?mute ?stats; ?hold stops the demo at its first frame (for tests).
'use strict';

const params = new URLSearchParams(location.search);
const el = (id) => document.getElementById(id);
const canvasSize = { width: 640, height: 480 };

// What the tests and the console may look at.
const page = (window.qelPage = {
  state: 'loading',  // loading, asking, playing, ended
  exitCode: null,
  boxes: [],         // every box shown: { caption, text, style }
  output: [],        // the program's standard output and error, line by line
  instance: null,
  firstFrameMs: null,
  playedMs: null,    // from the click to the end
  // The last frame's picture as base64 RGBA, top row first.
  picture() {
    const q = page.instance;
    if (!q || page.state !== 'playing') return null;
    const at = q._qel_picture();
    if (!at) return null;
    const bytes = q.HEAPU8.subarray(at, at + canvasSize.width * canvasSize.height * 4);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  },
  // The audio context the program's sound plays in: its worklet's, or SDL's.
  audioContext() { return page.instance && audioContextOf(page.instance); },
  shownTime() { return page.instance && page.state === 'playing' ? page.instance._qel_shown_time() : -1; },
});

function audioContextOf(instance) {
  return instance.qelSound ? instance.qelSound.context : instance.SDL2 && instance.SDL2.audioContext;
}

// --- Boxes -----------------------------------------------------------------

// Shows a box and resolves with the label of the button pressed ('Cancel'
// when it is closed with Escape, as a window's close button counts).
function box(text, style, buttons, caption = 'qel') {
  page.boxes.push({ caption, text, style });
  const dialog = el('box');
  el('box-caption').textContent = caption;
  el('box-text').textContent = text;
  el('box-icon').className = 'icon ' + style;
  const footer = el('box-buttons');
  footer.replaceChildren();
  return new Promise((resolve) => {
    for (const label of buttons) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = label;
      button.addEventListener('click', () => { dialog.close(); resolve(label); });
      footer.appendChild(button);
    }
    dialog.oncancel = (event) => {
      event.preventDefault();
      if (buttons.includes('Cancel') || buttons.length === 1) { dialog.close(); resolve(buttons.includes('Cancel') ? 'Cancel' : buttons[0]); }
    };
    dialog.showModal();
    footer.firstChild.focus();
  });
}

// The program's boxes come just before it ends; the end waits for them.
let openBoxes = Promise.resolve();
function programBox(caption, text, style) {
  openBoxes = openBoxes.then(() => box(text, style, ['OK'], caption));
}

// --- The demo's files ------------------------------------------------------

// Fetches every url into memory, with one progress bar for all.
async function fetchAll(urls) {
  const loaded = urls.map(() => 0), total = urls.map(() => 0);
  const show = () => {
    const sum = (a) => a.reduce((x, y) => x + y, 0);
    el('progress').value = sum(total) ? sum(loaded) / sum(total) : 0;
  };
  return Promise.all(urls.map(async (url, i) => {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    total[i] = Number(response.headers.get('Content-Length')) || 0;
    const reader = response.body.getReader();
    const parts = [];
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      parts.push(value);
      loaded[i] += value.length;
      if (!total[i]) total[i] = loaded[i];
      show();
    }
    const data = new Uint8Array(loaded[i]);
    let at = 0;
    for (const part of parts) { data.set(part, at); at += part.length; }
    return data;
  }));
}

let demoFiles = null;       // { archive, video }: what the next run plays
let wasmModule = null;      // qel.wasm compiled once, instantiated per run

// A fresh program with the demo's files in its memory, ready for callMain.
// Each run gets a new canvas, as a canvas keeps the context it was given.
async function prepare() {
  const old = el('canvas');
  const canvas = document.createElement('canvas');
  canvas.id = 'canvas';
  canvas.width = canvasSize.width;
  canvas.height = canvasSize.height;
  canvas.tabIndex = -1;
  canvas.addEventListener('webglcontextlost', (event) => event.preventDefault());
  old.replaceWith(canvas);
  // The program gets ready before the viewer's answer; what it says or how
  // it ends is for after the answer (a run cancelled says nothing).
  let start;
  const started = new Promise((resolve) => { start = resolve; });
  const afterStart = (then) => started.then(() => { if (page.instance === instance) then(); });
  const instance = await createQel({
    canvas,
    print: (line) => { page.output.push(line); console.log(line); },
    printErr: (line) => { page.output.push(line); console.error(line); },
    showBox: (caption, text, style) => afterStart(() => programBox(caption, text, style)),
    onExit: (code) => { instance.qelEnded = true; afterStart(() => finished(code)); },
    onAbort: (what) => {
      instance.qelEnded = true;
      afterStart(() => { programBox('qel', `The program stopped: ${what}`, 'error'); finished(0); });
    },
    instantiateWasm(imports, done) {
      WebAssembly.instantiate(wasmModule, imports).then((made) => done(made, wasmModule));
      return {};
    },
  });
  instance.FS.writeFile('/we_rule.qel', demoFiles.archive);
  if (demoFiles.video) instance.FS.writeFile('/video.avi', demoFiles.video);
  instance.qelStart = start;
  return instance;
}

// Runs the program up to its first frame: it loads the demo and draws every
// scene once (some seconds on a software GPU), then waits for qel_start.
// The screen is the page's to take: the program is always told windowed.
// False when the run was discarded meanwhile.
async function getReady(instance) {
  showStatus('Preparing the pictures…');
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)));  // the message painted first
  if (instance.qelDiscarded || page.instance !== instance) return false;
  instance._qel_wait_for_start();
  instance.qelReady = true;
  try {
    instance.callMain(programArguments());
  } catch (error) {
    if (error !== 'unwind' && !(error && error.name === 'ExitStatus')) throw error;
  }
  return true;
}

// Ends a run that is not started, quietly.
function discard(instance) {
  if (!instance) return;
  instance.qelDiscarded = true;
  if (instance.qelReady && !instance.qelEnded) instance._qel_close();
}

// --- A run -----------------------------------------------------------------

function programArguments() {
  const args = ['--windowed'];
  const from = params.get('from');
  if (from !== null) args.push('--from', from);
  for (const flag of ['loop', 'mute', 'stats']) if (params.has(flag)) args.push('--' + flag);
  return args;
}

let startedAt = 0;
let fullScreenRun = false;

// Starts the prepared program; called from the viewer's click, so that the
// page may play sound and take the screen.
function play(instance, fullScreen) {
  page.state = 'playing';
  page.exitCode = null;
  fullScreenRun = fullScreen;
  if (fullScreen) el('stage').requestFullscreen().catch(() => { fullScreenRun = false; });
  instance.canvas.focus();
  startedAt = performance.now();
  page.firstFrameMs = null;
  const firstFrame = () => {
    if (page.state !== 'playing' || page.instance !== instance) return;
    if (instance._qel_shown_time() >= 0) page.firstFrameMs = performance.now() - startedAt;
    else requestAnimationFrame(firstFrame);
  };
  requestAnimationFrame(firstFrame);
  // The click lets the page's sound play.
  const audio = audioContextOf(instance);
  if (audio && audio.state === 'suspended') audio.resume();
  instance.qelStart();
  if (instance.qelEnded) return;  // it could not get ready: its boxes and end follow
  el('status').hidden = true;
  if (params.has('hold')) instance._qel_hold();
  instance._qel_start();
}

function finished(code) {
  if (page.state === 'ended') return;
  page.state = 'ended';
  page.exitCode = code;
  page.playedMs = performance.now() - startedAt;
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  openBoxes.then(() => {
    showStatus(code === 1 ? 'The demo has ended.' : code === -1 ? 'Cancelled.' : 'The demo could not be played.');
    el('again').hidden = false;
    el('again').focus();
  });
}

function showStatus(text) {
  el('status').hidden = false;
  el('message').textContent = text;
  el('progress').hidden = true;
  el('start').hidden = true;
  el('again').hidden = true;
}

document.addEventListener('fullscreenchange', () => {
  // Leaving full screen (Escape) ends the demo as closing its window does.
  if (!document.fullscreenElement && fullScreenRun && page.state === 'playing') page.instance._qel_close();
});

// Puts the program's question, unless the address answers it, and plays.
async function ask() {
  page.state = 'asking';
  page.instance = await prepare();
  const instance = page.instance;
  if (!(await getReady(instance))) return;  // another demo was dropped meanwhile
  if (params.has('windowed') || params.has('fullscreen')) {
    // The address has answered; the viewer's click is still needed for sound.
    showStatus('Ready.');
    el('start').hidden = false;
    el('start').onclick = () => play(instance, params.has('fullscreen') && !params.has('windowed'));
    el('start').focus();
    return;
  }
  showStatus('');
  const answer = await box('fullscreen zintar?', 'question', ['Yes', 'No', 'Cancel']);
  if (answer === 'Cancel') { finished(-1); discard(instance); return; }
  await box('checking d3dcaps is still for lamers', 'information', ['OK']);
  play(instance, answer === 'Yes');
}

el('again').addEventListener('click', () => { el('again').hidden = true; ask(); });

// The program is made ready before the answer and listens to the keys of
// the whole page: the keys are the dialogs' while one is open, and nobody's
// but the page's before the demo plays (an Escape for the box after the
// question would end the demo at its first frame). Registered before the
// program's own listeners, so it runs first.
for (const type of ['keydown', 'keypress', 'keyup']) {
  window.addEventListener(type, (event) => {
    if (el('box').open || page.state !== 'playing') event.stopImmediatePropagation();
  }, true);
}

// --- Another demo dropped on the page --------------------------------------

document.addEventListener('dragover', (event) => { event.preventDefault(); document.body.classList.add('dragging'); });
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const files = [...event.dataTransfer.files];
  const archive = files.find((f) => f.name.toLowerCase().endsWith('.qel'));
  const video = files.find((f) => f.name.toLowerCase().endsWith('.avi'));
  if (!archive) return;
  await dropDemo(new Uint8Array(await archive.arrayBuffer()), video ? new Uint8Array(await video.arrayBuffer()) : null);
});

// Plays the archive (and video, else the one already loaded) given.
async function dropDemo(archive, video) {
  if (!wasmModule || page.state === 'loading') return;
  if (page.state === 'playing') {
    const ended = new Promise((resolve) => { const wait = () => page.state === 'ended' ? resolve() : setTimeout(wait, 20); wait(); });
    page.instance._qel_close();
    await ended;
  }
  if (page.state === 'asking') discard(page.instance);
  demoFiles = { archive, video: video || demoFiles.video };
  el('box').open && el('box').close();
  ask();
}
page.dropDemo = dropDemo;

// --- Start -----------------------------------------------------------------

(async () => {
  try {
    const [compiled, files] = await Promise.all([
      WebAssembly.compileStreaming(fetch('qel.wasm')).catch(async () => WebAssembly.compile(await (await fetch('qel.wasm')).arrayBuffer())),
      fetchAll(['we_rule.qel', 'video.avi']),
    ]);
    wasmModule = compiled;
    demoFiles = { archive: files[0], video: files[1] };
    el('progress').hidden = true;
    await ask();
  } catch (error) {
    showStatus(`The demo could not be loaded: ${error.message}`);
  }
})();
