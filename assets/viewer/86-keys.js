  // ---- keyboard -------------------------------------------------------------
  // One table drives both the key handler and the "?" overlay, so the
  // overlay lists exactly the keys that work.

  var KEYS = [
    { show: "F", keys: ["f"], what: "fit the whole sheet", run: function () { fitWithToast(); } },
    { show: "+", keys: ["+", "="], what: "zoom in", run: function () { zoomCentre(1 / KEY_ZOOM); } },
    { show: "−", keys: ["-", "_"], what: "zoom out", run: function () { zoomCentre(KEY_ZOOM); } },
    { show: "← ↑ → ↓", keys: ["ArrowLeft", "ArrowUp", "ArrowRight", "ArrowDown"], what: "pan", run: panByKey },
    { show: "/  or  Ctrl+F", keys: ["/"], what: "search parts, values, MPN, LCSC and nets", run: openSearch },
    { show: "Enter / Shift+Enter", keys: [], what: "next / previous result (in the search box)" },
    { show: "N / P", keys: ["n", "p"], what: "next / previous sheet on the lit net, else search result", run: function (e) { stepNext(e.key.toLowerCase() === "p" ? -1 : 1); } },
    { show: "Esc", keys: ["Escape"], what: "close the open box, else clear the part and the net", run: escape },
    { show: "U / Backspace", keys: ["u", "Backspace"], what: "go up to the parent sheet", run: function () { goParent(); } },
    { show: "L", keys: ["l"], what: "copy a link to this view", run: function () { copyLink(); } },
    { show: "B", keys: ["b"], what: "bill of materials", run: function () { toggleBom(); } },
    { show: "T", keys: ["t"], what: "light or dark", run: function () { toggleTheme(); } },
    { show: "Ctrl+P", keys: [], what: "print every sheet, one a page" },
    { show: "?", keys: ["?"], what: "this list", run: function () { toggleHelp(); } },
    { show: "Tab / Enter", keys: [], what: "move between controls and rows / use the focused one" },
    { show: "Double-click / Shift+double-click", keys: [], what: "zoom in / out on the point" }
  ];

  var PAN_STEPS = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };

  function panByKey(e) {
    var step = PAN_STEPS[e.key];
    panBy(step[0] * KEY_PAN, step[1] * KEY_PAN);
  }

  // Esc closes what is open, innermost first; with nothing open it clears.
  function escape() {
    if (toggleHelp(false)) return;
    if (closeDrawer()) return;
    if (closeSearch()) return;
    if (state.pinned !== null || state.litNet !== null || state.hlRef !== null) {
      unpinAll();
      clearNet();
      return;
    }
    closeBom();
  }

  function keyEntry(key) {
    var k = key.length === 1 ? key.toLowerCase() : key;
    for (var i = 0; i < KEYS.length; i++) if (KEYS[i].keys.indexOf(k) >= 0) return KEYS[i];
    return null;
  }

  function typingIn(target) {
    return target && (target.isContentEditable || /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName));
  }

  function onKey(e) {
    if (e.defaultPrevented || e.isComposing) return;
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "f") {
      e.preventDefault();
      return openSearch();
    }
    if ((e.ctrlKey || e.metaKey) && !e.altKey && e.key.toLowerCase() === "p" && state.design && state.design.live) {
      e.preventDefault();
      return printDesign();
    }
    if (e.ctrlKey || e.metaKey || e.altKey || typingIn(e.target)) return;
    var entry = keyEntry(e.key);
    if (!entry || !entry.run) return;
    // Arrows and Space keep their meaning in a focused list or dropdown.
    if (PAN_STEPS[e.key] && e.target && e.target.closest && e.target.closest("#complist, #results, .bom-body, .ci-pins")) return;
    e.preventDefault();
    entry.run(e);
  }

  // Shows (true), hides (false) or flips the key list; says whether it was open.
  function toggleHelp(show) {
    var box = $("help");
    if (!box) return false;
    var wasOpen = !box.hidden;
    var open = show === undefined ? !wasOpen : show;
    if (open && !box.firstChild) fillHelp(box);
    box.hidden = !open;
    if (open) box.focus();
    return wasOpen;
  }

  function fillHelp(box) {
    box.tabIndex = -1;
    box.appendChild(el("div", "sec-h", "Keys"));
    var table = el("table");
    KEYS.forEach(function (k) {
      var row = el("tr");
      var keyCell = el("td");
      keyCell.appendChild(el("kbd", null, k.show));
      row.appendChild(keyCell);
      row.appendChild(el("td", null, k.what));
      table.appendChild(row);
    });
    box.appendChild(table);
    box.appendChild(el("div", "muted", "Touch: one finger pans, two pinch; tap shows a part, a tap on empty sheet closes it, a long press pins it. On a phone the Tools button holds every tool."));
  }

  function wireKeys() {
    document.addEventListener("keydown", onKey);
    if ($("helpbtn")) $("helpbtn").addEventListener("click", function () { toggleHelp(); });
    if ($("netclear")) $("netclear").addEventListener("click", clearNet);
  }
