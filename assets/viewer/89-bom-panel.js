  // ---- bill of materials: the panel -----------------------------------------
  // A table of the BOM lines (89-bom.js): columns chosen from the design's
  // fields, sorted by a header click, filtered by a text box, grouped or a
  // line per part. A line's click walks through its placements sheet by
  // sheet; its box ticks its parts off as placed (kept in the address and
  // in local storage). The panel is resized by its top edge and folded to
  // its header, and the fitted view leaves room for it.

  var BOM_DEFAULT_COLUMNS = ["qty", "refs", "value", "footprint", "manufacturer", "mpn", "lcsc", "dnp", "stock", "price"];
  var BOM_MIN_PX = 90;           // the smallest body height a drag leaves
  var PLACED_KEY = "vexo-placed:";

  function bomBody() { return $("bomtable") ? $("bomtable").querySelector("tbody") : null; }

  function shownColumns() {
    var want = state.bomColumns || BOM_DEFAULT_COLUMNS;
    return (state.bomCatalogue || []).filter(function (col) { return want.indexOf(col.id) >= 0; });
  }

  // Rebuilds the lines and their rows; sort and filter then only reorder
  // and hide the rows.
  function drawBom() {
    var body = bomBody();
    if (!body) return;
    state.bomGroups = bomGroups(state.bomGrouping);
    body.textContent = "";
    var cols = shownColumns();
    state.bomGroups.forEach(function (g) {
      g.row = bomRow(g, cols);
      g.hay = state.bomCatalogue.map(function (col) { return bomCell(g, col.id); }).join("\u0001").toLowerCase();
    });
    drawBomHead(cols);
    drawColumnChooser();
    sortBom();
    filterBom();
    refreshBomSelection();
    refreshPlacedCount();
  }

  function bomRow(g, cols) {
    var row = el("tr");
    row.tabIndex = 0;
    row.setAttribute("data-refs", g.refs.join(","));
    if (g.dnp) row.classList.add("dnp");
    var tick = el("input");
    tick.type = "checkbox";
    tick.className = "bom-tick";
    tick.setAttribute("aria-label", "Placed: " + g.refs.join(", "));
    tick.addEventListener("click", function (e) { e.stopPropagation(); });
    tick.addEventListener("change", function () { setPlaced(g.refs, tick.checked); });
    var first = el("td", "tick");
    first.appendChild(tick);
    row.appendChild(first);
    cols.forEach(function (col) {
      var value = bomCell(g, col.id);
      if (col.id !== "refs") return row.appendChild(el("td", col.numeric ? "num" : null, value));
      // A long list of references is cut to a few lines; the cell's title has it all.
      var cell = el("td", "refs");
      cell.appendChild(el("div", "clamp", value));
      cell.title = value;
      row.appendChild(cell);
    });
    row.addEventListener("click", function () { walkBomLine(g); });
    row.addEventListener("keydown", pressOnEnter);
    showPlaced(g, row);
    return row;
  }

  function drawBomHead(cols) {
    var head = $("bomtable").querySelector("thead tr");
    if (!head) return;
    head.textContent = "";
    var tickHead = el("th", "tick", "\u2713");
    tickHead.title = "Placed";
    head.appendChild(tickHead);
    cols.forEach(function (col) {
      var th = el("th");
      th.setAttribute("data-col", col.id);
      var sort = state.bomSort;
      th.setAttribute("aria-sort", sort && sort.id === col.id ? (sort.dir > 0 ? "ascending" : "descending") : "none");
      var button = el("button", "bom-sort", col.title);
      button.type = "button";
      button.addEventListener("click", function () { sortBomBy(col.id); });
      th.appendChild(button);
      head.appendChild(th);
    });
  }

  // A header click sorts by its column; a second click reverses.
  function sortBomBy(id) {
    var sort = state.bomSort;
    state.bomSort = { id: id, dir: sort && sort.id === id ? -sort.dir : 1 };
    var ths = $("bomtable").querySelectorAll("thead th[data-col]");
    for (var i = 0; i < ths.length; i++) {
      var mine = ths[i].getAttribute("data-col") === id;
      ths[i].setAttribute("aria-sort", mine ? (state.bomSort.dir > 0 ? "ascending" : "descending") : "none");
    }
    sortBom();
  }

  function sortBom() {
    var sort = state.bomSort, body = bomBody();
    if (!body) return;
    var list = state.bomGroups.slice();
    if (sort) {
      var col = (state.bomCatalogue || []).filter(function (c) { return c.id === sort.id; })[0];
      var numeric = col && col.numeric;
      list.sort(function (a, b) {
        var x = bomCell(a, sort.id), y = bomCell(b, sort.id), d;
        if (numeric) d = (parseFloat(x) || 0) - (parseFloat(y) || 0);
        else d = natural(x, y);
        return d * sort.dir || natural(a.refs[0], b.refs[0]);
      });
    }
    state.bomOrder = list;
    var rows = document.createDocumentFragment();
    list.forEach(function (g) { rows.appendChild(g.row); });
    body.appendChild(rows);
  }

  function filterBom() {
    var q = $("bomfilter") ? $("bomfilter").value.trim().toLowerCase() : "";
    state.bomGroups.forEach(function (g) { g.row.hidden = q !== "" && g.hay.indexOf(q) < 0; });
  }

  function drawColumnChooser() {
    var box = $("bomcols");
    if (!box) return;
    box.textContent = "";
    var want = state.bomColumns || BOM_DEFAULT_COLUMNS;
    state.bomCatalogue.forEach(function (col) {
      var label = el("label", "bom-col");
      var box2 = el("input");
      box2.type = "checkbox";
      box2.value = col.id;
      box2.checked = want.indexOf(col.id) >= 0;
      box2.addEventListener("change", function () {
        var now = (state.bomColumns || BOM_DEFAULT_COLUMNS).filter(function (id) { return id !== col.id; });
        if (box2.checked) now.push(col.id);
        state.bomColumns = now;
        drawBom();
      });
      label.appendChild(box2);
      label.appendChild(document.createTextNode(" " + col.title));
      box.appendChild(label);
    });
  }

  // ---- walking a line's placements ----------------------------------------

  // The first click on a line goes to its first placement; each further
  // click to the next, across sheets, wrapping around.
  function walkBomLine(g) {
    if (!g.places.length) return;
    var walk = state.bomWalk;
    var step = walk && walk.key === g.key ? (walk.step + 1) % g.places.length : 0;
    state.bomWalk = { key: g.key, step: step, sheet: g.places[step].sheet };
    var place = g.places[step];
    // Mounting another sheet shows the placement once it is up (bomAfterMount).
    if (place.sheet === curSheetKey()) showPlacement(g, place);
    else if (hasBundled(place.sheet)) mountSheet(place.sheet);
    if (typeof closeDrawer === "function" && isPhone()) closeDrawer();
  }

  function showPlacement(g, place) {
    state.pinned = null;
    hideCard(true);
    clearHl();
    var here = g.parts.filter(function (p) { return p.places.some(function (pl) { return pl.sheet === curSheetKey(); }); });
    hlParts("bom\u0000" + g.key, here.map(function (p) { return p.ref; }));
    state.bomSel = g.key;
    refreshBomSelection();
    var b = place.bbox;
    if (Array.isArray(b) && b.length >= 4 && b.slice(0, 4).every(Number.isFinite)) {
      frameBBox(b);
      centreAboveBom([(b[0] + b[2]) / 2, (b[1] + b[3]) / 2]);
    }
    var walk = $("bomwalk");
    if (walk) walk.textContent = place.ref + " \u00b7 " + (state.bomWalk.step + 1) + "/" + g.places.length + " \u00b7 " + labelOfSheet(place.sheet);
  }

  // A framed part is moved to the middle of the drawing the BOM leaves free.
  function centreAboveBom(at) {
    var r = state.svg ? state.svg.getBoundingClientRect() : null;
    var below = r ? reservedBottom(r) : 0;
    if (!below) return;
    var upp = Math.max(state.vb[2] / r.width, state.vb[3] / r.height);
    var cy = at[1] + below / 2 * upp;
    state.vb = [state.vb[0], cy - state.vb[3] / 2, state.vb[2], state.vb[3]];
    writeViewBox();
  }

  // A mounted sheet that a walk was waiting for (live sheets arrive later).
  function bomAfterMount() {
    var walk = state.bomWalk;
    if (walk && walk.sheet === curSheetKey()) {
      var g = (state.bomGroups || []).filter(function (x) { return x.key === walk.key; })[0];
      if (g) return showPlacement(g, g.places[walk.step]);
    }
    refreshBomSelection();
  }

  function refreshBomSelection() {
    (state.bomGroups || []).forEach(function (g) {
      if (g.row) g.row.classList.toggle("sel", state.bomSel === g.key && state.hlRef === "bom\u0000" + g.key);
    });
  }

  // ---- placed ticks ---------------------------------------------------------

  // Local storage keeps the ticks of each page (its address without the
  // fragment, and the design's root) apart.
  function placedStoreKey() {
    var root = state.design && state.design.list[1] ? String(state.design.list[1].path || "").split("/")[1] || "" : "";
    return PLACED_KEY + window.location.pathname + "|" + root;
  }

  function placedSet() {
    if (state.placed) return state.placed;
    state.placed = new Set();
    try {
      var saved = window.localStorage.getItem(placedStoreKey());
      if (saved) JSON.parse(saved).forEach(function (ref) { state.placed.add(String(ref)); });
    } catch (err) { /* private mode or a damaged entry: start empty */ }
    return state.placed;
  }

  function savePlaced() {
    try { window.localStorage.setItem(placedStoreKey(), JSON.stringify(Array.from(placedSet()).sort(natural))); }
    catch (err) { /* private mode: the address still carries them */ }
  }

  function setPlaced(refs, on) {
    var set = placedSet();
    refs.forEach(function (ref) { if (on) set.add(ref); else set.delete(ref); });
    savePlaced();
    (state.bomGroups || []).forEach(function (g) { if (g.row) showPlaced(g, g.row); });
    refreshPlacedCount();
    state.onViewChange();
  }

  // A line is ticked when all its parts are placed, half-ticked when some are.
  function showPlaced(g, row) {
    var set = placedSet();
    var n = g.refs.filter(function (ref) { return set.has(ref); }).length;
    var tick = row.querySelector(".bom-tick");
    tick.checked = n === g.refs.length;
    tick.indeterminate = n > 0 && n < g.refs.length;
    row.classList.toggle("placed", n === g.refs.length);
  }

  function refreshPlacedCount() {
    var box = $("bomplaced");
    if (!box) return;
    var set = placedSet(), all = 0, done = 0;
    (state.bomGroups || []).forEach(function (g) {
      all += g.refs.length;
      g.refs.forEach(function (ref) { if (set.has(ref)) done++; });
    });
    box.textContent = done + "/" + all + " placed";
  }

  // The address carries the ticks as placed=R1,R2 (in reference order).
  function placedLinkPart(p) {
    if (state.placed && state.placed.size) p.set("placed", Array.from(state.placed).sort(natural).join(","));
  }

  // An address naming ticks replaces the stored ones; one naming none
  // leaves them.
  function restorePlaced(textValue) {
    if (textValue === null || textValue === undefined) return;
    state.placed = new Set(String(textValue).split(",").filter(Boolean));
    savePlaced();
    if (state.bomOpen) drawBom();
  }

  // ---- panel: open, fold, resize --------------------------------------------

  // Height of the open BOM over the bottom of the drawing, for the fit.
  function reservedBottom(svgRect) {
    var bom = $("bom");
    if (!bom || !state.bomOpen || bom.hidden || bom.closest("#drawer")) return 0;
    var r = bom.getBoundingClientRect();
    if (!r.height || r.top >= svgRect.bottom) return 0;
    return Math.max(0, svgRect.bottom - r.top + PANEL_GAP);
  }

  // After the panel changed size: a fitted view fits again, any other view
  // only moves its zoom limits.
  function relayoutAroundBom(wasHome) {
    if (!state.svg) return;
    if (wasHome) fit();
    else updateHome();
  }

  function atHome() {
    var h = state.home, v = state.vb;
    return state.svg && Math.abs(h[0] - v[0]) < 1e-6 * Math.abs(h[2]) + 1e-9 && Math.abs(h[2] - v[2]) < 1e-6 * h[2] + 1e-9 &&
      Math.abs(h[1] - v[1]) < 1e-6 * Math.abs(h[3]) + 1e-9;
  }

  function openBom() {
    if (!$("bom")) return;
    var wasHome = atHome();
    $("bom").hidden = false;
    state.bomOpen = true;
    drawBom();
    enrichBom();
    relayoutAroundBom(wasHome);
  }

  function closeBom() {
    if (!$("bom") || !state.bomOpen) return false;
    var wasHome = atHome();
    $("bom").hidden = true;
    state.bomOpen = false;
    relayoutAroundBom(wasHome);
    return true;
  }

  function toggleBom() {
    // On a phone the BOM lives in the drawer.
    if (isPhone() && $("bom") && !$("bom").closest("#drawer")) return openDrawer("bom");
    if (state.bomOpen) closeBom();
    else openBom();
  }

  function foldBom(folded) {
    var bom = $("bom");
    if (!bom) return;
    var wasHome = atHome();
    bom.classList.toggle("folded", folded);
    if ($("bomfold")) {
      $("bomfold").setAttribute("aria-expanded", folded ? "false" : "true");
      $("bomfold").setAttribute("aria-label", folded ? "Expand the BOM" : "Collapse the BOM");
      $("bomfold").textContent = folded ? "\u25b4" : "\u25be";
    }
    relayoutAroundBom(wasHome);
  }

  // The top edge drags the panel's height; arrow keys on it step 24 px.
  function wireBomGrip() {
    var grip = $("bomgrip"), bom = $("bom");
    if (!grip || !bom) return;
    var setHeight = function (px) {
      var max = Math.max(BOM_MIN_PX, window.innerHeight * 0.85);
      bom.style.height = Math.round(Math.max(BOM_MIN_PX, Math.min(max, px))) + "px";
      bom.style.maxHeight = "none";
    };
    grip.addEventListener("pointerdown", function (e) {
      e.preventDefault();
      var wasHome = atHome(), startY = e.clientY, startH = bom.getBoundingClientRect().height;
      grip.setPointerCapture(e.pointerId);
      var move = function (ev) { setHeight(startH + startY - ev.clientY); };
      var up = function () {
        grip.removeEventListener("pointermove", move);
        grip.removeEventListener("pointerup", up);
        grip.removeEventListener("pointercancel", up);
        relayoutAroundBom(wasHome);
      };
      grip.addEventListener("pointermove", move);
      grip.addEventListener("pointerup", up);
      grip.addEventListener("pointercancel", up);
    });
    grip.addEventListener("keydown", function (e) {
      if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
      e.preventDefault();
      e.stopPropagation();
      var wasHome = atHome();
      setHeight(bom.getBoundingClientRect().height + (e.key === "ArrowUp" ? 24 : -24));
      relayoutAroundBom(wasHome);
    });
  }

  function wireBom() {
    state.bomAsked = new Set();
    state.bomGroups = [];
    state.bomGrouping = "vf";
    if ($("bombtn")) $("bombtn").addEventListener("click", toggleBom);
    if ($("bomclose")) $("bomclose").addEventListener("click", closeBom);
    if ($("bomcsv")) $("bomcsv").addEventListener("click", downloadCsv);
    if ($("bomcopy")) $("bomcopy").addEventListener("click", copyBom);
    if ($("bomfold")) $("bomfold").addEventListener("click", function () { foldBom(!$("bom").classList.contains("folded")); });
    if ($("bomfilter")) $("bomfilter").addEventListener("input", filterBom);
    if ($("bomgroup")) $("bomgroup").addEventListener("change", function () {
      state.bomGrouping = $("bomgroup").value === "none" ? "none" : "vf";
      state.bomWalk = null;
      drawBom();
    });
    if ($("bomdnp")) $("bomdnp").addEventListener("click", function () {
      state.bomHideDnp = !state.bomHideDnp;
      $("bomdnp").textContent = state.bomHideDnp ? "Show DNP" : "Hide DNP";
      $("bomdnp").setAttribute("aria-pressed", state.bomHideDnp ? "true" : "false");
      drawBom();
    });
    wireBomGrip();
  }
