  // ---- search ---------------------------------------------------------------
  // References, values, MPN and LCSC numbers and net names of every sheet the
  // page holds (the bundled sheets of an embed, the loaded sheet live). Each
  // result opens its sheet, frames the part or net and highlights it.

  var SEARCH_SHOWN = 60;         // result rows drawn; the count says how many matched

  // The sheets to search: [{key, meta, svg}] (svg text, or null for the
  // mounted sheet, whose nets are read from the drawing itself).
  function searchSheets() {
    if (!state.sheets) return [{ key: curSheetKey(), meta: state.meta, svg: null }];
    var keys = ["__root__"].concat(sheetList().map(function (s) { return String(s.file); }))
      .concat(Object.keys(state.sheets).sort());
    var seen = new Set();
    return keys.filter(function (k) {
      if (seen.has(k) || !hasBundled(k)) return false;
      seen.add(k);
      return true;
    }).map(function (k) {
      var entry = state.sheets[k];
      // Live, only the shown instance's drawing is in the page.
      var shown = state.design && state.design.live && k === curSheetKey();
      return { key: k, meta: entry.meta && typeof entry.meta === "object" ? entry.meta : {}, svg: shown ? null : present(entry.svg) ? String(entry.svg) : "" };
    });
  }

  function xmlUnescape(text) {
    return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|amp|lt|gt|quot|apos);/g, function (all, code) {
      if (code === "amp") return "&";
      if (code === "lt") return "<";
      if (code === "gt") return ">";
      if (code === "quot") return "\"";
      if (code === "apos") return "'";
      var n = code[1] === "x" ? parseInt(code.slice(2), 16) : parseInt(code.slice(1), 10);
      try { return String.fromCodePoint(n); } catch (err) { return all; }
    });
  }

  // Net names of a sheet: read from its text, so sheets not on screen need
  // no parsing into elements.
  function netNamesOf(sheet) {
    if (sheet.svg === null) return Array.from(netIndex().keys());
    var names = new Set();
    var re = /\sdata-net="([^"]*)"/g, m;
    while ((m = re.exec(sheet.svg)) !== null) if (m[1] !== "") names.add(xmlUnescape(m[1]));
    return Array.from(names);
  }

  function buildSearchIndex() {
    var entries = [];
    searchSheets().forEach(function (sheet) {
      var list = Array.isArray(sheet.meta.components) ? sheet.meta.components : [];
      list.forEach(function (c) {
        if (!c || !present(c.reference)) return;
        var mpn = present(c.mpn) ? String(c.mpn) : "";
        var fields = [String(c.reference), present(c.value) ? String(c.value) : "", mpn, present(c.lcsc) ? String(c.lcsc) : ""];
        entries.push({ kind: "part", name: fields[0], detail: [fields[1], mpn, fields[3]].filter(Boolean).join(" · "),
                       keys: fields.map(function (f) { return f.toLowerCase(); }), sheet: sheet.key, bbox: c.bbox });
      });
      netNamesOf(sheet).forEach(function (name) {
        entries.push({ kind: "net", name: name, detail: "", keys: [name.toLowerCase()], sheet: sheet.key });
      });
    });
    return entries.concat(pinEntries());
  }

  function searchIndex() {
    if (!state.searchIndex) state.searchIndex = buildSearchIndex();
    return state.searchIndex;
  }

  // Lower is better: the name itself exact, any field exact, name prefix,
  // field prefix, anywhere; -1 is no match.
  function matchRank(entry, q) {
    var best = -1;
    for (var i = 0; i < entry.keys.length; i++) {
      var k = entry.keys[i];
      if (!k) continue;
      var at = k.indexOf(q);
      if (at < 0) continue;
      var rank = (k === q ? 0 : at === 0 ? 2 : 4) + (i === 0 ? 0 : 1);
      if (best < 0 || rank < best) best = rank;
    }
    return best;
  }

  function runSearch(text) {
    var q = String(text).trim().toLowerCase();
    if (!q) return [];
    var found = [];
    searchIndex().forEach(function (entry) {
      var rank = matchRank(entry, q);
      if (rank >= 0) found.push({ rank: rank, entry: entry });
    });
    found.sort(function (a, b) {
      return a.rank - b.rank || (a.entry.kind === b.entry.kind ? 0 : a.entry.kind === "part" ? -1 : 1) ||
        PIN_ORDER.compare(a.entry.name, b.entry.name);
    });
    return found.map(function (f) { return f.entry; });
  }

  function onSearchInput() {
    state.stepWith = "results";
    state.results = runSearch($("q").value);
    state.resultIdx = -1;
    drawResults();
  }

  function drawResults() {
    var box = $("results");
    if (!box) return;
    box.textContent = "";
    var q = $("q") ? $("q").value.trim() : "";
    if (!q) return;
    if (!state.results.length) return box.appendChild(el("div", "snone", "no match"));
    var rows = document.createDocumentFragment();
    var multi = !!state.sheets && searchSheets().length > 1;
    state.results.slice(0, SEARCH_SHOWN).forEach(function (r, i) {
      var row = el("button", "sres");
      row.type = "button";
      row.setAttribute("role", "option");
      row.setAttribute("data-kind", r.kind);
      row.setAttribute("data-sheet", r.sheet);
      row.appendChild(el("span", "sk", r.kind));
      row.appendChild(el("b", null, r.name));
      row.appendChild(el("span", "sd", r.detail));
      if (multi || r.sheet !== curSheetKey()) row.appendChild(el("span", "ss", labelOfSheet(r.sheet)));
      row.addEventListener("click", function () { goToResult(i); });
      rows.appendChild(row);
    });
    if (state.results.length > SEARCH_SHOWN) rows.appendChild(el("div", "snone", "+" + (state.results.length - SEARCH_SHOWN) + " more"));
    box.appendChild(rows);
  }

  // Opens result i: its sheet, then the part (pinned, framed) or the net
  // (lit, framed).
  function goToResult(i) {
    var r = state.results[i];
    if (!r) return;
    state.resultIdx = i;
    var rows = $("results") ? $("results").querySelectorAll(".sres") : [];
    for (var k = 0; k < rows.length; k++) rows[k].classList.toggle("cur", k === i);
    if (rows[i]) rows[i].scrollIntoView({ block: "nearest" });
    if (r.kind === "pin") return goToNet(r.net, r.sheet, r.name);
    if (r.sheet !== curSheetKey() && hasBundled(r.sheet)) mountSheet(r.sheet);
    if (r.kind === "part") {
      state.stepWith = "results";
      hideCard(true);
      state.pinned = r.name;
      compHl(r.name);
      var c = findComponent(r.name);
      if (c && c.bbox) frameWithContext(c.bbox);
      state.onViewChange();
    } else {
      lightNet(r.name);
      var box = sheetBoxOf(state.litEls);
      if (box) frameWithContext(box);
    }
  }

  // Steps through the results: +1 next, -1 previous, wrapping around.
  function stepResult(dir) {
    var n = Math.min(state.results.length, SEARCH_SHOWN);
    if (!n) return;
    var i = state.resultIdx < 0 ? (dir > 0 ? 0 : n - 1) : (state.resultIdx + dir + n) % n;
    goToResult(i);
  }

  function openSearch() {
    var box = $("search"), q = $("q");
    if (!box || !q) return;
    box.hidden = false;
    q.focus();
    q.select();
    // The index is built here, so the first keystroke costs no more than the rest.
    searchIndex();
  }

  function closeSearch() {
    var box = $("search");
    if (!box || box.hidden) return false;
    box.hidden = true;
    if (document.activeElement === $("q")) $("q").blur();
    return true;
  }

  function onSearchKey(e) {
    if (e.key === "Enter") {
      e.preventDefault();
      stepResult(e.shiftKey ? -1 : 1);
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      closeSearch();
    }
  }

  function wireSearch() {
    state.results = [];
    state.resultIdx = -1;
    if (!$("q")) return;
    $("q").addEventListener("input", onSearchInput);
    $("q").addEventListener("keydown", onSearchKey);
    if ($("searchbtn")) $("searchbtn").addEventListener("click", openSearch);
  }
