  // ---- bill of materials: lines ---------------------------------------------
  // The parts of every sheet the page holds, one line per value and
  // footprint (or one per reference), with the design's fields, MPN, LCSC
  // number, and stock and price once enrichment has them. Each line knows
  // every placement of its parts, sheet by sheet, so a click can walk them.
  // The panel itself (table, sort, filter, placed ticks) is 89-bom-panel.js.

  var BOM_COLUMNS = ["Quantity", "References", "Value", "Footprint", "Manufacturer", "MPN", "LCSC", "DNP", "Stock", "Price"];
  var BOM_COLLATOR = typeof Intl === "object" ? new Intl.Collator(undefined, { numeric: true }) : null;

  function natural(a, b) {
    return BOM_COLLATOR ? BOM_COLLATOR.compare(a, b) : String(a).localeCompare(String(b), undefined, { numeric: true });
  }

  function text(v) { return present(v) ? String(v) : ""; }

  // The fields a line may show as columns: the ones every sheet reader
  // writes, then any further field the design's parts carry in "fields".
  var BOM_FIELDS = [["value", "Value"], ["footprint", "Footprint"], ["manufacturer", "Manufacturer"], ["mpn", "MPN"],
                    ["lcsc", "LCSC"], ["description", "Description"], ["datasheet", "Datasheet"]];

  function fieldOf(c, id) {
    if (id.indexOf("f:") === 0) return c.fields && typeof c.fields === "object" ? text(c.fields[id.slice(2)]) : "";
    var v = text(c[id]);
    return id === "datasheet" && v === "~" ? "" : v;
  }

  // Each reference once (the first sheet holding it wins for its fields),
  // with every sheet that places it; "#" references are power symbols and
  // flags, not parts, and parts excluded from the BOM stay out.
  // Do-not-populate parts are listed (marked "DNP") unless the filter hides them.
  function bomParts() {
    var byRef = new Map(), parts = [];
    searchSheets().forEach(function (sheet, order) {
      (Array.isArray(sheet.meta.components) ? sheet.meta.components : []).forEach(function (c) {
        if (!c || !present(c.reference) || c.exclude_from_bom === true) return;
        if (c.dnp === true && state.bomHideDnp) return;
        var ref = String(c.reference);
        if (ref.charAt(0) === "#") return;
        var p = byRef.get(ref);
        if (!p) {
          byRef.set(ref, (p = { c: c, ref: ref, sheet: sheet.key, places: [] }));
          parts.push(p);
        }
        p.places.push({ ref: ref, sheet: sheet.key, order: order, bbox: c.bbox });
      });
    });
    return parts;
  }

  // The extra field names the design's parts carry, in first-seen order.
  function extraFields(parts) {
    var names = [];
    parts.forEach(function (p) {
      var f = p.c.fields;
      if (!f || typeof f !== "object") return;
      Object.keys(f).forEach(function (k) { if (names.indexOf(k) < 0 && text(f[k]) !== "") names.push(k); });
    });
    return names;
  }

  // The columns the design offers: [{id, title, numeric}]. Description and
  // datasheet only when some part has one; stock and price only where a
  // server can be asked for them.
  function bomCatalogue(parts) {
    var cols = [{ id: "qty", title: "Qty", numeric: true }, { id: "refs", title: "References" }];
    BOM_FIELDS.forEach(function (f) {
      var always = f[0] !== "description" && f[0] !== "datasheet";
      if (always || parts.some(function (p) { return fieldOf(p.c, f[0]) !== ""; })) cols.push({ id: f[0], title: f[1] });
    });
    extraFields(parts).forEach(function (name) { cols.push({ id: "f:" + name, title: name }); });
    cols.push({ id: "dnp", title: "DNP" });
    if (canAskServer()) cols.push({ id: "stock", title: "Stock", numeric: true }, { id: "price", title: "Price" });
    return cols;
  }

  // grouping "vf": value and footprint share a line, as KiCad's BOM export
  // groups; "none": a line per reference. A do-not-populate part never
  // shares a line with fitted ones.
  function bomGroups(grouping) {
    var parts = bomParts();
    state.bomCatalogue = bomCatalogue(parts);
    var groups = new Map();
    parts.forEach(function (p) {
      var dnp = p.c.dnp === true;
      var key = grouping === "none" ? "ref\u0000" + p.ref
        : text(p.c.value) + "\u0000" + text(p.c.footprint) + (dnp ? "\u0000DNP" : "");
      var g = groups.get(key);
      if (!g) groups.set(key, (g = { key: key, refs: [], parts: [], fields: {}, dnp: dnp }));
      g.refs.push(p.ref);
      g.parts.push(p);
      state.bomCatalogue.forEach(function (col) {
        if (col.id === "qty" || col.id === "refs" || col.id === "dnp" || col.id === "stock" || col.id === "price") return;
        if (!g.fields[col.id]) g.fields[col.id] = fieldOf(p.c, col.id);
      });
    });
    var list = Array.from(groups.values());
    list.forEach(function (g) {
      g.refs.sort(natural);
      g.value = g.fields.value || "";
      g.footprint = g.fields.footprint || "";
      g.lcsc = g.fields.lcsc || "";
      var answer = state.enrichCache.get(g.value + "|" + g.lcsc);
      var ok = answer && typeof answer === "object" && !answer.error;
      if (!g.fields.mpn && ok && present(answer.mpn)) g.fields.mpn = String(answer.mpn);
      g.stock = ok && present(answer.stock) ? String(answer.stock) : "";
      g.price = ok && present(answer.price) ? String(answer.price) : "";
      g.places = placesOf(g);
    });
    return list.sort(function (a, b) { return natural(a.refs[0], b.refs[0]); });
  }

  // Every placement of a line's parts, in page order, then by reference.
  function placesOf(g) {
    var places = [];
    g.parts.forEach(function (p) { places.push.apply(places, p.places); });
    return places.sort(function (a, b) { return a.order - b.order || natural(a.ref, b.ref); });
  }

  // The text a line shows in a column.
  function bomCell(g, id) {
    if (id === "qty") return String(g.refs.length);
    if (id === "refs") return g.refs.join(", ");
    if (id === "dnp") return g.dnp ? "DNP" : "";
    if (id === "stock") return g.stock;
    if (id === "price") return g.price;
    return g.fields[id] || "";
  }

  // The fixed columns of the CSV and the copy.
  function bomCells(g) {
    return [String(g.refs.length), g.refs.join(", "), g.value, g.footprint, g.fields.manufacturer || "", g.fields.mpn || "",
            g.lcsc, g.dnp ? "DNP" : "", g.stock, g.price];
  }

  // Spreadsheets run a cell starting with = + - @ as a formula; such a text
  // from a sheet is written with a leading apostrophe so it stays text.
  function csvCell(v) {
    var s = String(v);
    if (/^[=+@\t\r]/.test(s) || /^-[^0-9.]/.test(s)) s = "'" + s;
    return /[",\n\r]/.test(s) ? "\"" + s.replace(/"/g, "\"\"") + "\"" : s;
  }

  // The CSV has a line per reference, in reference order, as KiCad's BOM
  // export writes by default; the copy keeps the grouped lines.
  function bomCsvLines() {
    var lines = [];
    bomGroups("vf").forEach(function (g) {
      g.refs.forEach(function (ref) {
        var cells = bomCells(g);
        cells[0] = "1";
        cells[1] = ref;
        lines.push(cells);
      });
    });
    return lines.sort(function (a, b) { return natural(a[1], b[1]); });
  }

  function bomCsv() {
    return [BOM_COLUMNS].concat(bomCsvLines())
      .map(function (row) { return row.map(csvCell).join(","); }).join("\r\n") + "\r\n";
  }

  function bomTsv() {
    return [BOM_COLUMNS].concat(bomGroups("vf").map(bomCells))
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
