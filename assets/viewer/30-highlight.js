  // ---- highlight: parts -----------------------------------------------------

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
    if (state.bomSel !== null) {
      state.bomSel = null;
      refreshBomSelection();
    }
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
    hlParts(ref, [ref]);
  }

  // Highlights several parts at once (a BOM line), under one key so the same
  // line chosen again costs nothing.
  function hlParts(key, refs) {
    state.hlRef = key;
    refs.forEach(function (ref) {
      strokesOf(ref).forEach(function (n) { n.classList.add("symhl"); state.hlEls.push(n); });
      (state.rowIndex.get(ref) || []).forEach(function (n) { n.classList.add("sel"); state.hlRows.push(n); });
    });
  }

  // ---- highlight: nets ------------------------------------------------------

  // Every element of the drawing carrying a net name, by name; built once per
  // mounted sheet.
  function netIndex() {
    if (!state.netIndex) {
      state.netIndex = new Map();
      var marked = state.svg ? state.svg.querySelectorAll(".vexo-sheet [data-net]") : [];
      for (var i = 0; i < marked.length; i++) {
        var name = marked[i].getAttribute("data-net");
        if (name === "") continue;
        var list = state.netIndex.get(name);
        if (!list) state.netIndex.set(name, (list = []));
        list.push(marked[i]);
      }
    }
    return state.netIndex;
  }

  function unlightEls() {
    state.litEls.forEach(function (n) { n.classList.remove("nethl"); });
    state.litEls = [];
  }

  // Lights every element of the named net on the mounted sheet; the name
  // stays lit when another sheet is mounted. null clears.
  function lightNet(name) {
    name = present(name) && name !== "" ? String(name) : null;
    if (name === state.litNet && (name === null || state.litEls.length || !netIndex().has(name))) return;
    unlightEls();
    state.litNet = name;
    relightNet();
    showNetChip();
    state.onViewChange();
  }

  function relightNet() {
    unlightEls();
    if (state.litNet === null) return;
    state.litEls = netIndex().get(state.litNet) || [];
    state.litEls.forEach(function (n) { n.classList.add("nethl"); });
  }

  function clearNet() { lightNet(null); }

  function showNetChip() {
    var chip = $("netchip");
    if (!chip) return;
    chip.hidden = state.litNet === null;
    if ($("netname")) $("netname").textContent = state.litNet === null ? "" : state.litNet;
  }

  // The net of the element under a window position. Wires are a fraction of
  // a millimetre wide, so when nothing marked is right under the pointer the
  // marked strokes are, for one hit test, drawn 10 screen pixels wide (the
  // "probing" class; no frame is painted meanwhile). Hotspots lie over the
  // drawing, so every layer under the point is searched.
  function netAt(clientX, clientY) {
    if (!state.svg || typeof document.elementsFromPoint !== "function") return null;
    var exact = markedNetAt(clientX, clientY, true);
    if (exact !== undefined) return exact;
    state.svg.classList.add("probing");
    try {
      var near = markedNetAt(clientX, clientY, false);
      return near === undefined ? null : near;
    } finally {
      state.svg.classList.remove("probing");
    }
  }

  // The net name under the point; null when a part's own drawing (not a
  // pin) is hit first and `partWins`; undefined when nothing decides.
  function markedNetAt(x, y, partWins) {
    var hits = document.elementsFromPoint(x, y);
    for (var j = 0; j < hits.length; j++) {
      if (!hits[j].closest || !state.svg.contains(hits[j])) continue;
      var marked = hits[j].closest("[data-net]");
      if (marked && marked.getAttribute("data-net") !== "") return marked.getAttribute("data-net");
      if (partWins && hits[j].closest(".vexo-sheet [data-cref]")) return null;
    }
    return undefined;
  }
