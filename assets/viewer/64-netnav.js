  // ---- net navigator ----------------------------------------------------------
  // The lit net's panel: its name, the sheets holding it in page order, each
  // with the pins of parts on it ("REF.pin (pin name)"); a sheet or a pin is
  // one click away, and n / p step through the sheets. A design carries its
  // net index ("nets" of the design table: per net, per instance key, the
  // pins as "REF.pin", name pairs); a page without one reads the pins from
  // the drawings it holds.

  var NET_PANEL_SHEETS_MAX = 400;   // sheets listed; a design never has more

  // [{key, pins: [[refPin, name], …]}] of the net, in page order.
  function netSheets(name) {
    if (state.design && state.design.nets) {
      // The index never changes: each net's list is built once.
      if (!state.design.netSheets) state.design.netSheets = new Map();
      if (!state.design.netSheets.has(name)) state.design.netSheets.set(name, indexedSheets(name));
      return state.design.netSheets.get(name);
    }
    var out = [];
    netSheetKeys().forEach(function (key) {
      var pins = key === curSheetKey() ? mountedPins(name) : textPins(key, name);
      if (pins !== null) out.push({ key: key, pins: pins });
    });
    return out;
  }

  function indexedSheets(name) {
    var on = Object.prototype.hasOwnProperty.call(state.design.nets, name) ? state.design.nets[name] : null;
    if (!on || typeof on !== "object") return [];
    var out = [];
    state.design.list.forEach(function (inst) {
      var flat = on[inst.key];
      if (!Array.isArray(flat)) return;
      var pins = [];
      for (var i = 0; i + 1 < flat.length; i += 2) pins.push([String(flat[i]), String(flat[i + 1])]);
      out.push({ key: inst.key, pins: sortPins(pins) });
    });
    return out;
  }

  // The sheets a page without a design holds, root first.
  function netSheetKeys() {
    if (!state.sheets) return [curSheetKey()];
    var keys = ["__root__"].concat(sheetList().map(function (s) { return String(s.file); }));
    if (keys.indexOf(curSheetKey()) < 0) keys.push(curSheetKey());
    var seen = new Set();
    return keys.filter(function (k) {
      if (seen.has(k) || !(k === curSheetKey() || hasBundled(k))) return false;
      seen.add(k);
      return true;
    });
  }

  // Pins of parts on the net in the mounted drawing, or null when the
  // sheet does not hold the net.
  function mountedPins(name) {
    var els = netIndex().get(name);
    if (!els || !els.length) return null;
    var pins = [];
    els.forEach(function (node) {
      if (!node.hasAttribute("data-pin")) return;
      var owner = node.closest("[data-cref]");
      var ref = owner ? owner.getAttribute("data-cref") : "";
      if (!ref || ref.charAt(0) === "#") return;
      pins.push([ref + "." + node.getAttribute("data-pin"), node.getAttribute("data-pin-name") || ""]);
    });
    return sortPins(pins);
  }

  // The same read from a bundled sheet's text: a pin belongs to the part
  // whose group opened last before it.
  var PIN_SCAN = /data-cref="([^"]*)"|data-pin="([^"]*)"(?: data-pin-name="([^"]*)")?(?: data-net="([^"]*)")?|data-net="([^"]*)"/g;

  function textPins(key, name) {
    var entry = state.sheets && state.sheets[key];
    var text = entry && present(entry.svg) ? String(entry.svg) : "";
    var pins = [], holds = false, ref = "", m;
    PIN_SCAN.lastIndex = 0;
    while ((m = PIN_SCAN.exec(text)) !== null) {
      if (m[1] !== undefined) { ref = xmlUnescape(m[1]); continue; }
      var net = m[2] !== undefined ? m[4] : m[5];
      if (net === undefined || xmlUnescape(net) !== name) continue;
      holds = true;
      if (m[2] !== undefined && ref && ref.charAt(0) !== "#")
        pins.push([ref + "." + xmlUnescape(m[2]), m[3] !== undefined ? xmlUnescape(m[3]) : ""]);
    }
    return holds ? sortPins(pins) : null;
  }

  // One collator for every comparison (pins here, search results): making
  // one per call costs more than the comparison itself on a net of a
  // thousand pins.
  var PIN_ORDER = new Intl.Collator(undefined, { numeric: true });

  function sortPins(pins) {
    var seen = new Set();
    return pins.filter(function (p) {
      if (seen.has(p[0])) return false;
      seen.add(p[0]);
      return true;
    }).sort(function (a, b) { return PIN_ORDER.compare(a[0], b[0]); });
  }

  function pinLabel(pin) { return pin[1] ? pin[0] + " (" + pin[1] + ")" : pin[0]; }

  function sheetTitle(key) {
    var inst = instanceOf(key);
    var name = key === "__root__" ? "Root sheet" : inst ? instanceLabel(inst) : labelOfSheet(key);
    return inst && inst.page ? "Page " + inst.page + " · " + name : name;
  }

  // ---- search: pins by name ---------------------------------------------------

  // A search entry per named pin of a part on a net, of every sheet the
  // page holds: found by its name or "REF.pin", shown with its net and sheet.
  function pinEntries() {
    var out = [];
    var add = function (key, net, refPin, name) {
      if (!name) return;
      // Found by its name only: a reference's search lists the part, not each of its pins.
      out.push({ kind: "pin", name: refPin, detail: name + " \u00b7 " + net, net: net, sheet: key,
                 keys: ["", name.toLowerCase()] });
    };
    if (state.design && state.design.nets) {
      var nets = state.design.nets;
      Object.keys(nets).forEach(function (net) {
        var on = nets[net];
        if (!on || typeof on !== "object") return;
        Object.keys(on).forEach(function (key) {
          var flat = Array.isArray(on[key]) ? on[key] : [];
          for (var i = 0; i + 1 < flat.length; i += 2) add(key, net, String(flat[i]), String(flat[i + 1]));
        });
      });
      return out;
    }
    netSheetKeys().forEach(function (key) {
      allPinsOf(key).forEach(function (p) { add(key, p[2], p[0], p[1]); });
    });
    return out;
  }

  // [[refPin, name, net]] of every part's pin on a net in sheet `key`.
  function allPinsOf(key) {
    var out = [];
    if (key === curSheetKey()) {
      var marks = state.svg ? state.svg.querySelectorAll(".vexo-sheet [data-pin][data-net]") : [];
      for (var i = 0; i < marks.length; i++) {
        var owner = marks[i].closest("[data-cref]"), ref = owner ? owner.getAttribute("data-cref") : "";
        var net = marks[i].getAttribute("data-net");
        if (ref && ref.charAt(0) !== "#" && net) out.push([ref + "." + marks[i].getAttribute("data-pin"), marks[i].getAttribute("data-pin-name") || "", net]);
      }
      return out;
    }
    var entry = state.sheets && state.sheets[key];
    var text = entry && present(entry.svg) ? String(entry.svg) : "", ref2 = "", m;
    PIN_SCAN.lastIndex = 0;
    while ((m = PIN_SCAN.exec(text)) !== null) {
      if (m[1] !== undefined) { ref2 = xmlUnescape(m[1]); continue; }
      if (m[2] === undefined || !m[4] || !ref2 || ref2.charAt(0) === "#") continue;
      out.push([ref2 + "." + xmlUnescape(m[2]), m[3] !== undefined ? xmlUnescape(m[3]) : "", xmlUnescape(m[4])]);
    }
    return out;
  }

  // ---- the panel ------------------------------------------------------------

  // Opens the panel on `name` (lighting it): the one entry the sheet, a
  // card, search and the BOM call. null closes it.
  function openNet(name) {
    state.stepWith = "net";
    lightNet(name);
  }

  // Redraws the panel for the lit net; called whenever the lit net or the
  // mounted sheet changes. The panel is the net chip grown: its name and
  // clear button head it, the sheets follow.
  function showNetPanel() {
    var body = netPanelBody();
    var name = state.litNet;
    if (state.svg) state.svg.classList.toggle("netdim", name !== null && state.litEls.length > 0);
    if (name === null) {
      markPin(null, null);
      state.netPanelFor = null;
      state.netSheetsNow = [];
      return;
    }
    var here = curSheetKey();
    if (!body || state.netPanelFor === name + "\u0000" + here) return;
    state.netPanelFor = name + "\u0000" + here;
    state.netSheetsNow = netSheets(name);
    fillNetPanel(body, state.netSheetsNow, here);
  }

  function netPanelBody() {
    var chip = $("netchip");
    if (!chip) return null;
    var body = $("nn-body");
    if (body) return body;
    var head = el("div", "nn-h");
    while (chip.firstChild) head.appendChild(chip.firstChild);
    var clear = head.querySelector("#netclear");
    head.insertBefore(navButton("nn-prev", "\u2039", "Previous sheet on this net (P)"), clear);
    head.insertBefore(navButton("nn-next", "\u203a", "Next sheet on this net (N)"), clear);
    chip.appendChild(head);
    body = el("div", "nn-body");
    body.id = "nn-body";
    chip.appendChild(body);
    chip.setAttribute("role", "region");
    chip.setAttribute("aria-label", "Net");
    chip.addEventListener("click", onNetPanelClick);
    return body;
  }

  function fillNetPanel(body, sheets, here) {
    body.textContent = "";
    var pinCount = sheets.reduce(function (n, s) { return n + s.pins.length; }, 0);
    var count = el("div", "nn-count", sheets.length + (sheets.length === 1 ? " sheet \u00b7 " : " sheets \u00b7 ") +
                                      pinCount + (pinCount === 1 ? " pin" : " pins"));
    count.id = "nn-count";
    body.appendChild(count);
    var list = el("div", "nn-list");
    var rows = document.createDocumentFragment();
    sheets.slice(0, NET_PANEL_SHEETS_MAX).forEach(function (s) { rows.appendChild(sheetBlock(s, here)); });
    list.appendChild(rows);
    body.appendChild(list);
    // The shown sheet scrolled into the list's view once the frame is laid
    // out: reading positions now would force the drawing's styles early.
    var cur = list.querySelector(".nn-sheet.cur");
    if (cur) requestAnimationFrame(function () { list.scrollTop = Math.max(0, cur.offsetTop - list.offsetTop - 4); });
  }

  function navButton(id, label, tip) {
    var b = el("button", "nn-btn", label);
    b.type = "button";
    b.id = id;
    b.setAttribute("aria-label", tip);
    b.title = tip;
    return b;
  }

  // One sheet and its pins; the buttons carry what a click needs, read by
  // the panel's one listener.
  function sheetBlock(s, here) {
    var block = el("div", "nn-sheet" + (s.key === here ? " cur" : ""));
    block.setAttribute("data-key", s.key);
    var go = el("button", "nn-go", sheetTitle(s.key));
    go.type = "button";
    go.setAttribute("data-key", s.key);
    block.appendChild(go);
    if (s.pins.length) {
      var pins = el("div", "nn-pins");
      s.pins.forEach(function (p) {
        var b = el("button", "nn-pin", pinLabel(p));
        b.type = "button";
        b.setAttribute("data-pin", p[0]);
        pins.appendChild(b);
      });
      block.appendChild(pins);
    }
    return block;
  }

  function onNetPanelClick(e) {
    var b = e.target && e.target.closest ? e.target.closest("button") : null;
    if (!b || b.id === "netclear") return;
    if (b.id === "nn-prev" || b.id === "nn-next") return stepNetSheet(b.id === "nn-prev" ? -1 : 1);
    var block = b.closest(".nn-sheet");
    var key = block ? block.getAttribute("data-key") : null;
    if (key === null) return;
    var pin = b.getAttribute("data-pin");
    goToNet(state.litNet, key, pin);
  }

  // Shows sheet `key` with the net lit, framing pin "REF.pin" when given,
  // else the net's elements there.
  function goToNet(name, key, refPin) {
    if (name === null) return;
    goToSheet(key, function () {
      lightNet(name);
      if (refPin) return framePin(refPin);
      var box = sheetBoxOf(state.litEls);
      if (box) frameWithContext(box);
    });
  }

  // Mounts sheet `key` (when not shown) and then runs `then`; live, the
  // sheet arrives later, and `then` waits for it.
  function goToSheet(key, then) {
    if (key === curSheetKey()) return then();
    if (state.design) return openInstance(key, "push", then);
    if (hasBundled(key)) {
      mountSheet(key);
      return then();
    }
    navigateToSheet(key);
  }

  // Frames the part of pin "REF.pin" and marks the pin.
  function framePin(refPin) {
    var dot = refPin.lastIndexOf(".");
    var ref = dot > 0 ? refPin.slice(0, dot) : refPin, number = dot > 0 ? refPin.slice(dot + 1) : "";
    markPin(ref, number);
    var c = findComponent(ref);
    if (c && c.bbox) return frameWithContext(c.bbox);
    var box = sheetBoxOf(strokesOf(ref));
    if (box) frameWithContext(box);
  }

  // Marks pin `number` of part `ref` on the drawing; null marks none.
  function markPin(ref, number) {
    (state.markedPins || []).forEach(function (n) { n.classList.remove("netpin"); });
    state.markedPins = [];
    if (ref === null) return;
    strokesOf(ref).forEach(function (node) {
      var marks = node.matches("[data-pin]") ? [node] : Array.prototype.slice.call(node.querySelectorAll("[data-pin]"));
      marks.forEach(function (m) {
        if (m.getAttribute("data-pin") !== number) return;
        m.classList.add("netpin");
        state.markedPins.push(m);
      });
    });
  }

  // n / p: the next or previous sheet holding the lit net, from the shown
  // one, wrapping around.
  function stepNetSheet(dir) {
    var sheets = state.netSheetsNow || [];
    if (state.litNet === null || !sheets.length) return;
    var here = curSheetKey(), at = -1;
    for (var i = 0; i < sheets.length; i++) if (sheets[i].key === here) at = i;
    var order = state.design ? state.design.list.map(function (inst) { return inst.key; }) : netSheetKeys();
    if (at < 0) {
      // The shown sheet lacks the net: the first one after it in page order.
      var pos = order.indexOf(here);
      at = dir > 0 ? -1 : 0;
      for (var k = 0; k < sheets.length; k++) if (order.indexOf(sheets[k].key) < pos) at = dir > 0 ? k : k + 1;
    }
    var next = sheets[(at + dir + sheets.length) % sheets.length];
    goToNet(state.litNet, next.key, null);
  }

  // n / p step the net's sheets when the net was the last thing chosen,
  // else the search results.
  function stepNext(dir) {
    if (state.stepWith === "net" && state.litNet !== null) return stepNetSheet(dir);
    stepResult(dir);
  }

  // ---- the card beside its part ----------------------------------------------

  var CARD_GAP = 10;             // pixels between a part and its card
  var CARD_MARGIN = 4;           // pixels kept from the window's edges

  // The part's hotspot, found through an index built once per drawing.
  function hotspotOf(ref) {
    if (!state.svg) return null;
    if (!state.hotIndex || state.hotIndex.svg !== state.svg) {
      var map = new Map(), hot = state.svg.querySelectorAll(".vexo-comp[data-ref]");
      for (var i = 0; i < hot.length; i++) if (!map.has(hot[i].getAttribute("data-ref"))) map.set(hot[i].getAttribute("data-ref"), hot[i]);
      state.hotIndex = { svg: state.svg, map: map };
    }
    return state.hotIndex.map.get(String(ref)) || null;
  }

  // The part's box on screen when any of it is in the window, else null.
  function partOnScreen(ref) {
    var hot = hotspotOf(ref);
    if (!hot) return null;
    var r = hot.getBoundingClientRect();
    var visible = r.right > 0 && r.bottom > 0 && r.left < window.innerWidth && r.top < window.innerHeight;
    return visible && (r.width || r.height) ? r : null;
  }

  // Puts the card beside the part (right, left, below, above: the first
  // with room), never over it; where no side has room, on the side with
  // the most. False when the part is not on screen.
  function placeBesidePart(card, ref) {
    var r = partOnScreen(ref);
    if (!r) return false;
    var cw = card.offsetWidth, ch = card.offsetHeight;
    var W = window.innerWidth, H = window.innerHeight, M = CARD_MARGIN;
    var clampX = function (x) { return Math.max(M, Math.min(x, W - cw - M)); };
    var clampY = function (y) { return Math.max(M, Math.min(y, H - ch - M)); };
    var sides = [
      { room: W - r.right - CARD_GAP - M - cw, x: r.right + CARD_GAP, y: clampY(r.top) },
      { room: r.left - CARD_GAP - M - cw, x: r.left - CARD_GAP - cw, y: clampY(r.top) },
      { room: H - r.bottom - CARD_GAP - M - ch, x: clampX(r.left), y: r.bottom + CARD_GAP },
      { room: r.top - CARD_GAP - M - ch, x: clampX(r.left), y: r.top - CARD_GAP - ch }
    ];
    var pick = null;
    for (var i = 0; i < sides.length && !pick; i++) if (sides[i].room >= 0) pick = sides[i];
    if (!pick) pick = sides.slice().sort(function (a, b) { return b.room - a.room; })[0];
    moveCard(card, clampX(pick.x), clampY(pick.y));
    return true;
  }

  // ---- framing --------------------------------------------------------------

  var FRAME_SHARE = 0.2;         // of the view a framed box takes, across its larger side

  // Frames a box (sheet units) with its surroundings: it takes about a
  // fifth of the view, never more of the sheet than the fitted view shows,
  // never closer than the deepest zoom.
  function frameWithContext(b) {
    if (!state.svg || !Array.isArray(b) || b.length < 4 || !b.slice(0, 4).every(Number.isFinite)) return;
    var r = state.svg.getBoundingClientRect();
    var aspect = r.width && r.height ? r.width / r.height : state.home[2] / state.home[3];
    var bw = Math.max(b[2] - b[0], 0.5), bh = Math.max(b[3] - b[1], 0.5);
    var w = Math.max(bw / FRAME_SHARE, bh / FRAME_SHARE * aspect);
    w = Math.min(clampWidth(w), state.home[2]);
    var h = w / aspect;
    var cx = (b[0] + b[2]) / 2, cy = (b[1] + b[3]) / 2;
    state.vb = [cx - w / 2, cy - h / 2, w, h];
    writeViewBox();
  }

  // ---- pointer: double-click zoom ---------------------------------------------

  var DBL_ZOOM = 2;

  function onSheetDblClick(e) {
    if (!state.svg || !e.target.closest || !e.target.closest("#svgbox svg")) return;
    e.preventDefault();
    var p = sheetPoint(e.clientX, e.clientY);
    zoomAbout(e.shiftKey ? DBL_ZOOM : 1 / DBL_ZOOM, p[0], p[1]);
  }

  function wireNetNav() {
    var box = $("svgbox");
    if (!box) return;
    box.addEventListener("dblclick", onSheetDblClick);
    // The second click of a double-click zooms; it must not undo the first
    // (unpin the part the first pinned).
    box.addEventListener("click", function (e) { if (e.detail > 1) e.stopPropagation(); }, true);
    netPanelBody();
  }
