  // ---- pointer over the sheet -----------------------------------------------

  function hotspotRef(target) {
    var hot = target && target.closest ? target.closest(".vexo-comp") : null;
    return hot ? hot.getAttribute("data-ref") : null;
  }

  function onSheetMouseMove(e) {
    state.mouse = e;
    if (state.pinned !== null || state.drag || state.bomSel !== null) return;
    var ref = hotspotRef(e.target);
    if (ref === null) {
      clearUnlessPinned();
      hideCard();
    } else if (ref === state.hlRef) {
      if ($("card") && $("card").style.display === "block") placeCard(e, ref);
    } else {
      // The card is measured before the part changes colour, so placing it
      // never waits for the drawing's layout.
      showCard(ref, e);
      compHl(ref);
    }
  }

  function onSheetLeave() {
    if (state.pinned !== null) return;
    clearHl();
    hideCard();
  }

  function onSheetClick(e) {
    if (state.dragJustMoved) {
      state.dragJustMoved = false;
      return;
    }
    var net = netAt(e.clientX, e.clientY, e.target);
    if (net !== null) return lightNet(net);
    var sheetLink = e.target.closest ? e.target.closest(".vexo-sheet-link") : null;
    if (sheetLink) return openSheet(sheetLink.getAttribute("data-sheet"), sheetLink.getAttribute("data-sheet-name"));
    pickPart(hotspotRef(e.target), state.mouse || e);
  }

  // A click (or long press) on the sheet: a part toggles its pin; empty sheet
  // clears the pin and the lit net.
  function pickPart(ref, at) {
    if (ref === null || ref === state.pinned) {
      state.pinned = null;
      clearHl();
      hideCard();
      if (ref === null) clearNet();
      state.onViewChange();
      return postToParent({ vexoXprobe: true, clear: true });
    }
    state.pinned = ref;
    compHl(ref);
    showCard(ref, at);
    state.onViewChange();
    postToParent({ vexoXprobe: true, ref: ref });
  }

  // ---- touch ---------------------------------------------------------------
  // One finger pans, two pinch-zoom about their midpoint; a tap shows the
  // card (or lights the net under it) and a long press pins the part.

  var LONG_PRESS_MS = 500;
  var TAP_SLOP = 8;              // pixels a finger may wander and still tap

  function panStart(p, moved) {
    var r = state.svg.getBoundingClientRect();
    clearTimeout(state.pressTimer);
    state.touch = { mode: "pan", x: p.clientX, y: p.clientY, vb: state.vb.slice(), rw: r.width, rh: r.height,
                    moved: moved, target: p.target };
    if (!moved) state.pressTimer = setTimeout(onLongPress, LONG_PRESS_MS);
  }

  function pinchStart(a, b) {
    clearTimeout(state.pressTimer);
    var r = state.svg.getBoundingClientRect();
    var mx = (a.clientX + b.clientX) / 2, my = (a.clientY + b.clientY) / 2;
    state.touch = { mode: "pinch", d: Math.max(1, Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY)),
                    vb: state.vb.slice(), anchor: sheetPoint(mx, my), rect: r, moved: true };
  }

  function onTouchStart(e) {
    e.preventDefault();
    if (!state.svg) return;
    if (e.touches.length >= 2) pinchStart(e.touches[0], e.touches[1]);
    else if (e.touches.length === 1) panStart(e.touches[0], false);
  }

  function onTouchMove(e) {
    e.preventDefault();
    var t = state.touch;
    if (!t) return;
    if (t.mode === "pinch" && e.touches.length >= 2) return pinchMove(t, e.touches[0], e.touches[1]);
    if (t.mode !== "pan" || !t.rw || !t.rh) return;
    var p = e.touches[0];
    var dx = p.clientX - t.x, dy = p.clientY - t.y;
    if (Math.abs(dx) > TAP_SLOP || Math.abs(dy) > TAP_SLOP) {
      t.moved = true;
      clearTimeout(state.pressTimer);
    }
    var upp = Math.max(t.vb[2] / t.rw, t.vb[3] / t.rh);
    state.vb = [t.vb[0] - dx * upp, t.vb[1] - dy * upp, t.vb[2], t.vb[3]];
    requestViewBox();
  }

  // The sheet point first under the midpoint stays under the midpoint.
  function pinchMove(t, a, b) {
    var d = Math.max(1, Math.hypot(a.clientX - b.clientX, a.clientY - b.clientY));
    var mx = (a.clientX + b.clientX) / 2, my = (a.clientY + b.clientY) / 2;
    var w = clampWidth(t.vb[2] * t.d / d), h = w * t.vb[3] / t.vb[2];
    var r = t.rect;
    var upp = Math.max(w / r.width, h / r.height);
    var cx = t.anchor[0] - (mx - (r.left + r.width / 2)) * upp;
    var cy = t.anchor[1] - (my - (r.top + r.height / 2)) * upp;
    state.vb = [cx - w / 2, cy - h / 2, w, h];
    requestViewBox();
  }

  function onTouchEnd(e) {
    e.preventDefault();
    var t = state.touch;
    clearTimeout(state.pressTimer);
    if (e.touches.length === 1) return panStart(e.touches[0], true);
    if (e.touches.length >= 2) return pinchStart(e.touches[0], e.touches[1]);
    state.touch = null;
    if (!t || t.moved || t.mode !== "pan" || t.pressed) return;
    onTap(t.x, t.y, t.target);
  }

  function onTap(x, y, target) {
    var at = { clientX: x, clientY: y };
    var net = netAt(x, y, target);
    if (net !== null) return lightNet(net);
    var sheetLink = target && target.closest ? target.closest(".vexo-sheet-link") : null;
    if (sheetLink) return openSheet(sheetLink.getAttribute("data-sheet"), sheetLink.getAttribute("data-sheet-name"));
    var ref = hotspotRef(target);
    if (ref === null) return pickPart(null, at);
    if (ref === state.pinned) return;
    if (state.pinned !== null) unpinAll();
    compHl(ref);
    showCard(ref, at);
  }

  function onLongPress() {
    var t = state.touch;
    if (!t || t.moved || t.mode !== "pan") return;
    t.pressed = true;
    var ref = hotspotRef(t.target);
    if (ref !== null && ref !== state.pinned) pickPart(ref, { clientX: t.x, clientY: t.y });
  }

  function wireSheet(svg) {
    svg.addEventListener("touchstart", onTouchStart, { passive: false });
    svg.addEventListener("touchmove", onTouchMove, { passive: false });
    svg.addEventListener("touchend", onTouchEnd, { passive: false });
    svg.addEventListener("touchcancel", onTouchEnd, { passive: false });
    svg.addEventListener("wheel", onWheel, { passive: false });
    svg.addEventListener("mousedown", onMouseDown);
    svg.addEventListener("mousemove", onSheetMouseMove);
    svg.addEventListener("mouseleave", onSheetLeave);
    svg.addEventListener("click", onSheetClick);
  }

  // ---- pinning from outside -------------------------------------------------

  function unpinAll() {
    state.pinned = null;
    clearHl();
    hideCard();
    state.onViewChange();
  }

  function pinWithCard(ref) {
    state.pinned = ref;
    compHl(ref);
    showCard(ref, null);
    state.onViewChange();
  }

  // ---- cross-probe with a parent frame --------------------------------------

  function inFrame() {
    try { return window.parent && window.parent !== window; } catch (err) { return true; }
  }

  // The parent's origin as the browser reports it, or null.
  function parentOrigin() {
    try {
      var ancestors = window.location.ancestorOrigins;
      if (ancestors && ancestors.length) return ancestors[0];
    } catch (err) { /* not offered */ }
    try { return document.referrer ? new URL(document.referrer).origin : null; } catch (err) { return null; }
  }

  // Where a message to the parent may go, or null for nowhere:
  //  - a page opened from a file: only a page on this machine can frame it
  //    (no web origin may load a file), and a file's origin cannot be
  //    named, so it goes to the parent as it is;
  //  - a parent of the page's own origin;
  //  - served live: a parent whose origin the server lets frame the page.
  // An embedded page served by a host app from another origin than its
  // parent's has nobody to vouch for that parent, so it sends nothing.
  function parentTarget() {
    if (!inFrame()) return null;
    if (window.location.protocol === "file:") return "*";
    var own = window.location.origin;
    try { if (window.parent.location.origin === own) return own; } catch (err) { /* another origin */ }
    if (state.embed || !state.frameSources) return null;
    var origin = parentOrigin();
    if (!origin || origin === "null") return null;
    var url;
    try { url = new URL(origin); } catch (err) { return null; }
    var ok = state.frameSources.some(function (s) {
      return s.self ? origin === own : s.scheme === url.protocol && s.host === url.hostname.toLowerCase();
    });
    return ok ? origin : null;
  }

  function postToParent(message) {
    var target = parentTarget();
    if (!target) return;
    try { window.parent.postMessage(message, target); } catch (err) { /* parent gone */ }
  }

  function sheetKeyHolding(ref) {
    if (!state.sheets || findComponent(ref)) return null;
    var keys = Object.keys(state.sheets).sort();
    for (var i = 0; i < keys.length; i++) {
      var entry = state.sheets[keys[i]];
      var list = entry && entry.meta && Array.isArray(entry.meta.components) ? entry.meta.components : [];
      for (var j = 0; j < list.length; j++) if (list[j] && list[j].reference === ref) return keys[i];
    }
    return null;
  }

  function onMessage(e) {
    var d = e.data;
    if (!d || typeof d !== "object" || d.vexoXprobe !== true) return;
    if (d.clear) return unpinAll();
    if (!d.ref) return;
    var ref = String(d.ref);
    var key = sheetKeyHolding(ref);
    if (key !== null) mountSheet(key);
    hideCard(true);
    state.pinned = ref;
    compHl(ref);
    var c = findComponent(ref);
    if (c && c.bbox) frameBBox(c.bbox);
  }

