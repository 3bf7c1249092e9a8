  // ---- design ---------------------------------------------------------------
  // A design is every sheet instance of a hierarchy (window.__DESIGN__ in an
  // embed page, GET design live): a sheet placed twice is two instances, each
  // with its own references. An instance is named by its key: "__root__" for
  // the root, its instance path ("/<root uuid>/<sheet uuid>…") below it. The
  // drawing of an embed's instance is in the page as text and becomes DOM only
  // while shown; live, the server draws it when it is opened.

  // Builds the design state and the sheet map the search, BOM and print read.
  function setupDesign(data, live) {
    if (!data || typeof data !== "object" || !Array.isArray(data.instances) || data.instances.length < 2) return false;
    var byKey = new Map(), list = [];
    data.instances.forEach(function (inst) {
      if (!inst || typeof inst !== "object" || typeof inst.key !== "string" || byKey.has(inst.key)) return;
      byKey.set(inst.key, inst);
      list.push(inst);
    });
    // The net index: per net, per instance key, its pins ("REF.pin", name pairs).
    var nets = data.nets && typeof data.nets === "object" && !Array.isArray(data.nets) ? data.nets : null;
    state.design = { live: live, list: list, byKey: byKey, nets: nets };
    var sheets = {};
    list.forEach(function (inst) {
      if (inst.problem) return;
      var meta = inst.meta && typeof inst.meta === "object" ? inst.meta : { components: [] };
      var svg = live ? null : (inst.key === "__root__" && window.__SCH__ ? window.__SCH__.svg : inst.svg);
      sheets[inst.key] = { meta: meta, svg: present(svg) ? String(svg) : (live ? null : "") };
      // The text now lives in the map only.
      delete inst.svg;
    });
    state.sheets = sheets;
    window.addEventListener("popstate", onHistory);
    return true;
  }

  function instanceOf(key) { return state.design ? state.design.byKey.get(key) || null : null; }

  function instanceLabel(inst) {
    if (!inst) return "";
    return inst.key === "__root__" ? "Root sheet" : String(inst.name || inst.file || inst.key);
  }

  // A name the user or another program gives: a key, an instance path, a
  // sheet path ("/A/B/", "A/B"), a sheet name, a page number or a file.
  function resolveInstance(name) {
    if (!state.design || !present(name)) return null;
    var text = String(name);
    if (state.design.byKey.has(text)) return text;
    var slashed = (text.charAt(0) === "/" ? "" : "/") + text + (text.slice(-1) === "/" ? "" : "/");
    var tests = [
      function (i) { return i.path === text; },
      function (i) { return i.sheet_path === slashed; },
      function (i) { return i.name === text; },
      function (i) { return String(i.page) === text; },
      function (i) { return i.file === text; }
    ];
    for (var t = 0; t < tests.length; t++) {
      for (var n = 0; n < state.design.list.length; n++) if (tests[t](state.design.list[n])) return state.design.list[n].key;
    }
    return null;
  }

  // The child instance a sheet box of the shown sheet opens.
  function childInstance(file, name) {
    var here = curSheetKey();
    var list = state.design.list;
    for (var i = 0; i < list.length; i++) {
      var inst = list[i];
      if (inst.parent === here && inst.file === file && (!present(name) || inst.name === name)) return inst;
    }
    return null;
  }

  // Shows instance `key`. `how` is "push" (a new history entry), "replace" or
  // "none" (the history already says so: Back, Forward, a deep link).
  // `then`, when given, runs once the sheet is up (live, it arrives later).
  function openInstance(key, how, then) {
    var inst = instanceOf(key);
    if (!inst) return;
    if (inst.problem) return toast("Sheet " + instanceLabel(inst) + ": " + inst.problem, "error");
    if (state.restoring) how = "none";
    var show = function (svg, meta) {
      state.curSheet = key === "__root__" ? null : key;
      mount(svg, meta);
      writeHistory(key, how);
      toast("Sheet: " + instanceLabel(inst), "info");
      state.onViewChange();
      if (then) then();
    };
    var entry = state.sheets[key];
    if (!state.design.live) return show(entry.svg, entry.meta);
    getJson("state?sheet=" + encodeURIComponent(key)).then(function (d) {
      if (d && d.svg) show(d.svg, d.meta || entry.meta);
      else toast("Sheet " + instanceLabel(inst) + " could not be drawn", "error");
    }).catch(function () { toast("server unreachable", "error"); });
  }

  // The address of a sheet: ?sheet=KEY live (the server draws it on load),
  // #sheet=KEY in an embed page (its fragment carries the whole view).
  function sheetAddress(key) {
    var url = new URL(window.location.href);
    if (state.design.live) {
      if (key === "__root__") url.searchParams.delete("sheet");
      else url.searchParams.set("sheet", key);
      url.hash = "";
    } else {
      url.hash = key === "__root__" ? "" : "sheet=" + encodeURIComponent(key);
    }
    return url.toString();
  }

  function writeHistory(key, how) {
    if (how === "none") return;
    try {
      if (how === "replace") history.replaceState({ vexoSheet: key }, "", sheetAddress(key));
      else history.pushState({ vexoSheet: key }, "", sheetAddress(key));
    } catch (err) { /* sandboxed frame: no history */ }
  }

  function onHistory(e) {
    var key = e.state && typeof e.state.vexoSheet === "string" ? e.state.vexoSheet : addressedSheet();
    if (key !== curSheetKey()) openInstance(key, "none");
  }

  // The sheet the address names: ?sheet= live, #sheet= in an embed page.
  function addressedSheet() {
    var raw = state.design && state.design.live ? new URLSearchParams(window.location.search).get("sheet")
      : new URLSearchParams(window.location.hash.replace(/^#/, "")).get("sheet");
    return resolveInstance(raw) || "__root__";
  }

  function goParent() {
    if (state.design) {
      var inst = instanceOf(curSheetKey());
      if (inst && inst.parent) openInstance(inst.parent, "push");
      return;
    }
    if (state.curSheet !== null && hasBundled("__root__")) mountSheet("__root__");
  }

  // The hierarchy in page order, indented by depth, and the way up to the
  // shown sheet.
  function buildDesignCrumb(crumb) {
    var here = curSheetKey();
    var select = el("select");
    select.id = "sheetsel";
    select.setAttribute("aria-label", "Sheet");
    // Options name the sheet; the page and the place in the tree are in
    // the option's title and data, and the trail beside shows the way up.
    state.design.list.forEach(function (inst) {
      addOption(select, inst.key, inst.key === "__root__" ? "Root" : String(inst.name || inst.file));
      var option = select.lastChild;
      option.setAttribute("data-page", String(inst.page || ""));
      option.setAttribute("data-depth", String(Number(inst.depth) || 0));
      option.style.paddingLeft = (Math.min(Number(inst.depth) || 0, 12) * 12 + 4) + "px";
      option.title = "Page " + (inst.page || "?") + "  " + (inst.sheet_path || "/") + (inst.problem ? "  (" + inst.problem + ")" : "");
      if (inst.problem) option.disabled = true;
    });
    select.value = here;
    select.addEventListener("change", function () { openInstance(select.value, "push"); });
    var trail = el("span", "trail");
    trail.id = "breadcrumbs";
    var chain = [], inst = instanceOf(here);
    while (inst && chain.length < 64) {
      chain.unshift(inst);
      inst = inst.key === "__root__" ? null : instanceOf(inst.parent);
    }
    chain.forEach(function (step, n) {
      if (n) trail.appendChild(document.createTextNode(" \u203a "));
      var label = step.key === "__root__" ? "Root" : String(step.name || step.file);
      if (step.key === here) return trail.appendChild(el("b", null, label));
      var a = el("a", null, label);
      a.href = "#";
      a.setAttribute("data-key", step.key);
      a.addEventListener("click", function (e) { e.preventDefault(); openInstance(step.key, "push"); });
      trail.appendChild(a);
    });
    var shown = instanceOf(here);
    var pageNo = el("span", "pagelbl", "Page " + (shown && shown.page ? shown.page : "?") + "/" + state.design.list.length);
    pageNo.id = "pageno";
    crumb.appendChild(el("span", "sheetlbl", "Sheet"));
    crumb.appendChild(trail);
    crumb.appendChild(pageNo);
    crumb.appendChild(select);
  }
