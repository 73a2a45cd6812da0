// The browser side of Tessomat's live viewers.  Frames arrive as binary
// buffers of one byte per cell (top row first); each is drawn at once and
// acknowledged, and the kernel sends the next one only then.  The palette is
// applied here, cells are drawn as squares with no smoothing (hexagons for
// hexagonal rules), and the view (zoom and pan, wrapping around the torus)
// lives in the browser.

// Zoom levels in pixels per cell side, as in the window: halves below one
// pixel per cell, whole numbers from there on.
const LEVELS = (() => {
  const out = [];
  for (let k = 6; k >= 1; k--) out.push(1 / (1 << k));
  for (let p = 1; p <= 256; p *= 2) {
    out.push(p);
    if (p >= 2 && p < 256) out.push(p + p / 2);
  }
  return out;
})();
const MAX_SPEED = 4096;
const HISTORY = 300; // frames kept by the population plot
const STATUS_INTERVAL = 250; // milliseconds between rewrites of the status text while playing

function element(tag, className, parent, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  if (parent) parent.appendChild(node);
  return node;
}

function colourTable(palette) {
  // Little-endian RGBA words for a Uint32Array view of ImageData.
  const table = new Uint32Array(256);
  palette.forEach(([r, g, b], state) => {
    table[state] = (255 << 24 | b << 16 | g << 8 | r) >>> 0;
  });
  return table;
}

function cssColour([r, g, b]) {
  return `rgb(${r}, ${g}, ${b})`;
}

function bytesOf(buffer) {
  return new Uint8Array(buffer.buffer, buffer.byteOffset, buffer.byteLength);
}

// A grid of width x height cells drawn into an off-screen canvas of one pixel
// per cell, from which the visible canvases scale it up.
class Picture {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.canvas = document.createElement("canvas");
    this.canvas.width = width;
    this.canvas.height = height;
    this.context = this.canvas.getContext("2d");
    this.image = this.context.createImageData(width, height);
    this.words = new Uint32Array(this.image.data.buffer);
    this.cells = new Uint8Array(width * height);
  }

  show(cells, colours) {
    this.cells.set(cells);
    this.repaint(colours);
  }

  repaint(colours) {
    const { words, cells } = this;
    for (let i = 0; i < cells.length; i++) words[i] = colours[cells[i]];
    this.context.putImageData(this.image, 0, 0);
  }
}

// Hexagonal rules' cells are hexagons, point up, z pixels wide, each row half
// a cell left of the row above: the geometry of tessomat/io/hexagons.py, whose
// docstring gives it.  With the view's origin at 0 the centre of cell (column,
// row) is at x = z * (column - row / 2 + 1 / 2), y = R + 1.5 * R * row
// (R = z / sqrt 3, centre to point), and rows are 1.5 * R apart.
const SQRT3 = Math.sqrt(3);

function rowPitch(z, hexagonal) {
  return hexagonal ? z * SQRT3 / 2 : z;
}

// The unwrapped [column, row] of the hexagon nearest the point (x, y), in
// pixels from the centre of cell (0, 0): axial coordinates rounded to the
// nearest hexagon through cube coordinates, as hexagons.py rounds them.
function hexagonAt(x, y, z) {
  const radius = z / SQRT3;
  const q = (SQRT3 / 3 * x - y / 3) / radius;
  const r = 2 / 3 * y / radius;
  const s = -q - r;
  let rq = Math.round(q);
  let rr = Math.round(r);
  const rs = Math.round(s);
  const dq = Math.abs(rq - q), dr = Math.abs(rr - r), ds = Math.abs(rs - s);
  if (dq > dr && dq > ds) rq = -rr - rs;
  else if (dr > ds) rr = -rq - rs;
  return [rq + rr, rr];
}

