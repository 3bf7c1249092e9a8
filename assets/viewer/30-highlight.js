  // ---- highlight: parts -----------------------------------------------------

  function strokesOf(ref) {
    if (!state.strokeIndex) {
      state.strokeIndex = new Map();
      var tagged = state.svg ? state.svg.querySelectorAll(".vexo-sheet [data-cref]") : [];
      for (var i = 0; i < tagged.length; i++) {
        var key = tagged[i].getAttribute("data-cref");
        var list = state.strokeIndex.get(key);
        if (!list) state.strokeIndex.set(key, (list = []));
        list.push(tagged[i]);
      }
    }
    return state.strokeIndex.get(ref) || [];
  }

  function clearHl() {
    if (state.hlRef === null) return;
    state.hlRef = null;
    if (state.bomSel !== null) {
      state.bomSel = null;
      refreshBomSelection();
    }
    state.hlEls.forEach(function (n) { n.classList.remove("symhl"); });
    state.hlRows.forEach(function (n) { n.classList.remove("sel"); });
    state.hlEls = [];
    state.hlRows = [];
  }

  function clearUnlessPinned() { if (state.pinned === null) clearHl(); }

  function compHl(ref) {
    if (state.hlRef === ref) return;
    clearHl();
    if (ref === null || ref === undefined) return;
    ref = String(ref);
    hlParts(ref, [ref]);
  }

  // Highlights several parts at once (a BOM line), under one key so the same
  // line chosen again costs nothing.
  function hlParts(key, refs) {
    state.hlRef = key;
    refs.forEach(function (ref) {
      strokesOf(ref).forEach(function (n) { n.classList.add("symhl"); state.hlEls.push(n); });
      (state.rowIndex.get(ref) || []).forEach(function (n) { n.classList.add("sel"); state.hlRows.push(n); });
    });
  }

  // ---- highlight: nets ------------------------------------------------------

  // Every element of the drawing carrying a net name, by name; built once per
  // mounted sheet.
  function netIndex() {
    if (!state.netIndex) {
      state.netIndex = new Map();
      var marked = state.svg ? state.svg.querySelectorAll(".vexo-sheet [data-net]") : [];
      for (var i = 0; i < marked.length; i++) {
        var name = marked[i].getAttribute("data-net");
        if (name === "") continue;
        var list = state.netIndex.get(name);
        if (!list) state.netIndex.set(name, (list = []));
        list.push(marked[i]);
      }
    }
    return state.netIndex;
  }

  function unlightEls() {
    state.litEls.forEach(function (n) { n.classList.remove("nethl"); });
    state.litEls = [];
  }

  // Lights every element of the named net on the mounted sheet; the name
  // stays lit when another sheet is mounted. null clears.
  function lightNet(name) {
    name = present(name) && name !== "" ? String(name) : null;
    if (name === state.litNet && (name === null || state.litEls.length || !netIndex().has(name))) return;
    unlightEls();
    state.litNet = name;
    if (name !== null) state.stepWith = "net";
    relightNet();
    showNetChip();
    state.onViewChange();
  }

  function relightNet() {
    unlightEls();
    if (state.litNet !== null) {
      state.litEls = netIndex().get(state.litNet) || [];
      state.litEls.forEach(function (n) { n.classList.add("nethl"); });
    }
    showNetPanel();
  }

  function clearNet() { lightNet(null); }

  function showNetChip() {
    var chip = $("netchip");
    if (!chip) return;
    chip.hidden = state.litNet === null;
    if ($("netname")) $("netname").textContent = state.litNet === null ? "" : state.litNet;
  }

  // The net under a click at a window position on `target`. When the
  // drawing itself took the click, its element decides (a pin, a label, a
  // part's own body). Otherwise the nearest marked element decides, found in
  // a grid of their boxes: within NET_REACH pixels on open sheet (wires are a
  // fraction of a millimetre wide), within NET_REACH_UNDER over a part or a
  // sheet box, whose hotspot lies over its pins: a pin's own stroke lights
  // its net at any zoom, the rest of the part pins the part.
  var NET_REACH = 6;             // pixels
  var NET_REACH_UNDER = 2;
  var GRID_CELLS = 64;           // per side of the sheet
  // Over a part, never further from a pin's stroke than this (sheet
  // units): a part drawn small on screen is pinned by a click on its body.
  var PIN_REACH_UNITS = 0.5;
  var PIN_SHAPES = "path, line, polyline, polygon, circle, ellipse, rect";

  function netAt(clientX, clientY, target) {
    if (!state.svg || !target || !target.closest) return null;
    if (target.closest(".vexo-sheet")) {
      var marked = target.closest("[data-net]");
      if (marked && marked.getAttribute("data-net") !== "") return marked.getAttribute("data-net");
      if (target.closest("[data-cref]")) return null;
    }
    var over = target.closest(".vexo-comp, .vexo-sheet-link");
    return over ? nearestNet(clientX, clientY, NET_REACH_UNDER, PIN_REACH_UNITS) : nearestNet(clientX, clientY, NET_REACH);
  }

  // A text drawn in strokes is its paths followed by the same text, invisible
  // (kept for search and selection): those paths are lettering, not the pin.
  function isTextStroke(shape) {
    var next = shape.nextElementSibling;
    return shape.tagName === "path" && next !== null && next.tagName === "text" && next.getAttribute("opacity") === "0";
  }

  function nearestNet(clientX, clientY, reachPx, reachUnits) {
    var grid = netGrid();
    var r = state.svg.getBoundingClientRect();
    if (!grid || !r.width || !r.height) return null;
    var p = sheetPoint(clientX, clientY);
    var reach = reachPx * Math.max(state.vb[2] / r.width, state.vb[3] / r.height);
    if (reachUnits !== undefined) reach = Math.min(reach, reachUnits);
    var best = null, bestDist = reach;
    cellsAround(grid, p[0], p[1], reach).forEach(function (cell) {
      (grid.cells.get(cell) || []).forEach(function (item) {
        var b = item.box;
        var dx = Math.max(b[0] - p[0], 0, p[0] - b[2]), dy = Math.max(b[1] - p[1], 0, p[1] - b[3]);
        var d = Math.sqrt(dx * dx + dy * dy);
        if (d <= bestDist) { best = item.net; bestDist = d; }
      });
    });
    return best;
  }

  function cellsAround(grid, x, y, reach) {
    var out = [];
    var c0 = grid.col(x - reach), c1 = grid.col(x + reach), r0 = grid.row(y - reach), r1 = grid.row(y + reach);
    for (var c = c0; c <= c1; c++) for (var row = r0; row <= r1; row++) out.push(row * GRID_CELLS + c);
    return out;
  }

  // The boxes, in sheet units, of every marked element, filed by grid cell.
  // Built once per mounted sheet: in slices while the page is idle after
  // mounting, and finished at once by a click that needs it earlier.
  function netGrid() {
    if (state.netGrid !== null) return state.netGrid;
    var job = state.gridJob && state.gridJob.svg === state.svg ? state.gridJob : startGrid();
    if (!setRoot(job)) return null;
    while (job.at < job.items.length) fileMarked(job, job.at++);
    state.netGrid = job.grid;
    state.gridJob = null;
    return job.grid;
  }

  function startGrid() {
    var b = state.vb0, cw = b[2] / GRID_CELLS, ch = b[3] / GRID_CELLS;
    var clampCell = function (v) { return Math.max(0, Math.min(GRID_CELLS - 1, Math.floor(v))); };
    var items = [];
    netIndex().forEach(function (els, net) {
      els.forEach(function (node) {
        // A pin's name and number lie over the part's body: only the pin's
        // own strokes take a click for its net, so the body still pins.
        var shapes = node.hasAttribute("data-pin") ? node.querySelectorAll(PIN_SHAPES) : [];
        if (!shapes.length) return items.push([node, net]);
        shapes.forEach(function (shape) { if (!isTextStroke(shape)) items.push([shape, net]); });
      });
    });
    state.gridJob = {
      svg: state.svg, items: items, at: 0, toSheet: new Map(),
      grid: { cells: new Map(), col: function (x) { return clampCell((x - b[0]) / cw); },
              row: function (y) { return clampCell((y - b[1]) / ch); } }
    };
    return state.gridJob;
  }

  // The root's present screen matrix, inverted, for one run of filing (the
  // view may change between idle slices; the boxes filed do not).
  function setRoot(job) {
    var ctm = state.svg.getScreenCTM();
    job.rootInverse = ctm ? ctm.inverse() : null;
    return job.rootInverse !== null;
  }

  function fileMarked(job, i) {
    var node = job.items[i][0];
    if (typeof node.getBBox !== "function") return;
    var box = sheetBox(node, job.rootInverse, job.toSheet);
    if (!box) return;
    var item = { net: job.items[i][1], box: box }, grid = job.grid;
    for (var c = grid.col(box[0]); c <= grid.col(box[2]); c++) {
      for (var r = grid.row(box[1]); r <= grid.row(box[3]); r++) {
        var key = r * GRID_CELLS + c, list = grid.cells.get(key);
        if (!list) grid.cells.set(key, (list = []));
        list.push(item);
      }
    }
  }

  // Files the marked elements of the mounted sheet while nothing else runs.
  function buildGridWhenIdle() {
    if (!state.svg || typeof window.requestIdleCallback !== "function") return;
    var svg = state.svg;
    window.requestIdleCallback(function slice(deadline) {
      if (state.svg !== svg || state.netGrid !== null) return;
      var job = state.gridJob && state.gridJob.svg === svg ? state.gridJob : startGrid();
      if (!setRoot(job)) return;
      while (job.at < job.items.length && deadline.timeRemaining() > 1) fileMarked(job, job.at++);
      if (job.at < job.items.length) return window.requestIdleCallback(slice);
      state.netGrid = job.grid;
      state.gridJob = null;
    });
  }

  // An element's own box carried into sheet units through whatever
  // transforms lie above it (one matrix per parent, shared by siblings).
  function sheetBox(node, rootInverse, toSheet) {
    var box;
    try { box = node.getBBox(); } catch (err) { return null; }
    var ownTransform = !!(node.transform && node.transform.baseVal && node.transform.baseVal.numberOfItems);
    var m = ownTransform ? null : toSheet.get(node.parentNode);
    if (!m) {
      var own = node.getScreenCTM();
      if (!own) return null;
      m = rootInverse.multiply(own);
      if (!ownTransform) toSheet.set(node.parentNode, m);
    }
    var xs = [], ys = [];
    [[box.x, box.y], [box.x + box.width, box.y], [box.x, box.y + box.height], [box.x + box.width, box.y + box.height]].forEach(function (c) {
      xs.push(m.a * c[0] + m.c * c[1] + m.e);
      ys.push(m.b * c[0] + m.d * c[1] + m.f);
    });
    return [Math.min.apply(null, xs), Math.min.apply(null, ys), Math.max.apply(null, xs), Math.max.apply(null, ys)];
  }
