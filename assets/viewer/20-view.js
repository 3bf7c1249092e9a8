  // ---- view box: pan, zoom, fit, frame ------------------------------------

  function writeViewBox() {
    if (state.svg) state.svg.setAttribute("viewBox", state.vb.join(" "));
    state.onViewChange();
  }

  // Wheel and drag only request a frame; a burst of events costs one write.
  function requestViewBox() {
    if (state.framePending) return;
    state.framePending = true;
    requestAnimationFrame(function () {
      state.framePending = false;
      writeViewBox();
    });
  }

  // Width of the side panel's column at the right edge of the drawing, when
  // the panel is shown over it.
  function reservedRight(svgRect) {
    var side = $("side");
    if (!side || side.style.display === "none" || getComputedStyle(side).display === "none") return 0;
    var r = side.getBoundingClientRect();
    if (!r.width || r.left <= svgRect.left) return 0;
    return Math.max(0, svgRect.right - r.left + PANEL_GAP);
  }

  // Width of the change list's column at the left edge (a diff page).
  function reservedLeft(svgRect) {
    var list = $("diff");
    if (!list || getComputedStyle(list).display === "none") return 0;
    var r = list.getBoundingClientRect();
    if (!r.width || r.right >= svgRect.right) return 0;
    return Math.max(0, r.right - svgRect.left + PANEL_GAP);
  }

  // The view that shows the whole sheet in the part of the window the side
  // panels and an open BOM leave free, shaped like the window so "meet"
  // places it exactly. `frame` is the drawing's box measured beforehand (a
  // sheet being mounted is measured before it enters the page, so that
  // reading the box does not lay out the whole new drawing twice); without it
  // the drawing is measured.
  function homeView(frame) {
    var b = state.vb0;
    var r = frame || (state.svg ? state.svg.getBoundingClientRect() : null);
    if (!r || !r.width || !r.height) return b.slice();
    var left = reservedLeft(r);
    var free = r.width - reservedRight(r) - left;
    if (free < r.width * 0.4) {
      free = r.width;
      left = 0;
    }
    var freeH = r.height - reservedBottom(r);
    if (freeH < r.height * 0.25) freeH = r.height;
    var scale = Math.min(free / b[2], freeH / b[3]);
    var w = r.width / scale, h = r.height / scale;
    var x = b[0] - left / scale - (free / scale - b[2]) / 2;
    var y = b[1] - (freeH / scale - b[3]) / 2;
    return [x, y, w, h];
  }

  function updateHome(frame) {
    state.home = homeView(frame);
  }

  function fit(frame) {
    updateHome(frame);
    state.vb = state.home.slice();
    writeViewBox();
  }

  function clampWidth(w) {
    var home = state.home[2];
    return Math.min(home * ZOOM_OUT_MAX, Math.max(home / ZOOM_IN_MAX, w));
  }

  // Zooms by `factor` (above 1 widens the view) keeping the sheet point at
  // (mx, my) where it is on screen.
  function zoomAbout(factor, mx, my) {
    var vb = state.vb, x = vb[0], y = vb[1], w = vb[2], h = vb[3];
    var nw = clampWidth(w * factor);
    var nh = nw * h / w;
    state.vb = [mx - (mx - x) * nw / w, my - (my - y) * nh / h, nw, nh];
    requestViewBox();
  }

  function zoomCentre(factor) {
    zoomAbout(factor, state.vb[0] + state.vb[2] / 2, state.vb[1] + state.vb[3] / 2);
  }

  // Pans by a share of the view: dx = 0.1 moves the view a tenth of its width right.
  function panBy(dx, dy) {
    var vb = state.vb;
    state.vb = [vb[0] + dx * vb[2], vb[1] + dy * vb[3], vb[2], vb[3]];
    requestViewBox();
  }

  // The sheet point under a window position.
  function sheetPoint(clientX, clientY) {
    var r = state.svg.getBoundingClientRect();
    var vb = state.vb;
    var upp = Math.max(vb[2] / r.width, vb[3] / r.height);
    var cx = vb[0] + vb[2] / 2, cy = vb[1] + vb[3] / 2;
    return [cx + (clientX - (r.left + r.width / 2)) * upp, cy + (clientY - (r.top + r.height / 2)) * upp];
  }

  function onWheel(e) {
    e.preventDefault();
    var r = state.svg.getBoundingClientRect();
    if (!r.width || !r.height) return;
    var vb = state.vb;
    var mx = vb[0] + (e.clientX - r.left) / r.width * vb[2];
    var my = vb[1] + (e.clientY - r.top) / r.height * vb[3];
    zoomAbout(e.deltaY > 0 ? 1.12 : 0.893, mx, my);
  }

  function onMouseDown(e) {
    var r = state.svg.getBoundingClientRect();
    state.drag = { x: e.clientX, y: e.clientY, vb: state.vb.slice(), rw: r.width, rh: r.height, moved: false };
  }

  function onWindowMouseMove(e) {
    var d = state.drag;
    if (!d || !d.rw || !d.rh) return;
    var dx = e.clientX - d.x, dy = e.clientY - d.y;
    if (Math.abs(dx) > 3 || Math.abs(dy) > 3) d.moved = true;
    // One factor for both axes: "meet" scales the drawing uniformly.
    var upp = Math.max(d.vb[2] / d.rw, d.vb[3] / d.rh);
    state.vb = [d.vb[0] - dx * upp, d.vb[1] - dy * upp, d.vb[2], d.vb[3]];
    requestViewBox();
  }

  function onWindowMouseUp() {
    if (!state.drag) return;
    // A pan ends in a click event too; it must not count as a click on the sheet.
    state.dragJustMoved = state.drag.moved;
    state.drag = null;
    setTimeout(function () { state.dragJustMoved = false; }, 0);
  }

  function frameBBox(b) {
    if (!state.svg || !Array.isArray(b) || b.length < 4 || !b.slice(0, 4).every(Number.isFinite)) return;
    var cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
    var r = state.svg.getBoundingClientRect();
    var aspect = r.width && r.height ? r.width / r.height : state.vb0[2] / state.vb0[3];
    if (isNaN(aspect)) aspect = 1;
    var span = Math.max(Math.max(b[2] - b[0], b[3] - b[1], 0.5) * 3.2, 10);
    var w = aspect >= 1 ? span * aspect : span;
    var h = aspect >= 1 ? span : span / aspect;
    if (w > state.vb0[2] && h > state.vb0[3]) { w = state.vb0[2]; h = state.vb0[3]; }
    state.vb = [cx - w / 2, cy - h / 2, w, h];
    writeViewBox();
  }

  // The box, in sheet units, around drawn elements (whatever transforms lie
  // between them and the root), or null when none is drawn.
  function sheetBoxOf(elements) {
    if (!state.svg || !elements.length) return null;
    var box = null;
    for (var i = 0; i < elements.length; i++) {
      var r = elements[i].getBoundingClientRect();
      if (!r.width && !r.height && !r.left && !r.top) continue;
      var a = sheetPoint(r.left, r.top), b = sheetPoint(r.right, r.bottom);
      box = box ? [Math.min(box[0], a[0]), Math.min(box[1], a[1]), Math.max(box[2], b[0]), Math.max(box[3], b[1])]
                : [a[0], a[1], b[0], b[1]];
    }
    return box;
  }
