  // ---- changes between two revisions --------------------------------------
  // A diff page carries window.__DIFF__ = {changes: <change list>, old: {KEY:
  // {svg}}}: what changed between two revisions of a design, and the old
  // revision's drawing of every sheet instance with a change. The page shows
  // the new revision; each change is outlined on its sheet (added green,
  // removed red over a ghost of the old drawing, changed amber) and listed by
  // sheet. Choosing a change frames it; the flip shows the old drawing in the
  // same place, so the view stays on the spot while the revision changes.

  var DIFF_PAD = 1.5;            // sheet units between a part and its outline
  var DIFF_CONTEXT = 64;         // least width and height framed, in sheet units: a part with its neighbours
  var KIND_LABELS = {
    sheet_added: "sheet added", sheet_removed: "sheet removed", part_added: "added", part_removed: "removed",
    part_reannotated: "re-annotated", part_changed: "changed", part_moved: "moved", pin_net_changed: "pin net",
    net_added: "net added", net_removed: "net removed", net_renamed: "net renamed", net_merged: "nets merged",
    net_split: "net split", graphic_only: "graphics"
  };
  var DIFF_TONES = {
    sheet_added: "add", part_added: "add", net_added: "add",
    sheet_removed: "del", part_removed: "del", net_removed: "del"
  };
  var NET_KINDS = { pin_net_changed: 1, net_added: 1, net_removed: 1, net_renamed: 1, net_merged: 1, net_split: 1 };

  function diffTone(kind) { return DIFF_TONES[kind] || (kind === "graphic_only" ? "quiet" : "chg"); }

  // Takes the change list when the page holds one; false leaves the page a
  // plain viewer (a missing or malformed __DIFF__ shows no diff at all).
  function setupDiff(data) {
    var doc = data && typeof data === "object" ? data.changes : null;
    if (!doc || typeof doc !== "object" || !Array.isArray(doc.changes)) return false;
    var list = doc.changes.filter(function (c) {
      return c && typeof c === "object" && typeof c.id === "string" && typeof c.kind === "string";
    });
    var byId = new Map();
    list.forEach(function (c) { if (!byId.has(c.id)) byId.set(c.id, c); });
    var old = data.old && typeof data.old === "object" ? data.old : {};
    // parsed: the old drawings parsed so far, by key (parsing a large sheet
    // is the slow part of mounting it again).
    state.diff = { list: list, byId: byId, old: old, current: null, flipped: false, parsed: new Map() };
    KEYS.splice(KEYS.length - 2, 0,
      { show: "J / K", keys: ["j", "k"], what: "next / previous change", run: function (e) { stepChange(e.key.toLowerCase() === "k" ? -1 : 1); } },
      { show: "O", keys: ["o"], what: "flip the shown spot between old and new", run: function () { flipDiff(); } });
    buildDiffPanel(doc);
    return true;
  }

  function changeSheet(c) { return typeof c.sheet === "string" && c.sheet ? c.sheet : "__root__"; }

  function oldDrawing(key) {
    var entry = state.diff.old[key];
    return entry && typeof entry === "object" && typeof entry.svg === "string" ? entry.svg : null;
  }

  // ---- the change list --------------------------------------------------------

  function changeText(c) {
    var ref = present(c.ref) ? String(c.ref) : "";
    var names = function (v) { return Array.isArray(v) ? v.join(", ") : ""; };
    switch (c.kind) {
      case "sheet_added": return "sheet " + (c.sheet_path || "") + " added";
      case "sheet_removed": return "sheet " + (c.sheet_path || "") + " removed";
      case "part_added": return ref + " added";
      case "part_removed": return ref + " removed";
      case "part_moved": return ref + " moved";
      case "part_reannotated": return (c.old_ref || "?") + " \u2192 " + ref + " re-annotated";
      case "part_changed":
        return ref + " " + (Array.isArray(c.fields) ? c.fields.map(function (f) {
          return f.name + " " + (f.old || "\u2205") + " \u2192 " + (f.new || "\u2205");
        }).join("; ") : "changed");
      case "pin_net_changed": return ref + " pin " + (c.pin || "?") + ": " + (c.old_net || "\u2205") + " \u2192 " + (c.new_net || "\u2205");
      case "net_added": return "net " + c.net + " added";
      case "net_removed": return "net " + c.net + " removed";
      case "net_renamed": return "net " + c.old_name + " \u2192 " + c.new_name;
      case "net_merged": return "nets " + names(c.old_nets) + " merged into " + names(c.new_nets);
      case "net_split": return "net " + names(c.old_nets) + " split into " + names(c.new_nets);
      case "graphic_only": return (c.count || 0) + " graphic edits, connectivity unchanged";
      default: return c.kind.replace(/_/g, " ") + " " + ref;
    }
  }

  function sheetGroupLabel(key, c) {
    var inst = state.design ? instanceOf(key) : null;
    var name = inst ? instanceLabel(inst) : (key === "__root__" ? "Root sheet" : labelOfSheet(key));
    var path = present(c.sheet_path) ? String(c.sheet_path) : "";
    // A top-level sheet's path only repeats its name ("Power", "/Power/").
    var said = path === "/" || name.indexOf(path) >= 0 || path === "/" + name + "/";
    return path && !said ? name + "  " + path : name;
  }

  function buildDiffPanel(doc) {
    var panel = el("div", "panel");
    panel.id = "diff";
    var head = el("div", "diff-h");
    head.appendChild(el("span", "sec-h", "Changes"));
    var count = el("span", "diff-count", tallyText(state.diff.list));
    count.id = "diffcount";
    head.appendChild(count);
    panel.appendChild(head);
    var bar = el("div", "diff-bar");
    [["diffprev", "\u2039", "Previous change (K)", function () { stepChange(-1); }],
     ["diffnext", "\u203a", "Next change (J)", function () { stepChange(1); }],
     ["diffflip", "New", "Flip this spot between the old and the new revision (O)", function () { flipDiff(); }]
    ].forEach(function (b) {
      var button = el("button", null, b[1]);
      button.id = b[0];
      button.type = "button";
      button.setAttribute("data-tip", b[2]);
      button.setAttribute("aria-label", b[2]);
      button.addEventListener("click", b[3]);
      bar.appendChild(button);
    });
    bar.lastChild.setAttribute("aria-pressed", "false");
    panel.appendChild(bar);
    var rows = el("div");
    rows.id = "difflist";
    rows.setAttribute("role", "list");
    if (!state.diff.list.length) rows.appendChild(el("div", "muted", "No changes"));
    var groups = new Map();
    state.diff.list.forEach(function (c) {
      var key = changeSheet(c);
      if (!groups.has(key)) groups.set(key, []);
      groups.get(key).push(c);
    });
    groups.forEach(function (changes, key) {
      var group = el("div", "diff-group");
      group.setAttribute("data-sheet", key);
      group.appendChild(el("div", "diff-sheet", sheetGroupLabel(key, changes[0])));
      changes.forEach(function (c) { group.appendChild(changeRow(c)); });
      rows.appendChild(group);
    });
    panel.appendChild(rows);
    var detail = el("div", "diff-detail");
    detail.id = "diffdetail";
    detail.hidden = true;
    panel.appendChild(detail);
    document.body.appendChild(panel);
    document.body.classList.add("diffpage");
    if (doc.old && doc.new) panel.title = "old: " + (doc.old.file || "") + (doc.old.revision ? " @ " + doc.old.revision : "") +
      "\nnew: " + (doc.new.file || "") + (doc.new.revision ? " @ " + doc.new.revision : "");
  }

  // "8 changes · +1 −2 ~5", and the sheets with graphic-only edits, which
  // are no change of the design.
  function tallyText(list) {
    var n = { add: 0, del: 0, chg: 0, quiet: 0 };
    list.forEach(function (c) { n[diffTone(c.kind)]++; });
    var real = list.length - n.quiet;
    return real + (real === 1 ? " change" : " changes") + "  \u00b7  +" + n.add + " \u2212" + n.del + " ~" + n.chg +
      (n.quiet ? "  \u00b7  " + n.quiet + " graphic only" : "");
  }

  function changeRow(c) {
    var row = el("div", "drow " + diffTone(c.kind));
    row.setAttribute("role", "listitem");
    row.setAttribute("data-id", c.id);
    row.setAttribute("data-kind", c.kind);
    row.tabIndex = 0;
    row.appendChild(el("span", "dk", KIND_LABELS[c.kind] || c.kind.replace(/_/g, " ")));
    row.appendChild(el("span", "dt", changeText(c)));
    row.addEventListener("click", function () { selectChange(c.id, {}); });
    row.addEventListener("keydown", pressOnEnter);
    return row;
  }

  // J and K step through the changes of the design; graphic-only edits are
  // chosen from the list alone.
  function stepChange(by) {
    var list = state.diff.list.filter(function (c) { return diffTone(c.kind) !== "quiet"; });
    if (!list.length) return;
    var at = -1;
    for (var i = 0; i < list.length; i++) if (list[i].id === state.diff.current) at = i;
    var next = at < 0 ? (by > 0 ? 0 : list.length - 1) : (at + by + list.length) % list.length;
    selectChange(list[next].id, {});
  }

  // ---- choosing a change ------------------------------------------------------

  // Shows change `id`: its sheet, its net lit, its detail, and (unless
  // opts.keepView, as when an address names a view too) the view framed on it.
  function selectChange(id, opts) {
    var c = state.diff.byId.get(id);
    if (!c) return;
    var key = changeSheet(c);
    if (!hasBundled(key)) {
      return toast(c.kind === "sheet_removed" ? "Sheet " + (c.sheet_path || key) + " is not in the new revision"
                                               : "Sheet " + key + " is not in this page", "error");
    }
    state.diff.current = id;
    if (key !== curSheetKey()) mountSheet(key);
    if (state.diff.flipped && !oldDrawing(key)) setFlip(false);
    markCurrent();
    showDetail(c);
    if (NET_KINDS[c.kind]) lightNet(netOnSide(c, state.diff.flipped));
    else if (state.litNet !== null) clearNet();
    if (!opts.keepView && c.kind === "graphic_only") fit();
    else if (!opts.keepView) frameChange(c);
    state.onViewChange();
  }

  // The chosen change's row and outlines stand out.
  function markCurrent() {
    var rows = document.querySelectorAll("#difflist .drow");
    for (var i = 0; i < rows.length; i++) {
      var on = rows[i].getAttribute("data-id") === state.diff.current;
      rows[i].classList.toggle("cur", on);
      if (on && rows[i].scrollIntoView) rows[i].scrollIntoView({ block: "nearest" });
    }
    var marks = state.svg ? state.svg.querySelectorAll(".diff-mark") : [];
    for (var m = 0; m < marks.length; m++) marks[m].classList.toggle("cur", marks[m].getAttribute("data-change") === state.diff.current);
  }

  function boxOf(at) {
    if (!at || typeof at !== "object") return null;
    var b = [Number(at.x), Number(at.y), Number(at.x) + Number(at.w), Number(at.y) + Number(at.h)];
    return b.every(isFinite) ? b : null;
  }

  // Where a change sits on the shown side: its own box, else the other
  // side's, else the lit net's elements.
  function frameChange(c) {
    var flipped = state.diff.flipped;
    var box = boxOf(flipped ? c.old_at : c.at) || boxOf(flipped ? c.at : c.old_at);
    if (!box && state.litEls.length) box = sheetBoxOf(state.litEls);
    if (!box) return;
    // frameBBox shows about three times the box: a small part is framed
    // with enough around it to read where it sits.
    var cx = (box[0] + box[2]) / 2, cy = (box[1] + box[3]) / 2;
    var half = Math.max(box[2] - box[0] + 2 * DIFF_PAD, box[3] - box[1] + 2 * DIFF_PAD, DIFF_CONTEXT / 3.2) / 2;
    frameBBox([cx - half, cy - half, cx + half, cy + half]);
  }

  // The net a change lights on one side; a name the drawing spells with or
  // without its leading "/" is found either way.
  function netOnSide(c, old) {
    var pick = old ? [c.old_net, c.old_name, (c.old_nets || [])[0], c.net]
                   : [c.new_net, c.new_name, (c.new_nets || [])[0], c.net];
    for (var i = 0; i < pick.length; i++) if (present(pick[i]) && pick[i] !== "") return drawnNet(String(pick[i]));
    return null;
  }

  function drawnNet(name) {
    var index = netIndex();
    if (index.has(name)) return name;
    var other = name.charAt(0) === "/" ? name.slice(1) : "/" + name;
    return index.has(other) ? other : name;
  }

  // ---- the detail of the chosen change ---------------------------------------

  function showDetail(c) {
    var box = $("diffdetail");
    box.textContent = "";
    box.hidden = false;
    box.appendChild(el("div", "diff-dh", changeText(c)));
    if (Array.isArray(c.fields)) {
      c.fields.forEach(function (f) {
        var row = el("div", "diff-field");
        row.appendChild(el("span", "ci-k", f.name));
        row.appendChild(el("del", null, f.old || "\u2205"));
        row.appendChild(el("ins", null, f.new || "\u2205"));
        box.appendChild(row);
      });
    }
    if (c.kind === "pin_net_changed") {
      box.appendChild(netButton("old net", c.old_net, true));
      box.appendChild(netButton("new net", c.new_net, false));
    }
    if (Array.isArray(c.old_pins) || Array.isArray(c.new_pins)) box.appendChild(membership(c));
  }

  // A button lighting a net on its own side of the flip.
  function netButton(label, name, old) {
    var row = el("div", "diff-field");
    row.appendChild(el("span", "ci-k", label));
    var b = el("button", "ci-net diff-net", present(name) && name !== "" ? name : "\u2205");
    b.type = "button";
    b.setAttribute("data-side", old ? "old" : "new");
    b.addEventListener("click", function () {
      if (!present(name) || name === "") return;
      if (old !== state.diff.flipped) setFlip(old);
      lightNet(drawnNet(String(name)));
    });
    row.appendChild(b);
    return row;
  }

  // The pins of a net before and after: kept, lost (struck out), gained.
  function membership(c) {
    var oldPins = Array.isArray(c.old_pins) ? c.old_pins.map(String) : [];
    var newPins = Array.isArray(c.new_pins) ? c.new_pins.map(String) : [];
    var table = el("div", "diff-pins");
    [["Old", oldPins, newPins, "gone"], ["New", newPins, oldPins, "gain"]].forEach(function (side) {
      var col = el("div", "diff-col");
      col.setAttribute("data-side", side[0].toLowerCase());
      col.appendChild(el("div", "sheetlbl", side[0] + " (" + side[1].length + ")"));
      side[1].forEach(function (pin) {
        col.appendChild(el("div", side[2].indexOf(pin) < 0 ? side[3] : "kept", pin));
      });
      table.appendChild(col);
    });
    return table;
  }

  // ---- the drawing: outlines, ghosts, the old revision ----------------------

  // Redraws what the diff adds to the mounted sheet; mount() calls it, since a
  // sheet mounted again is a fresh drawing.
  function decorateDiff() {
    if (!state.diff || !state.svg) return;
    var svg = state.svg;
    svg.querySelectorAll(":scope > .vexo-diff-marks, :scope > .vexo-diff-hits, :scope > .vexo-diff-ghosts, :scope > .vexo-diff-old")
      .forEach(function (n) { n.remove(); });
    var key = curSheetKey();
    var here = state.diff.list.filter(function (c) { return changeSheet(c) === key; });
    var oldSvg = parsedOld(key);
    if (oldSvg) {
      var ghosts = ghostLayer(oldSvg, here);
      if (ghosts) svg.insertBefore(ghosts, svg.querySelector(":scope > .vexo-overlay"));
    }
    if (state.diff.flipped && oldSvg) svg.insertBefore(oldLayer(oldSvg), svg.querySelector(":scope > .vexo-overlay"));
    svg.classList.toggle("diff-old", state.diff.flipped && !!oldSvg);
    var marks = markLayers(here);
    svg.insertBefore(marks.outlines, svg.querySelector(":scope > .vexo-sheet") || svg.querySelector(":scope > .vexo-overlay"));
    svg.appendChild(marks.hits);
    markChangedSheets();
    // Elements came and went: the indexes of parts and nets start afresh.
    state.strokeIndex = null;
    state.netIndex = null;
    state.netGrid = null;
    state.gridJob = null;
    state.darkInkFor = null;
    themeDrawing(svg);
    relightNet();
  }

  // The old drawing of sheet `key`, parsed inert once; only copies of it
  // are ever shown.
  // Where a reviewer picks a sheet, sheets with changes stand out: their
  // entries in the sheet dropdown, and the boxes on the shown sheet that
  // lead to one (at any depth below).
  function markChangedSheets() {
    var changed = new Set();
    state.diff.list.forEach(function (c) { if (diffTone(c.kind) !== "quiet") changed.add(changeSheet(c)); });
    var below = new Set();
    changed.forEach(function (key) {
      for (var inst = state.design ? instanceOf(key) : null, n = 0; inst && n < 64; n++) {
        below.add(inst.key);
        inst = inst.key === "__root__" ? null : instanceOf(inst.parent);
      }
      below.add(key);
    });
    document.querySelectorAll("#sheetsel option").forEach(function (o) {
      if (!changed.has(o.value) || o.classList.contains("diff-changed")) return;
      o.classList.add("diff-changed");
      o.textContent = "\u25cf " + o.textContent;
    });
    state.svg.querySelectorAll(".vexo-sheet-link").forEach(function (box) {
      var file = box.getAttribute("data-sheet");
      var child = state.design ? childInstance(file, box.getAttribute("data-sheet-name")) : null;
      box.classList.toggle("diff-below", below.has(child ? child.key : file));
    });
  }

  function parsedOld(key) {
    if (!state.diff.parsed.has(key)) {
      var text = oldDrawing(key);
      state.diff.parsed.set(key, text === null ? null : inertDrawing(text).querySelector("svg"));
    }
    return state.diff.parsed.get(key);
  }

  // A nested drawing placing the old sheet's units on the new sheet's: both
  // revisions draw a sheet in the same page coordinates.
  function nestedOld(oldSvg, className) {
    var vb = readViewBox(oldSvg);
    return svgEl("svg", { "class": className, x: vb[0], y: vb[1], width: vb[2], height: vb[3],
                          viewBox: vb.join(" "), overflow: "visible" });
  }

  function oldLayer(oldSvg) {
    var layer = nestedOld(oldSvg, "vexo-diff-old");
    Array.prototype.slice.call(oldSvg.childNodes).forEach(function (n) {
      if (!(n.classList && n.classList.contains("vexo-overlay"))) layer.appendChild(n.cloneNode(true));
    });
    return layer;
  }

  // The removed parts of this sheet, cloned from the old drawing with the
  // styles their groups gave them, drawn faint and red.
  function ghostLayer(oldSvg, here) {
    var refs = here.filter(function (c) { return c.kind === "part_removed" && present(c.ref); })
      .map(function (c) { return String(c.ref); });
    if (!refs.length) return null;
    var layer = nestedOld(oldSvg, "vexo-diff-ghosts");
    var sheet = svgEl("g", { "class": "vexo-sheet diff-ghost" });
    layer.appendChild(sheet);
    oldSvg.querySelectorAll("[data-cref]").forEach(function (node) {
      if (refs.indexOf(node.getAttribute("data-cref")) < 0) return;
      var copy = node.cloneNode(true);
      copy.removeAttribute("data-cref");
      copy.setAttribute("data-ghost", node.getAttribute("data-cref"));
      sheet.appendChild(withInherited(node, oldSvg, copy));
    });
    return layer;
  }

  // `copy` wrapped in groups carrying the attributes of `node`'s ancestors
  // below `top` (fill, stroke, font, transform), so it draws as it did there.
  function withInherited(node, top, copy) {
    var out = copy;
    for (var p = node.parentNode; p && p !== top; p = p.parentNode) {
      var g = svgEl("g", {});
      for (var i = 0; i < p.attributes.length; i++) {
        var name = p.attributes[i].name;
        if (name !== "class" && name !== "id" && name.indexOf("data-") !== 0) g.setAttribute(name, p.attributes[i].value);
      }
      g.appendChild(out);
      out = g;
    }
    return out;
  }

  // An outline per change with a place: on the new side around its new box
  // (a removed part: around its ghost), on the old side around its old box.
  // The outlines lie under the drawing, so a reference or a wire crossing one
  // stays readable; an unseen copy of each on top takes the clicks.
  function markLayers(here) {
    var outlines = svgEl("g", { "class": "vexo-diff-marks" });
    var hits = svgEl("g", { "class": "vexo-diff-hits" });
    // A click on an outline's stroke chooses the change it marks where it
    // is, and the sheet under it does not also take the click.
    hits.addEventListener("click", function (e) {
      var hit = e.target.closest ? e.target.closest(".diff-hit") : null;
      if (!hit || state.dragJustMoved) return;
      e.stopPropagation();
      selectChange(hit.getAttribute("data-change"), { keepView: true });
    });
    here.forEach(function (c) {
      var tone = diffTone(c.kind);
      var cur = c.id === state.diff.current ? " cur" : "";
      [["on-new", boxOf(c.at) || boxOf(c.old_at)], ["on-old", boxOf(c.old_at) || boxOf(c.at)]].forEach(function (side) {
        var b = side[1];
        if (!b) return;
        var outline = function (cls) {
          return svgEl("rect", { "class": cls, "data-change": c.id, x: b[0] - DIFF_PAD, y: b[1] - DIFF_PAD,
            width: b[2] - b[0] + 2 * DIFF_PAD, height: b[3] - b[1] + 2 * DIFF_PAD, rx: 0.8, fill: "none" });
        };
        outlines.appendChild(outline("diff-mark " + tone + " " + side[0] + cur));
        hits.appendChild(outline("diff-hit " + side[0]));
      });
    });
    return { outlines: outlines, hits: hits };
  }

  // ---- flipping between the revisions ----------------------------------------

  function flipDiff() {
    if (!state.diff) return;
    var key = curSheetKey();
    if (!state.diff.flipped && !oldDrawing(key)) return toast("No old drawing of this sheet: it has no change", "info");
    setFlip(!state.diff.flipped);
    toast(state.diff.flipped ? "Old revision" : "New revision", "info");
  }

  // Shows the old (true) or new drawing of the shown sheet, keeping the view;
  // the chosen change's net is lit under its name on that side.
  function setFlip(old) {
    state.diff.flipped = !!old;
    var b = $("diffflip");
    if (b) {
      b.textContent = old ? "Old" : "New";
      b.setAttribute("aria-pressed", old ? "true" : "false");
    }
    document.body.classList.toggle("diff-flipped", !!old);
    decorateDiff();
    var c = state.diff.current ? state.diff.byId.get(state.diff.current) : null;
    if (c && NET_KINDS[c.kind] && changeSheet(c) === curSheetKey()) lightNet(netOnSide(c, old));
    state.onViewChange();
  }

  // ---- the address ------------------------------------------------------------

  // What the address adds on a diff page: the chosen change and the side.
  function diffLinkParams(p) {
    if (!state.diff) return;
    if (state.diff.current !== null) p.set("change", state.diff.current);
    if (state.diff.flipped) p.set("side", "old");
  }

  function restoreDiffLink(p, keepView) {
    if (!state.diff) return;
    var id = p.get("change");
    var old = p.get("side") === "old";
    var c = id ? state.diff.byId.get(id) : null;
    if (c) {
      state.diff.flipped = old && !!oldDrawing(changeSheet(c));
      selectChange(c.id, { keepView: keepView });
      setFlip(state.diff.flipped);
    } else if (old !== state.diff.flipped) {
      setFlip(old && !!oldDrawing(curSheetKey()));
    }
  }
