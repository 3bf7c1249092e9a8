  // ---- sheets ---------------------------------------------------------------

  function sheetList() {
    if (state.design) {
      return state.design.list.filter(function (i) { return i.key !== "__root__"; })
        .map(function (i) { return { file: i.key, name: instanceLabel(i) }; });
    }
    var root = state.sheets && state.sheets.__root__;
    var subs = root && root.meta ? root.meta.sub_sheets : state.meta.sub_sheets;
    return Array.isArray(subs) ? subs.filter(function (s) { return s && typeof s === "object"; }) : [];
  }

  function sheetLabel() {
    return labelOfSheet(state.curSheet === null ? "__root__" : state.curSheet);
  }

  function labelOfSheet(key) {
    if (key === "__root__") return "Root sheet";
    var subs = sheetList();
    for (var i = 0; i < subs.length; i++) {
      if (subs[i].file === key) return subs[i].name || subs[i].file;
    }
    return key;
  }

  function curSheetKey() { return state.curSheet === null ? "__root__" : state.curSheet; }

  function hasBundled(key) {
    return !!(state.sheets && Object.prototype.hasOwnProperty.call(state.sheets, key) && state.sheets[key]);
  }

  function mountSheet(key) {
    if (state.design) return openInstance(key, "push");
    var entry = state.sheets[key];
    state.curSheet = key === "__root__" ? null : key;
    mount(entry.svg, entry.meta);
    toast("Sheet: " + sheetLabel(), "info");
    state.onViewChange();
  }

  // Without the sheet in the page, ask the server for it by address.
  function navigateToSheet(file) {
    var url = new URL(window.location.href);
    if (file === "__root__") url.searchParams.delete("sheet");
    else url.searchParams.set("sheet", file);
    // Of the view, only the lit net carries over to another sheet.
    url.hash = state.litNet !== null ? "net=" + encodeURIComponent(state.litNet) : "";
    window.location.href = url.toString();
  }

  // A sheet box of the shown sheet (its file, and its name when known), or
  // any name of a sheet (a drive-command).
  function openSheet(file, name) {
    if (!file) return;
    if (state.design) {
      var child = childInstance(file, name);
      var key = child ? child.key : resolveInstance(file);
      if (key === null) return toast("No sheet " + file, "error");
      return openInstance(key, "push");
    }
    if (hasBundled(file)) mountSheet(file);
    else navigateToSheet(file);
  }

  function buildCrumb() {
    var crumb = $("crumb");
    if (!crumb) return;
    crumb.textContent = "";
    if (state.design) {
      buildDesignCrumb(crumb);
      crumb.style.display = "flex";
      return layoutPanels();
    }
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

  // A resize keeps the view but moves the home view the zoom limits count from.
  function onResize() {
    applyChrome();
    if (state.svg) updateHome();
  }

  // Rows and other non-button controls act on Enter and Space like a click.
  function pressOnEnter(e) {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    e.stopPropagation();
    e.currentTarget.click();
  }

  function buildList() {
    var box = $("complist");
    state.rowIndex = new Map();
    if (!box) return;
    box.textContent = "";
    var list = components().filter(listable).sort(function (a, b) {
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
    row.tabIndex = 0;
    row.addEventListener("keydown", pressOnEnter);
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

  // Attribute names are read as plain strings (no attribute objects), so
  // the walk stays cheap on a drawing of tens of thousands of elements.
  function inertDrawing(svgText) {
    var tpl = document.createElement("template");
    tpl.innerHTML = svgText;
    var root = tpl.content;
    root.querySelectorAll(ACTIVE_ELEMENTS).forEach(function (el) { el.remove(); });
    var all = root.querySelectorAll("*");
    for (var n = 0; n < all.length; n++) {
      var node = all[n], names = node.getAttributeNames();
      for (var i = names.length - 1; i >= 0; i--) {
        var name = names[i].toLowerCase();
        var link = name === "href" || name === "xlink:href" || name === "src" || name === "action";
        if (name.indexOf("on") === 0 || (link && unsafeLink(node.getAttribute(names[i])))) node.removeAttribute(names[i]);
      }
    }
    return root;
  }

  // The window's part the drawing fills, read while the page's layout is
  // still clean (before the sheet changes), so that it costs nothing.
  function measureFrame(box) {
    var r = box.getBoundingClientRect();
    return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height };
  }

  // A new sheet is made ready while out of the page (inert, themed, its
  // view fitted to a box measured beforehand, the panels built) and goes in
  // last: the browser then lays the drawing out once, at the next frame,
  // instead of once for each measurement taken on the way.
  function mount(svgText, meta) {
    state.meta = meta && typeof meta === "object" ? meta : { components: [] };
    var box = $("svgbox");
    if (!box) return;
    box.textContent = "";
    var drawing = present(svgText) ? inertDrawing(String(svgText)) : null;
    var svg = drawing ? drawing.querySelector("svg") : null;
    state.svg = svg;
    state.strokeIndex = null;
    state.netIndex = null;
    state.netGrid = null;
    state.gridJob = null;
    state.hlRef = null;
    state.hlEls = [];
    state.hlRows = [];
    state.litEls = [];
    state.bomSel = null;
    state.drag = null;
    // A passing card belongs to the sheet that was shown.
    if (state.pinned === null) hideCard();
    if (!state.sheets) state.searchIndex = null;
    if (!svg) {
      if (drawing) box.appendChild(drawing);
      return;
    }
    svg.removeAttribute("width");
    svg.removeAttribute("height");
    svg.style.width = "100%";
    svg.style.height = "100%";
    var bg = svg.querySelector(".vexo-sheet-bg");
    state.paper = bg && bg.getAttribute("fill") ? bg.getAttribute("fill") : null;
    themeDrawing(svg);
    state.vb0 = readViewBox(svg);
    state.vb = state.vb0.slice();
    wireSheet(svg);
    buildList();
    buildCrumb();
    setStatus();
    applyChrome();
    // The drawing fills the box (width and height 100%), so the box's
    // measure is the drawing's; the panels above are already in place.
    fit(measureFrame(box));
    box.appendChild(drawing);
    relightNet();
    if (state.diff) decorateDiff();
    buildGridWhenIdle();
    if (state.bomOpen) bomAfterMount();
  }