// A grid's cells drawn as hexagons onto a canvas, wrapping around the torus:
// for each pixel the index of the cell it shows, kept while the view is the same.
class Hexagons {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.key = "";
  }

  // The unwrapped cell under the point (x, y) of the canvas, when the view
  // starts (left, top) pixels right of and below where it starts at origin 0.
  cellAt(x, y, z, left, top) {
    return hexagonAt(left + x - z / 2, top + y - z / SQRT3, z);
  }

  draw(context, cells, colours, z, left, top) {
    const { width, height } = this;
    const columns = context.canvas.width;
    const rows = context.canvas.height;
    const key = [z, left, top, columns, rows].join();
    if (key !== this.key) {
      this.key = key;
      this.image = context.createImageData(columns, rows);
      this.words = new Uint32Array(this.image.data.buffer);
      this.map = new Int32Array(columns * rows);
      for (let py = 0, i = 0; py < rows; py++) {
        for (let px = 0; px < columns; px++, i++) {
          const [column, row] = this.cellAt(px + 0.5, py + 0.5, z, left, top);
          this.map[i] = (((row % height) + height) % height) * width
            + ((column % width) + width) % width;
        }
      }
    }
    const { words, map } = this;
    for (let i = 0; i < map.length; i++) words[i] = colours[cells[map[i]]];
    context.putImageData(this.image, 0, 0);
  }
}

// Frames per second over the last second of frames.
class Rate {
  constructor() { this.times = []; }
  tick() {
    const now = performance.now();
    this.times.push(now);
    while (this.times.length > 1 && now - this.times[0] > 1000) this.times.shift();
  }
  get value() {
    const n = this.times.length;
    if (n < 2) return 0;
    return (n - 1) * 1000 / (this.times[n - 1] - this.times[0]);
  }
}

function toolbar(model, root) {
  const bar = element("div", "tessomat-bar", root);
  const play = element("button", "tessomat-play", bar);
  play.dataset.action = "play";
  const step = element("button", "", bar, "Step");
  step.dataset.action = "step";
  step.title = "One generation (N)";
  const slower = element("button", "", bar, "\u2212");
  slower.dataset.action = "slower";
  slower.title = "Half the generations per frame (-)";
  const faster = element("button", "", bar, "+");
  faster.dataset.action = "faster";
  faster.title = "Twice the generations per frame (+)";
  const showPlaying = () => {
    play.textContent = model.get("playing") ? "Pause" : "Play";
    play.title = "Play or pause (Space)";
  };
  showPlaying();
  return { bar, play, step, slower, faster, showPlaying };
}

function setSpeed(model, speed) {
  model.set("speed", Math.max(1, Math.min(MAX_SPEED, speed)));
  model.save_changes();
}

function togglePlaying(model) {
  model.set("playing", !model.get("playing"));
  model.save_changes();
}

