  // ---- component list: what it shows, how the keyboard walks it -------------
  // Power symbols, flags, logos and frames are drawn like parts but are none:
  // the list leaves them out unless the user asks for them. The list is one
  // Tab stop; arrows, Home and End move within it. A "skip to drawing" link
  // leads the focus order straight to the drawing.

  // A symbol that places nothing on the board: a "#" reference (KiCad's
  // power symbols and flags), a logo or a frame, or a symbol with no
  // footprint and at most one pin (EAGLE's and Altium's supply symbols).
  function symbolOnly(c) {
    var ref = String(c.reference), fp = present(c.footprint) ? String(c.footprint) : "";
    if (ref.charAt(0) === "#" || /^(LOGO|FRAME)/i.test(ref) || /LOGO/i.test(fp)) return true;
    return fp === "" && typeof c.pin_count === "number" && c.pin_count <= 1;
  }

  function listable(c) { return !!c && present(c.reference) && (state.showSymbols || !symbolOnly(c)); }

  // The toggle names how many it hides, and hides itself when there are none.
  function refreshSymbolToggle() {
    var box = $("showsym");
    if (!box) return;
    var n = components().filter(function (c) { return c && present(c.reference) && symbolOnly(c); }).length;
    box.parentNode.hidden = n === 0;
    box.checked = !!state.showSymbols;
    box.parentNode.lastChild.textContent = " power, flags, logos (" + n + ")";
  }

  // Rebuilding the list keeps the rows of the highlighted part lit.
  function rebuildList() {
    buildList();
    var key = state.hlRef;
    if (key !== null && key.indexOf("\u0000") < 0) {
      (state.rowIndex.get(key) || []).forEach(function (n) { n.classList.add("sel"); state.hlRows.push(n); });
    }
  }

  // One row of the list takes Tab: the lit one, else the first.
  function rovingRows() {
    var box = $("complist");
    if (!box) return;
    var rows = box.querySelectorAll(".crow");
    var current = box.querySelector(".crow.sel") || rows[0];
    for (var i = 0; i < rows.length; i++) rows[i].tabIndex = rows[i] === current ? 0 : -1;
    refreshSymbolToggle();
  }

  function onListKey(e) {
    var steps = { ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity };
    if (!(e.key in steps) || !e.target.classList || !e.target.classList.contains("crow")) return;
    e.preventDefault();
    var rows = Array.prototype.slice.call($("complist").querySelectorAll(".crow"));
    var at = rows.indexOf(e.target), step = steps[e.key];
    var next = rows[step === -Infinity ? 0 : step === Infinity ? rows.length - 1 : Math.max(0, Math.min(rows.length - 1, at + step))];
    if (!next) return;
    rows.forEach(function (r) { r.tabIndex = r === next ? 0 : -1; });
    next.focus();
  }

  function wireList() {
    var box = $("complist");
    if (box) {
      box.addEventListener("keydown", onListKey);
      new MutationObserver(rovingRows).observe(box, { childList: true });
    }
    if ($("showsym")) $("showsym").addEventListener("change", function () {
      state.showSymbols = $("showsym").checked;
      rebuildList();
    });
    var skip = $("skiplink"), drawing = $("svgbox");
    if (skip && drawing) {
      drawing.tabIndex = -1;
      skip.addEventListener("click", function (e) {
        e.preventDefault();
        drawing.focus();
      });
    }
  }
