// The sheet viewer: pan and zoom a composed schematic SVG, highlight and
// describe the part under the pointer, pin parts, open child sheets, and talk
// to the live server (when served by one) and to a parent frame.
//
// Embed mode: the page carries window.__SCH__ (and window.__SHEETS__) and
// never asks a server for anything but part enrichment. Live mode: the sheet,
// toasts and drive-commands come from the server that served the page; every
// request uses a relative URL so the page works under any path prefix.
//
// Everything a sheet or an enrichment answer says reaches the page as text
// (textContent), never as markup; only the composed SVG itself is parsed.
(function () {
  "use strict";

  var NARROW_MAX = 620;          // window width at or below which the page goes bare
  var ZOOM_OUT_MAX = 8;          // widest view, in home-view widths
  var ZOOM_IN_MAX = 200;         // narrowest view is the home width / this
  var ENRICH_TRIES = 26;         // requests in all while the server says pending
  var ENRICH_RETRY_MS = 1500;
  var TOAST_MAX = 4;
  var TOAST_MS = 4000;
  var POLL_MS = 1000;
  var TIP_DELAY_MS = 600;
  var SVG_NS = "http://www.w3.org/2000/svg";

  var state = {
    meta: { components: [] },
    svg: null,
    vb: [0, 0, 100, 100],
    vb0: [0, 0, 100, 100],
    pinned: null,
    hlRef: null,
    mouse: null,
    enrichCache: new Map(),
    enrichKey: null,
    briefMode: false,
    sheets: null,
    curSheet: null,
    embed: false,
    // Strokes and list rows per reference, built once per mounted sheet so a
    // highlight never searches the drawing.
    strokeIndex: null,
    rowIndex: new Map(),
    hlEls: [],
    hlRows: [],
    framePending: false,
    drag: null,
    cardPos: null,
    tipTimer: 0
  };

  function $(id) { return document.getElementById(id); }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function svgEl(tag, attrs) {
    var node = document.createElementNS(SVG_NS, tag);
    Object.keys(attrs).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    return node;
  }

  function present(v) { return v !== undefined && v !== null; }

  function components() {
    return Array.isArray(state.meta.components) ? state.meta.components : [];
  }

  function findComponent(ref) {
    var list = components();
    for (var i = 0; i < list.length; i++) if (list[i] && list[i].reference === ref) return list[i];
    return null;
  }

  // Links from a sheet or a lookup may only lead to documents, never run
  // script in the page: schemes other than these are shown without a link.
  function safeHref(url) {
    var text = String(url).trim();
    var scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(text);
    if (!scheme) return text;
    return /^(https?|ftp|file|mailto)$/i.test(scheme[1]) ? text : null;
  }

  function link(className, text, url) {
    var a = el("a", className, text);
    var href = safeHref(url);
    if (href !== null) a.href = href;
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    return a;
  }

  // ---- view box: pan, zoom, fit, frame ------------------------------------

  function writeViewBox() {
    if (state.svg) state.svg.setAttribute("viewBox", state.vb.join(" "));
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

  function fit() {
    state.vb = state.vb0.slice();
    writeViewBox();
  }

  function onWheel(e) {
    e.preventDefault();
    var r = state.svg.getBoundingClientRect();
    if (!r.width || !r.height) return;
    var vb = state.vb, x = vb[0], y = vb[1], w = vb[2], h = vb[3];
    var factor = e.deltaY > 0 ? 1.12 : 0.893;
    var mx = x + (e.clientX - r.left) / r.width * w;
    var my = y + (e.clientY - r.top) / r.height * h;
    var home = state.vb0[2];
    var nw = Math.min(home * ZOOM_OUT_MAX, Math.max(home / ZOOM_IN_MAX, w * factor));
    var nh = nw * h / w;
    state.vb = [mx - (mx - x) * nw / w, my - (my - y) * nh / h, nw, nh];
    requestViewBox();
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

  // ---- highlight ------------------------------------------------------------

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
    state.hlRef = ref;
    state.hlEls = strokesOf(ref);
    state.hlEls.forEach(function (n) { n.classList.add("symhl"); });
    state.hlRows = state.rowIndex.get(ref) || [];
    state.hlRows.forEach(function (n) { n.classList.add("sel"); });
  }

  // ---- card -----------------------------------------------------------------

  function cardRow(key, value) {
    var row = el("div", "ci-row");
    row.appendChild(el("span", "ci-k", key));
    row.appendChild(el("span", "ci-v", value));
    return row;
  }

  function fillBriefCard(card, c, wantsStock) {
    var head = el("div", "ci-h");
    head.appendChild(el("span", "ci-ref", c.reference));
    card.appendChild(head);
    var mpn = el("div", "ci-mfr", c.value);
    mpn.id = "ci-mpn";
    card.appendChild(mpn);
    var area = el("div", "ci-enrich");
    area.id = "ci-enrich";
    if (wantsStock) area.appendChild(el("span", "muted", "stock…"));
    card.appendChild(area);
  }

  function fillFullCard(card, c, wantsStock) {
    var head = el("div", "ci-h");
    head.appendChild(el("span", "ci-ref", c.reference));
    head.appendChild(el("span", "ci-val", c.value));
    card.appendChild(head);
    if (c.description) card.appendChild(el("div", "ci-desc", c.description));
    if (c.footprint) {
      var fp = String(c.footprint);
      card.appendChild(cardRow("footprint", fp.slice(fp.lastIndexOf(":") + 1)));
    }
    if (c.lcsc) card.appendChild(cardRow("lcsc", c.lcsc));
    if (wantsStock) {
      var area = el("div", "ci-enrich");
      area.id = "ci-enrich";
      area.appendChild(el("span", "muted", "loading stock · price…"));
      card.appendChild(area);
    }
    if (c.datasheet && c.datasheet !== "~") card.appendChild(link("ci-ds", "datasheet ↗", c.datasheet));
  }

  function placeCard(e) {
    var card = $("card");
    if (!card) return;
    if (!e) {
      moveCard(card, 12, 12);
      return;
    }
    var cw = card.offsetWidth, ch = card.offsetHeight;
    var x = e.clientX + 14, y = e.clientY + 14;
    if (x + cw > window.innerWidth) x = e.clientX - cw - 14;
    if (y + ch > window.innerHeight) y = e.clientY - ch - 14;
    moveCard(card, Math.max(4, x), Math.max(4, y));
  }

  function moveCard(card, left, top) {
    state.cardPos = { left: left, top: top };
    card.style.left = left + "px";
    card.style.top = top + "px";
  }

  // The full card may be larger than the brief one it replaces.
  function pullCardInside(card) {
    var pos = state.cardPos || { left: 0, top: 0 };
    var left = Math.max(4, Math.min(pos.left, window.innerWidth - card.offsetWidth - 4));
    var top = Math.max(4, Math.min(pos.top, window.innerHeight - card.offsetHeight - 4));
    moveCard(card, left, top);
  }

  function showCard(ref, e) {
    var c = findComponent(ref);
    var card = $("card");
    if (!c || !card) return;
    var pinnedHere = state.pinned === ref;
    var brief = !pinnedHere && window.innerWidth <= NARROW_MAX;
    var wantsStock = !!(c.lcsc || c.value);
    card.textContent = "";
    if (brief) fillBriefCard(card, c, wantsStock);
    else fillFullCard(card, c, wantsStock);
    card.classList.toggle("brief", brief);
    card.classList.toggle("pinned", pinnedHere);
    card.style.display = "block";
    if (pinnedHere) pullCardInside(card);
    else placeCard(e || state.mouse);
    state.briefMode = brief;
    if (wantsStock) enrich(c.value, c.lcsc);
    else state.enrichKey = null;
  }

  function hideCard(force) {
    if (state.pinned !== null && !force) return;
    var card = $("card");
    if (!card) return;
    card.style.display = "none";
    card.classList.remove("pinned", "brief");
    state.enrichKey = null;
  }

  // ---- enrichment -----------------------------------------------------------

  // A page opened from a file has no server behind it to ask; trying would
  // only put a refused request on the console.
  function canAskServer() {
    return typeof fetch === "function" && window.location.protocol !== "file:";
  }

  function enrich(value, lcsc) {
    var mpn = present(value) ? String(value) : "";
    var code = present(lcsc) ? String(lcsc) : "";
    var key = mpn + "|" + code;
    state.enrichKey = key;
    if (state.enrichCache.has(key)) return renderEnrich(key, state.enrichCache.get(key));
    if (!canAskServer()) return renderEnrich(key, null);
    var url = "enrich?mpn=" + encodeURIComponent(mpn) + (code ? "&lcsc=" + encodeURIComponent(code) : "");
    askEnrich(key, url, 1);
  }

  function askEnrich(key, url, attempt) {
    fetch(url).then(function (r) { return r.json(); }).then(function (answer) {
      if (answer && answer.pending === true && attempt < ENRICH_TRIES) {
        setTimeout(function () { askEnrich(key, url, attempt + 1); }, ENRICH_RETRY_MS);
        return;
      }
      state.enrichCache.set(key, answer);
      renderEnrich(key, answer);
    }).catch(function () { renderEnrich(key, null); });
  }

  function stockPill(stock) {
    return stock > 0 ? el("span", "pill ok", stock + " in stock") : el("span", "pill no", "no stock");
  }

  function renderEnrich(key, answer) {
    var area = $("ci-enrich");
    if (state.enrichKey !== key || !area) return;
    var ok = answer !== null && typeof answer === "object";
    area.textContent = "";
    if (state.briefMode) {
      var mpnLine = $("ci-mpn");
      if (ok && present(answer.mpn) && mpnLine) mpnLine.textContent = String(answer.mpn);
      if (!ok || answer.error || !present(answer.stock)) area.appendChild(el("span", "muted", "no stock data"));
      else area.appendChild(stockPill(answer.stock));
      return;
    }
    if (!ok || answer.error) {
      area.appendChild(el("span", "muted", "no stock/price found"));
      return;
    }
    if (present(answer.mpn)) area.appendChild(el("div", "ci-mfr", answer.mpn));
    if (present(answer.mfr)) area.appendChild(el("div", "ci-mfr muted", answer.mfr));
    var pills = el("div", "pills");
    if (present(answer.stock)) pills.appendChild(stockPill(answer.stock));
    if (present(answer.price)) pills.appendChild(el("span", "pill", answer.price));
    if (present(answer.tier)) pills.appendChild(el("span", "pill tier", answer.tier));
    if (present(answer.popularity)) pills.appendChild(el("span", "pill pop", "★ " + answer.popularity));
    area.appendChild(pills);
    if (present(answer.jlc_url) || present(answer.wiki_url)) {
      var links = el("div", "ci-links");
      if (present(answer.jlc_url)) links.appendChild(link("ci-lnk", "JLCPCB ↗", answer.jlc_url));
      if (present(answer.wiki_url)) links.appendChild(link("ci-lnk", "wiki page ↗", answer.wiki_url));
      area.appendChild(links);
    }
  }

  // ---- pointer over the sheet -----------------------------------------------

  function hotspotRef(target) {
    var hot = target && target.closest ? target.closest(".vexo-comp") : null;
    return hot ? hot.getAttribute("data-ref") : null;
  }

  function onSheetMouseMove(e) {
    state.mouse = e;
    if (state.pinned !== null || state.drag) return;
    var ref = hotspotRef(e.target);
    if (ref === null) {
      clearUnlessPinned();
      hideCard();
    } else if (ref === state.hlRef) {
      if ($("card") && $("card").style.display === "block") placeCard(e);
    } else {
      compHl(ref);
      showCard(ref, e);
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
    var sheetLink = e.target.closest ? e.target.closest(".vexo-sheet-link") : null;
    if (sheetLink) return openSheet(sheetLink.getAttribute("data-sheet"));
    var ref = hotspotRef(e.target);
    if (ref === null || ref === state.pinned) {
      state.pinned = null;
      clearHl();
      hideCard();
      return postToParent({ vexoXprobe: true, clear: true });
    }
    state.pinned = ref;
    compHl(ref);
    showCard(ref, state.mouse || e);
    postToParent({ vexoXprobe: true, ref: ref });
  }

  function wireSheet(svg) {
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
  }

  function pinWithCard(ref) {
    state.pinned = ref;
    compHl(ref);
    showCard(ref, null);
  }

  // ---- cross-probe with a parent frame --------------------------------------

  function inFrame() {
    try { return window.parent && window.parent !== window; } catch (err) { return true; }
  }

  function postToParent(message) {
    if (!inFrame()) return;
    try { window.parent.postMessage(message, "*"); } catch (err) { /* parent gone */ }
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

  // ---- sheets ---------------------------------------------------------------

  function sheetList() {
    var root = state.sheets && state.sheets.__root__;
    var subs = root && root.meta ? root.meta.sub_sheets : state.meta.sub_sheets;
    return Array.isArray(subs) ? subs.filter(function (s) { return s && typeof s === "object"; }) : [];
  }

  function sheetLabel() {
    if (state.curSheet === null) return "Root sheet";
    var subs = sheetList();
    for (var i = 0; i < subs.length; i++) {
      if (subs[i].file === state.curSheet) return subs[i].name || subs[i].file;
    }
    return state.curSheet;
  }

  function hasBundled(key) {
    return !!(state.sheets && Object.prototype.hasOwnProperty.call(state.sheets, key) && state.sheets[key]);
  }

  function mountSheet(key) {
    var entry = state.sheets[key];
    state.curSheet = key === "__root__" ? null : key;
    mount(entry.svg, entry.meta);
    toast("Sheet: " + sheetLabel(), "info");
  }

  // Without the sheet in the page, ask the server for it by address.
  function navigateToSheet(file) {
    var url = new URL(window.location.href);
    if (file === "__root__") url.searchParams.delete("sheet");
    else url.searchParams.set("sheet", file);
    window.location.href = url.toString();
  }

  function openSheet(file) {
    if (!file) return;
    if (hasBundled(file)) mountSheet(file);
    else navigateToSheet(file);
  }

  function buildCrumb() {
    var crumb = $("crumb");
    if (!crumb) return;
    crumb.textContent = "";
    var subs = sheetList();
    if (!subs.length) {
      crumb.style.display = "none";
      return layoutPanels();
    }
    crumb.appendChild(el("span", "sheetlbl", "Sheet"));
    var select = el("select");
    select.id = "sheetsel";
    addOption(select, "__root__", "Root");
    subs.forEach(function (s) {
      var file = String(s.file);
      addOption(select, file, s.name ? String(s.name) : file.replace(/\.kicad_sch$/, ""));
    });
    select.value = state.curSheet === null ? "__root__" : state.curSheet;
    select.addEventListener("change", function () {
      if (hasBundled(select.value)) mountSheet(select.value);
      else navigateToSheet(select.value);
    });
    crumb.appendChild(select);
    crumb.style.display = "flex";
    layoutPanels();
  }

  function addOption(select, value, label) {
    var option = el("option", null, label);
    option.value = value;
    select.appendChild(option);
  }

  // ---- page furniture -------------------------------------------------------

  // The side panel sits below the sheet dropdown when one is shown: at 52 px
  // without the header, below the dropdown's own 56 px offset with it.
  function layoutPanels() {
    var side = $("side"), crumb = $("crumb");
    if (!side) return;
    var crumbShown = crumb && crumb.style.display === "flex";
    if (!crumbShown) side.style.top = "";
    else if (document.body.classList.contains("chrome")) side.style.top = Math.max(96, crumb.getBoundingClientRect().bottom + 6) + "px";
    else side.style.top = "52px";
  }

  function applyChrome() {
    var wide = window.innerWidth > NARROW_MAX;
    document.body.classList.toggle("chrome", wide && !state.embed);
    ["side", "stat"].forEach(function (id) { if ($(id)) $(id).style.display = wide ? "" : "none"; });
    layoutPanels();
  }

  function buildList() {
    var box = $("complist");
    state.rowIndex = new Map();
    if (!box) return;
    box.textContent = "";
    var list = components().slice().sort(function (a, b) {
      return String(a.reference).localeCompare(String(b.reference), undefined, { numeric: true });
    });
    if (!list.length) return box.appendChild(el("div", "muted", "no components"));
    var rows = document.createDocumentFragment();
    list.forEach(function (c) { rows.appendChild(listRow(c)); });
    box.appendChild(rows);
  }

  function listRow(c) {
    var ref = String(c.reference);
    var row = el("div", "crow");
    row.setAttribute("data-ref", ref);
    row.appendChild(el("b", null, ref));
    row.appendChild(document.createTextNode(" " + (present(c.value) ? c.value : "")));
    row.addEventListener("mouseenter", function () { if (state.pinned === null) compHl(ref); });
    row.addEventListener("mouseleave", function () { if (state.pinned === null) clearHl(); });
    row.addEventListener("click", function () {
      if (state.pinned === ref) unpinAll();
      else pinWithCard(ref);
    });
    var same = state.rowIndex.get(ref);
    if (same) same.push(row); else state.rowIndex.set(ref, [row]);
    return row;
  }

  function setStatus() {
    var n = components().length;
    if ($("stat")) $("stat").textContent = n + " components";
    if ($("hdr-name")) $("hdr-name").textContent = sheetLabel();
    if ($("hdr-meta")) $("hdr-meta").textContent = n + (n === 1 ? " component" : " components");
  }

  function readViewBox(svg) {
    var parts = (svg.getAttribute("viewBox") || "").trim().split(/\s+/).map(Number);
    var usable = parts.length === 4 && parts.every(isFinite) && parts[2] > 0 && parts[3] > 0;
    return usable ? parts : [0, 0, 100, 100];
  }

  // The sheet's drawing may come from a render service or a file beside the
  // schematic, so it is outside input: it is parsed inert inside a template,
  // stripped of everything that could run code, and only then shown.
  var ACTIVE_ELEMENTS = "script,foreignObject,foreignobject,iframe,object,embed,animate,set," +
    "animateMotion,animatemotion,animateTransform,animatetransform,handler,listener";

  function unsafeLink(value) {
    var v = String(value).replace(/[\u0000-\u0020]+/g, "").toLowerCase();
    return v.indexOf("javascript:") === 0 || v.indexOf("vbscript:") === 0 ||
      v.indexOf("data:text/html") === 0;
  }

  function inertDrawing(svgText) {
    var tpl = document.createElement("template");
    tpl.innerHTML = svgText;
    var root = tpl.content;
    root.querySelectorAll(ACTIVE_ELEMENTS).forEach(function (el) { el.remove(); });
    root.querySelectorAll("*").forEach(function (el) {
      for (var i = el.attributes.length - 1; i >= 0; i--) {
        var a = el.attributes[i];
        var name = a.name.toLowerCase();
        var link = name === "href" || name === "xlink:href" || name === "src" || name === "action";
        if (name.indexOf("on") === 0 || (link && unsafeLink(a.value))) el.removeAttribute(a.name);
      }
    });
    return root;
  }

  function mount(svgText, meta) {
    state.meta = meta && typeof meta === "object" ? meta : { components: [] };
    var box = $("svgbox");
    if (!box) return;
    box.textContent = "";
    if (present(svgText)) box.appendChild(inertDrawing(String(svgText)));
    var svg = box.querySelector("svg");
    state.svg = svg;
    state.strokeIndex = null;
    state.hlRef = null;
    state.hlEls = [];
    state.hlRows = [];
    state.drag = null;
    if (!svg) return;
    svg.removeAttribute("width");
    svg.removeAttribute("height");
    svg.style.width = "100%";
    svg.style.height = "100%";
    var bg = svg.querySelector(".vexo-sheet-bg");
    if (bg && bg.getAttribute("fill")) box.style.background = bg.getAttribute("fill");
    state.vb = readViewBox(svg);
    state.vb0 = state.vb.slice();
    wireSheet(svg);
    buildList();
    buildCrumb();
    setStatus();
    applyChrome();
  }

  // ---- tooltips -------------------------------------------------------------

  function tipTarget(node) {
    return node && node.closest ? node.closest("[data-tip]") : null;
  }

  function scheduleTip(target, e) {
    clearTimeout(state.tipTimer);
    var px = e.clientX, py = e.clientY;
    state.tipTimer = setTimeout(function () { showTip(target.getAttribute("data-tip"), px, py); }, TIP_DELAY_MS);
  }

  function showTip(text, px, py) {
    var tt = $("tt");
    if (!tt) {
      tt = el("div");
      tt.id = "tt";
      document.body.appendChild(tt);
    }
    tt.textContent = text;
    tt.style.left = "-9999px";
    tt.style.top = "0px";
    tt.classList.add("show");
    var M = 8, w = tt.offsetWidth, h = tt.offsetHeight;
    var x = px + 14, y = py + 16;
    if (x + w > window.innerWidth - M) x = px - w - 14;
    if (y + h > window.innerHeight - M) y = py - h - 14;
    x = Math.max(M, Math.min(x, window.innerWidth - w - M));
    y = Math.max(M, Math.min(y, window.innerHeight - h - M));
    tt.style.left = x + "px";
    tt.style.top = y + "px";
  }

  function hideTip() {
    clearTimeout(state.tipTimer);
    if ($("tt")) $("tt").classList.remove("show");
  }

  function wireTips() {
    document.addEventListener("mouseover", function (e) {
      var target = tipTarget(e.target);
      if (target) scheduleTip(target, e);
    });
    document.addEventListener("mouseout", function (e) { if (tipTarget(e.target)) hideTip(); });
    document.addEventListener("mousedown", hideTip, true);
  }

  // ---- toasts ---------------------------------------------------------------

  var TOAST_ICONS = {
    success: [["path", { d: "M20 6 9 17l-5-5", "stroke-linejoin": "round" }]],
    error: [["path", { d: "M18 6 6 18M6 6l12 12" }]],
    info: [["circle", { cx: "12", cy: "12", r: "9" }], ["path", { d: "M12 8h.01M11 12h1v4h1" }]]
  };

  function toastIcon(type) {
    var icon = svgEl("svg", { "class": "ti", viewBox: "0 0 24 24", fill: "none", stroke: "currentColor",
                              "stroke-width": "2.2", "stroke-linecap": "round" });
    (TOAST_ICONS[type] || TOAST_ICONS.info).forEach(function (part) { icon.appendChild(svgEl(part[0], part[1])); });
    return icon;
  }

  function dismissToast(node) {
    if (node.classList.contains("out")) return;
    node.classList.add("out");
    setTimeout(function () { node.remove(); }, 200);
  }

  function toast(message, type) {
    type = present(type) && type !== "" ? String(type) : "info";
    var stack = $("toasts");
    if (!present(message) || message === "" || !stack) return;
    var node = el("div", "toast");
    node.classList.add(type.replace(/\s+/g, "-"));
    node.appendChild(toastIcon(type));
    node.appendChild(el("span", "tmsg", message));
    node.addEventListener("click", function () { dismissToast(node); });
    while (stack.children.length >= TOAST_MAX) stack.firstElementChild.remove();
    stack.appendChild(node);
    if (type !== "error") setTimeout(function () { dismissToast(node); }, TOAST_MS);
  }

  // ---- drive-commands -------------------------------------------------------

  function runCmd(cmd) {
    if (!cmd || typeof cmd !== "object" || !cmd.action) return;
    var arg = present(cmd.arg) ? String(cmd.arg) : "";
    switch (cmd.action) {
      case "fit":
        fit();
        toast("Fit to view", "info");
        break;
      case "sheet":
        if (arg) openSheet(arg);
        break;
      case "highlight":
        if (!arg) break;
        pinWithCard(arg);
        toast("Highlight " + arg, "info");
        break;
      case "clear":
        unpinAll();
        break;
      case "toast":
        toast(arg, present(cmd.type) ? cmd.type : "info");
        break;
    }
  }

  // ---- live mode: server channel --------------------------------------------

  function getJson(url) {
    return fetch(url).then(function (r) { return r.json(); });
  }

  function postConsole(level, msg) {
    try {
      fetch("console", { method: "POST", headers: { "Content-Type": "application/json" },
                         body: JSON.stringify({ level: level, msg: msg }) }).catch(function () {});
    } catch (err) { /* no fetch: nothing to mirror to */ }
  }

  function asText(v) {
    try { return String(v); } catch (err) { return Object.prototype.toString.call(v); }
  }

  function mirrorConsole() {
    ["log", "warn", "error"].forEach(function (level) {
      var own = console[level];
      console[level] = function () {
        postConsole(level, Array.prototype.map.call(arguments, asText).join(" "));
        return own.apply(console, arguments);
      };
    });
    window.addEventListener("error", function (e) {
      postConsole("error", (e.message || "") + " @" + (e.filename || "") + ":" + (e.lineno || 0));
    });
    window.addEventListener("unhandledrejection", function (e) {
      var reason = e.reason;
      postConsole("error", "unhandledrejection: " + asText(reason && reason.message ? reason.message : reason));
    });
  }

  function pollUi() {
    setTimeout(pollUi, POLL_MS);
    getJson("ui/pull").then(function (d) {
      if (!d || typeof d !== "object") return;
      (Array.isArray(d.toasts) ? d.toasts : []).forEach(function (t) { if (t) toast(t.message, t.type); });
      (Array.isArray(d.cmds) ? d.cmds : []).forEach(runCmd);
    }).catch(function () {});
  }

  function showEmpty(text) {
    var box = $("svgbox");
    if (!box) return;
    box.textContent = "";
    box.appendChild(el("div", "empty", text));
  }

  function startLive() {
    mirrorConsole();
    pollUi();
    getJson("version").then(function (d) {
      if (d && d.version && $("ai-ver")) $("ai-ver").textContent = "v" + d.version;
    }).catch(function () {});
    getJson("state").then(function (d) {
      if (d && d.svg) mount(d.svg, d.meta || {});
      else showEmpty("No schematic loaded. POST a .kicad_sch to /load.");
    }).catch(function () { showEmpty("server unreachable"); });
  }

  // ---- start ----------------------------------------------------------------

  function fitWithToast() {
    fit();
    toast("Fit to view", "info");
  }

  function boot() {
    ["fitbtn", "hdr-fit"].forEach(function (id) { if ($(id)) $(id).addEventListener("click", fitWithToast); });
    wireTips();
    window.addEventListener("mousemove", onWindowMouseMove);
    window.addEventListener("mouseup", onWindowMouseUp);
    window.addEventListener("resize", applyChrome);
    window.addEventListener("message", onMessage);
    state.sheets = window.__SHEETS__ && typeof window.__SHEETS__ === "object" ? window.__SHEETS__ : null;
    if (window.__SCH__) {
      window.__EMBED__ = true;
      state.embed = true;
      state.curSheet = null;
      mount(window.__SCH__.svg, window.__SCH__.meta);
      return;
    }
    startLive();
  }

  window.VexoSch = { mount: mount, fit: fit, compHl: compHl, toast: toast, runCmd: runCmd };

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", boot);
  else boot();
})();