// The whole grid of one simulation: zoom, pan, paint and a population plot.
function renderGrid(model, root, controls) {
  const width = model.get("width");
  const height = model.get("height");
  const states = model.get("states");
  const side = model.get("canvas_side");
  const hexagonal = model.get("hexagonal");
  let fit = side / Math.max(width, rowPitch(height, hexagonal));
  if (fit >= 1) fit = Math.floor(fit);
  const canvas = element("canvas", "tessomat-canvas", root);
  canvas.width = Math.max(1, Math.round(width * fit));
  canvas.height = Math.max(1, Math.round(height * rowPitch(fit, hexagonal)));
  canvas.tabIndex = 0;
  const context = canvas.getContext("2d");
  const picture = new Picture(width, height);
  const hexagons = hexagonal ? new Hexagons(width, height) : null;
  let colours = colourTable(model.get("palette"));
  let originX = 0; // the cell at the canvas's top-left corner
  let originY = 0;
  let selected = Math.min(1, states - 1);

  const picker = element("div", "tessomat-states", controls.bar);
  const swatches = [];
  for (let s = 0; s < states; s++) {
    const swatch = element("button", "tessomat-swatch", picker, String(s));
    swatch.dataset.state = String(s);
    swatch.title = `Paint state ${s}`;
    swatch.addEventListener("click", () => select(s));
    swatches.push(swatch);
  }
  const fitButton = element("button", "", controls.bar, "Fit");
  fitButton.dataset.action = "fit";
  fitButton.title = "The whole grid (0)";

  const plot = element("canvas", "tessomat-plot", root);
  plot.width = Math.max(256, canvas.width);
  plot.height = 72;
  const history = [];

  function select(state) {
    selected = (state + states) % states;
    swatches.forEach((swatch, s) => swatch.classList.toggle("selected", s === selected));
  }

  function paintSwatches() {
    const palette = model.get("palette");
    swatches.forEach((swatch, s) => {
      swatch.style.background = cssColour(palette[s]);
      const [r, g, b] = palette[s];
      swatch.style.color = r * 0.3 + g * 0.59 + b * 0.11 > 128 ? "#000" : "#fff";
    });
  }

  function scale() {
    const zoom = model.get("zoom");
    return zoom > 0 ? zoom : fit;
  }

  function draw() {
    const z = scale();
    if (hexagons) {
      hexagons.draw(context, picture.cells, colours, z, Math.round(originX * z),
        Math.round(originY * rowPitch(z, true)));
      return;
    }
    context.imageSmoothingEnabled = false;
    context.fillStyle = "#000";
    context.fillRect(0, 0, canvas.width, canvas.height);
    const tileWidth = width * z;
    const tileHeight = height * z;
    const wrappedX = ((originX % width) + width) % width;
    const wrappedY = ((originY % height) + height) % height;
    const startX = Math.round(-wrappedX * z);
    const startY = Math.round(-wrappedY * z);
    for (let y = startY; y < canvas.height; y += tileHeight) {
      for (let x = startX; x < canvas.width; x += tileWidth) {
        context.drawImage(picture.canvas, x, y, tileWidth, tileHeight);
      }
    }
  }

  function drawPlot() {
    const p = plot.getContext("2d");
    p.fillStyle = "#5a5a5a";
    p.fillRect(0, 0, plot.width, plot.height);
    if (history.length < 2) return;
    const palette = model.get("palette");
    const cells = width * height;
    const dx = plot.width / (HISTORY - 1);
    for (let s = 0; s < states; s++) {
      p.strokeStyle = cssColour(palette[s]);
      p.lineWidth = 1.5;
      p.beginPath();
      history.forEach((census, n) => {
        const x = n * dx;
        const y = plot.height - 2 - (census[s] / cells) * (plot.height - 4);
        if (n === 0) p.moveTo(x, y); else p.lineTo(x, y);
      });
      p.stroke();
    }
  }

  // The unwrapped cell under a pointer event.
  function cellAt(event) {
    const rect = canvas.getBoundingClientRect();
    const x = (event.clientX - rect.left) * canvas.width / rect.width;
    const y = (event.clientY - rect.top) * canvas.height / rect.height;
    const z = scale();
    if (hexagons) {
      const left = Math.round(originX * z);
      const top = Math.round(originY * rowPitch(z, true));
      return [...hexagons.cellAt(x, y, z, left, top), x, y];
    }
    const dx = Math.round(originX * z) / z; // the origin as drawn, in whole pixels
    const dy = Math.round(originY * z) / z;
    return [Math.floor(dx + x / z), Math.floor(dy + y / z), x, y];
  }

  function index([x, y]) {
    const cx = ((x % width) + width) % width;
    const cy = ((y % height) + height) % height;
    return cy * width + cx;
  }

  // The cells of the line between two cells, each a neighbour of the one
  // before, so that a quick stroke leaves no gaps.
  function line(from, to) {
    const out = [];
    let [x, y] = from;
    const [x1, y1] = to;
    const steps = Math.max(Math.abs(x1 - x), Math.abs(y1 - y));
    for (let i = 0; i <= steps; i++) {
      const t = steps === 0 ? 0 : i / steps;
      out.push([Math.round(x + (x1 - x) * t), Math.round(y + (y1 - y) * t)]);
    }
    return out;
  }

  function paint(cells, state) {
    const indices = [...new Set(cells.map(index))];
    for (const i of indices) picture.cells[i] = state;
    picture.repaint(colours);
    draw();
    model.send({ type: "paint", state, cells: indices });
  }

  function zoomAround(steps, x, y) {
    const z = scale();
    let level;
    if (model.get("zoom") > 0) {
      level = LEVELS.findIndex((l) => l >= z * (1 - 1e-9));
      if (level < 0) level = LEVELS.length - 1;
      level = Math.max(0, Math.min(LEVELS.length - 1, level + steps));
    } else if (steps > 0) {
      level = LEVELS.findIndex((l) => l > z * (1 + 1e-9));
      if (level < 0) level = LEVELS.length - 1;
      level = Math.min(LEVELS.length - 1, level + steps - 1);
    } else {
      level = LEVELS.length - 1;
      while (level > 0 && LEVELS[level] >= z * (1 - 1e-9)) level--;
      level = Math.max(0, level + steps + 1);
    }
    const next = LEVELS[level];
    // The cell under the pointer stays under it.
    originX += x / z - x / next;
    originY += y / rowPitch(z, hexagonal) - y / rowPitch(next, hexagonal);
    model.set("zoom", next);
    model.save_changes();
  }

  function fitView() {
    originX = originY = 0;
    model.set("zoom", 0);
    model.save_changes();
  }

  let drag = null; // {mode: "paint" | "pan", last: cell or pixel}
  let pointer = null;
  canvas.addEventListener("contextmenu", (event) => event.preventDefault());
  canvas.addEventListener("pointerdown", (event) => {
    canvas.focus();
    canvas.setPointerCapture(event.pointerId);
    const [cx, cy, x, y] = cellAt(event);
    if (event.button === 0) {
      drag = { mode: "paint", state: selected, last: [cx, cy] };
      paint([[cx, cy]], selected);
    } else if (event.button === 2 && event.ctrlKey) {
      drag = { mode: "paint", state: 0, last: [cx, cy] };
      paint([[cx, cy]], 0);
    } else {
      drag = { mode: "pan", last: [x, y] };
    }
    event.preventDefault();
  });
  canvas.addEventListener("pointermove", (event) => {
    pointer = event;
    if (!drag) return;
    const [cx, cy, x, y] = cellAt(event);
    if (drag.mode === "paint") {
      if (cx !== drag.last[0] || cy !== drag.last[1]) {
        paint(line(drag.last, [cx, cy]), drag.state);
        drag.last = [cx, cy];
      }
    } else {
      const z = scale();
      originX -= (x - drag.last[0]) / z;
      originY -= (y - drag.last[1]) / rowPitch(z, hexagonal);
      drag.last = [x, y];
      draw();
    }
  });
  const endDrag = () => { drag = null; };
  canvas.addEventListener("pointerup", endDrag);
  canvas.addEventListener("pointercancel", endDrag);
  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    const [, , x, y] = cellAt(event);
    zoomAround(event.deltaY < 0 ? 1 : -1, x, y);
  }, { passive: false });
  canvas.addEventListener("keydown", (event) => {
    const key = event.key;
    let handled = true;
    if (key === " ") togglePlaying(model);
    else if (key === "n" || key === "N" || (key === "ArrowRight" && !event.shiftKey)) model.send({ type: "step" });
    else if (key === "+" || key === "=") setSpeed(model, model.get("speed") * 2);
    else if (key === "-") setSpeed(model, Math.floor(model.get("speed") / 2));
    else if (key === "0" || key === "Home") fitView();
    else if (key >= "1" && key <= "9" && Number(key) < states) select(Number(key));
    else if (key === "Tab") select(selected + (event.shiftKey ? -1 : 1));
    else if (key === "Backspace" && pointer) paint([cellAt(pointer).slice(0, 2)], 0);
    else if (event.shiftKey && key.startsWith("Arrow")) {
      const z = scale();
      const stepX = Math.max(1, Math.floor(canvas.width / z / 8));
      const stepY = Math.max(1, Math.floor(canvas.height / rowPitch(z, hexagonal) / 8));
      if (key === "ArrowLeft") originX -= stepX;
      if (key === "ArrowRight") originX += stepX;
      if (key === "ArrowUp") originY -= stepY;
      if (key === "ArrowDown") originY += stepY;
      draw();
    } else handled = false;
    if (handled) event.preventDefault();
  });
  fitButton.addEventListener("click", fitView);

  const onZoom = () => draw();
  const onPalette = () => {
    colours = colourTable(model.get("palette"));
    paintSwatches();
    picture.repaint(colours);
    draw();
  };
  model.on("change:zoom", onZoom);
  model.on("change:palette", onPalette);
  paintSwatches();
  select(selected);
  draw();

  return {
    frame(message, buffers) {
      picture.show(bytesOf(buffers[0]), colours);
      draw();
      if (message.census) {
        history.push(message.census);
        if (history.length > HISTORY) history.shift();
        drawPlot();
      }
    },
    destroy() {
      model.off("change:zoom", onZoom);
      model.off("change:palette", onPalette);
    },
  };
}

