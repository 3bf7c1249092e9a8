  // ---- bill of materials ----------------------------------------------------
  // The parts of every sheet the page holds, grouped by value and footprint,
  // with MPN, LCSC number, and stock and price once enrichment has them.
  // Clicking a line highlights its parts; CSV download and tab-separated copy.

  var BOM_COLUMNS = ["Quantity", "References", "Value", "Footprint", "Manufacturer", "MPN", "LCSC", "DNP", "Stock", "Price"];

  // Each reference once (the first sheet holding it wins), with its sheet;
  // "#" references are power symbols and flags, not parts, and parts
  // excluded from the BOM stay out. Do-not-populate parts are listed (marked
  // "DNP") unless the filter hides them.
  function bomParts() {
    var seen = new Set(), parts = [];
    searchSheets().forEach(function (sheet) {
      (Array.isArray(sheet.meta.components) ? sheet.meta.components : []).forEach(function (c) {
        if (!c || !present(c.reference) || c.exclude_from_bom === true) return;
        if (c.dnp === true && state.bomHideDnp) return;
        var ref = String(c.reference);
        if (ref.charAt(0) === "#" || seen.has(ref)) return;
        seen.add(ref);
        parts.push({ c: c, ref: ref, sheet: sheet.key });
      });
    });
    return parts;
  }

  function text(v) { return present(v) ? String(v) : ""; }

  function bomGroups() {
    var groups = new Map();
    bomParts().forEach(function (p) {
      // Value and footprint group lines as KiCad's BOM export does; a
      // do-not-populate part never shares a line with fitted ones.
      var dnp = p.c.dnp === true;
      var key = text(p.c.value) + "\u0000" + text(p.c.footprint) + (dnp ? "\u0000DNP" : "");
      var g = groups.get(key);
      if (!g) groups.set(key, (g = { key: key, value: text(p.c.value), footprint: text(p.c.footprint), refs: [], parts: [], mpn: "", lcsc: "", manufacturer: "", dnp: dnp }));
      g.refs.push(p.ref);
      g.parts.push(p);
      if (!g.mpn && text(p.c.mpn)) g.mpn = text(p.c.mpn);
      if (!g.manufacturer && text(p.c.manufacturer)) g.manufacturer = text(p.c.manufacturer);
      if (!g.lcsc && text(p.c.lcsc)) g.lcsc = text(p.c.lcsc);
    });
    var natural = function (a, b) { return a.localeCompare(b, undefined, { numeric: true }); };
    var list = Array.from(groups.values());
    list.forEach(function (g) {
      g.refs.sort(natural);
      var answer = state.enrichCache.get(g.value + "|" + g.lcsc);
      var ok = answer && typeof answer === "object" && !answer.error;
      if (!g.mpn && ok && present(answer.mpn)) g.mpn = String(answer.mpn);
      g.stock = ok && present(answer.stock) ? String(answer.stock) : "";
      g.price = ok && present(answer.price) ? String(answer.price) : "";
    });
    return list.sort(function (a, b) { return natural(a.refs[0], b.refs[0]); });
  }

  function bomCells(g) {
    return [String(g.refs.length), g.refs.join(", "), g.value, g.footprint, g.manufacturer, g.mpn, g.lcsc, g.dnp ? "DNP" : "", g.stock, g.price];
  }

  function drawBom() {
    var body = $("bomtable") ? $("bomtable").querySelector("tbody") : null;
    if (!body) return;
    state.bomGroups = bomGroups();
    body.textContent = "";
    var rows = document.createDocumentFragment();
    state.bomGroups.forEach(function (g) {
      var row = el("tr");
      row.tabIndex = 0;
      row.setAttribute("data-refs", g.refs.join(","));
      bomCells(g).forEach(function (v, i) { row.appendChild(el("td", i === 0 || i === 8 ? "num" : null, v)); });
      row.addEventListener("click", function () { selectBomLine(g); });
      row.addEventListener("keydown", pressOnEnter);
      rows.appendChild(row);
    });
    body.appendChild(rows);
    refreshBomSelection();
  }

  // Highlights a line's parts, on the mounted sheet when it holds any of them,
  // else on the first sheet that does, framing them all.
  function selectBomLine(g) {
    var here = g.parts.filter(function (p) { return p.sheet === curSheetKey(); });
    if (!here.length && state.sheets && hasBundled(g.parts[0].sheet)) {
      mountSheet(g.parts[0].sheet);
      here = g.parts.filter(function (p) { return p.sheet === curSheetKey(); });
    }
    state.pinned = null;
    hideCard(true);
    clearHl();
    hlParts("bom\u0000" + g.key, g.refs);
    state.bomSel = g.key;
    refreshBomSelection();
    var boxes = here.map(function (p) { return p.c.bbox; }).filter(function (b) {
      return Array.isArray(b) && b.length >= 4 && b.slice(0, 4).every(Number.isFinite);
    });
    if (boxes.length) {
      frameBBox([Math.min.apply(null, boxes.map(function (b) { return b[0]; })), Math.min.apply(null, boxes.map(function (b) { return b[1]; })),
                 Math.max.apply(null, boxes.map(function (b) { return b[2]; })), Math.max.apply(null, boxes.map(function (b) { return b[3]; }))]);
    }
  }

  function refreshBomSelection() {
    var body = $("bomtable") ? $("bomtable").querySelector("tbody") : null;
    if (!body) return;
    var rows = body.children;
    for (var i = 0; i < rows.length; i++) {
      var g = state.bomGroups && state.bomGroups[i];
      rows[i].classList.toggle("sel", !!g && state.bomSel === g.key && state.hlRef === "bom\u0000" + g.key);
    }
  }

  // Spreadsheets run a cell starting with = + - @ as a formula; such a text
  // from a sheet is written with a leading apostrophe so it stays text.
  function csvCell(v) {
    var s = String(v);
    if (/^[=+@\t\r]/.test(s) || /^-[^0-9.]/.test(s)) s = "'" + s;
    return /[",\n\r]/.test(s) ? "\"" + s.replace(/"/g, "\"\"") + "\"" : s;
  }

  // The CSV has a line per reference, in reference order, as KiCad's BOM
  // export writes by default; the table and the copy keep the grouped lines.
  function bomCsvLines() {
    var lines = [];
    bomGroups().forEach(function (g) {
      g.refs.forEach(function (ref) {
        var cells = bomCells(g);
        cells[0] = "1";
        cells[1] = ref;
        lines.push(cells);
      });
    });
    return lines.sort(function (a, b) { return a[1].localeCompare(b[1], undefined, { numeric: true }); });
  }

  function bomCsv() {
    return [BOM_COLUMNS].concat(bomCsvLines())
      .map(function (row) { return row.map(csvCell).join(","); }).join("\r\n") + "\r\n";
  }

  function bomTsv() {
    return [BOM_COLUMNS].concat(bomGroups().map(bomCells))
      .map(function (row) { return row.map(function (v) { return String(v).replace(/[\t\r\n]+/g, " "); }).join("\t"); })
      .join("\n") + "\n";
  }

  function downloadCsv() {
    var blob = new Blob([bomCsv()], { type: "text/csv;charset=utf-8" });
    var a = el("a");
    a.href = URL.createObjectURL(blob);
    a.download = "bom.csv";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(a.href); }, 1000);
  }

  function copyBom() {
    copyText(bomTsv()).then(function (ok) { toast(ok ? "BOM copied" : "Copy failed", ok ? "success" : "error"); });
  }

  // Asks once for the enrichment of every line not yet known; answers
  // redraw the table as they come.
  function enrichBom() {
    if (!canAskServer()) return;
    state.bomGroups.forEach(function (g) {
      var key = g.value + "|" + g.lcsc;
      if (state.enrichCache.has(key) || (!g.value && !g.lcsc) || state.bomAsked.has(key)) return;
      state.bomAsked.add(key);
      askEnrich(key, "enrich?mpn=" + encodeURIComponent(g.value) + (g.lcsc ? "&lcsc=" + encodeURIComponent(g.lcsc) : ""), 1);
    });
  }

  function openBom() {
    if (!$("bom")) return;
    $("bom").hidden = false;
    state.bomOpen = true;
    drawBom();
    enrichBom();
  }

  function closeBom() {
    if (!$("bom") || !state.bomOpen) return false;
    $("bom").hidden = true;
    state.bomOpen = false;
    return true;
  }

  function toggleBom() {
    if (state.bomOpen) closeBom();
    else openBom();
  }

  function wireBom() {
    state.bomAsked = new Set();
    state.bomGroups = [];
    if ($("bombtn")) $("bombtn").addEventListener("click", toggleBom);
    if ($("bomclose")) $("bomclose").addEventListener("click", closeBom);
    if ($("bomcsv")) $("bomcsv").addEventListener("click", downloadCsv);
    if ($("bomcopy")) $("bomcopy").addEventListener("click", copyBom);
    if ($("bomdnp")) $("bomdnp").addEventListener("click", function () {
      state.bomHideDnp = !state.bomHideDnp;
      $("bomdnp").textContent = state.bomHideDnp ? "Show DNP" : "Hide DNP";
      $("bomdnp").setAttribute("aria-pressed", state.bomHideDnp ? "true" : "false");
      drawBom();
    });
  }