// Many grids as labelled tiles.
function renderTiles(model, root) {
  const side = model.get("tile_side");
  const sheet = element("div", "tessomat-tiles", root);
  let colours = colourTable(model.get("palette"));
  const tiles = model.get("tiles").map((tile) => {
    const figure = element("figure", "tessomat-tile", sheet);
    const hexagonal = Boolean(tile.hexagonal);
    let z = side / Math.max(tile.width, rowPitch(tile.height, hexagonal));
    if (z >= 1) z = Math.floor(z);
    const canvas = element("canvas", "", figure);
    canvas.width = Math.max(1, Math.round(tile.width * z));
    canvas.height = Math.max(1, Math.round(tile.height * rowPitch(z, hexagonal)));
    element("figcaption", "", figure, tile.label);
    return {
      canvas, z, picture: new Picture(tile.width, tile.height), size: tile.width * tile.height,
      hexagons: hexagonal ? new Hexagons(tile.width, tile.height) : null,
    };
  });
  function draw(tile) {
    const context = tile.canvas.getContext("2d");
    if (tile.hexagons) {
      tile.hexagons.draw(context, tile.picture.cells, colours, tile.z, 0, 0);
      return;
    }
    context.imageSmoothingEnabled = false;
    context.drawImage(tile.picture.canvas, 0, 0, tile.canvas.width, tile.canvas.height);
  }
  const onPalette = () => {
    colours = colourTable(model.get("palette"));
    tiles.forEach((tile) => { tile.picture.repaint(colours); draw(tile); });
  };
  model.on("change:palette", onPalette);
  return {
    frame(message, buffers) {
      const bytes = bytesOf(buffers[0]);
      let offset = 0;
      for (const tile of tiles) {
        tile.picture.show(bytes.subarray(offset, offset + tile.size), colours);
        offset += tile.size;
        draw(tile);
      }
    },
    destroy() { model.off("change:palette", onPalette); },
  };
}

function render({ model, el }) {
  const root = element("div", "tessomat-viewer", el);
  const controls = toolbar(model, root);
  const status = element("div", "tessomat-status");
  const view = model.get("kind") === "tiles"
    ? renderTiles(model, root)
    : renderGrid(model, root, controls);
  root.appendChild(status);
  const rate = new Rate();
  let generation = 0;
  let frames = 0;
  let error = "";
  let shown = -Infinity; // when the status text was last written

  function showStatus() {
    const parts = [`generation ${generation}`, `${model.get("speed")} per frame`,
      `${rate.value.toFixed(1)} fps`];
    if (!model.get("playing")) parts.push("paused");
    if (error) parts.push(error);
    status.textContent = parts.join(" \u00b7 ");
    shown = performance.now();
    showCounts();
  }

  function showCounts() {
    root.dataset.generation = String(generation);
    root.dataset.frames = String(frames);
  }

  // While playing, the text is rewritten a few times a second rather than
  // with every frame: each rewrite is layout work the page does between two
  // frames, and nobody reads faster.
  function showFrameStatus() {
    if (!model.get("playing") || performance.now() - shown >= STATUS_INTERVAL) showStatus();
    else showCounts();
  }

  controls.play.addEventListener("click", () => togglePlaying(model));
  controls.step.addEventListener("click", () => model.send({ type: "step" }));
  controls.slower.addEventListener("click", () => setSpeed(model, Math.floor(model.get("speed") / 2)));
  controls.faster.addEventListener("click", () => setSpeed(model, model.get("speed") * 2));

  const onMessage = (message, buffers) => {
    if (message.type === "frame") {
      view.frame(message, buffers);
      model.send({ type: "ack", frame: message.frame });
      generation = message.generation;
      frames += 1;
      error = "";
      rate.tick();
      showFrameStatus();
    } else if (message.type === "error") {
      error = message.message;
      showStatus();
    }
  };
  const onControls = () => {
    controls.showPlaying();
    showStatus();
  };
  model.on("msg:custom", onMessage);
  model.on("change:playing", onControls);
  model.on("change:speed", onControls);
  showStatus();
  model.send({ type: "ready" });
  return () => {
    model.off("msg:custom", onMessage);
    model.off("change:playing", onControls);
    model.off("change:speed", onControls);
    view.destroy();
  };
}

export default { render };
