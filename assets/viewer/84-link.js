  // ---- deep links -----------------------------------------------------------
  // The address fragment carries the view, so links work from file:// pages
  // too: #sheet=KEY&ref=REF&net=NAME&zoom=Z&at=X,Y&placed=R1,R2 (each part
  // optional; zoom counts from the fitted view, at is the centre in sheet
  // units; a diff page adds change=ID and side=old). The
  // address follows the user with replaceState, at most a few times a
  // second, so the history gains no entries.

  var LINK_WRITE_MS = 250;

  function linkFragment() {
    var p = new URLSearchParams();
    if (state.sheets && state.curSheet !== null) p.set("sheet", state.curSheet);
    if (state.pinned !== null) p.set("ref", state.pinned);
    if (state.litNet !== null) p.set("net", state.litNet);
    placedLinkPart(p);
    diffLinkParams(p);
    if (state.svg && state.vb[2] > 0) {
      p.set("zoom", String(+(state.home[2] / state.vb[2]).toFixed(4)));
      p.set("at", (state.vb[0] + state.vb[2] / 2).toFixed(3) + "," + (state.vb[1] + state.vb[3] / 2).toFixed(3));
    }
    return p.toString();
  }

  function writeLink() {
    state.linkTimer = 0;
    if (state.restoring || !state.svg) return;
    var fragment = linkFragment();
    if (window.location.hash.slice(1) === fragment) return;
    try { history.replaceState(history.state, "", "#" + fragment); } catch (err) { /* sandboxed frame */ }
  }

  function scheduleLink() {
    if (state.restoring || state.linkTimer) return;
    state.linkTimer = setTimeout(writeLink, LINK_WRITE_MS);
  }

  // Sets the view an address describes; parts it leaves out are cleared.
  function restoreLink() {
    var text = window.location.hash.replace(/^#/, "");
    if (!text) return;
    var p = new URLSearchParams(text);
    state.restoring = true;
    try {
      // A design's sheet may be named as the viewer names it anywhere (a
      // file name of older pages, a sheet path, a page number).
      var sheet = state.design ? resolveInstance(p.get("sheet")) || "__root__" : p.get("sheet") || "__root__";
      if (state.sheets && sheet !== curSheetKey() && hasBundled(sheet)) mountSheet(sheet);
      lightNet(p.get("net"));
      restorePlaced(p.get("placed"));
      var ref = p.get("ref");
      if (ref) {
        hideCard(true);
        state.pinned = ref;
        compHl(ref);
        showCard(ref, null);
      } else if (state.pinned !== null) {
        unpinAll();
      }
      restoreZoom(parseFloat(p.get("zoom")), (p.get("at") || "").split(",").map(parseFloat));
      restoreDiffLink(p, p.has("zoom"));
    } finally {
      state.restoring = false;
    }
  }

  function restoreZoom(zoom, at) {
    if (!state.svg || !(zoom > 0) || at.length !== 2 || !at.every(isFinite)) return;
    var w = clampWidth(state.home[2] / zoom), h = w * state.home[3] / state.home[2];
    state.vb = [at[0] - w / 2, at[1] - h / 2, w, h];
    writeViewBox();
  }

  function copyText(text) {
    if (navigator.clipboard && typeof navigator.clipboard.writeText === "function") {
      return navigator.clipboard.writeText(text).then(function () { return true; }, function () { return copyByCommand(text); });
    }
    return Promise.resolve(copyByCommand(text));
  }

  // Clipboard without the asynchronous interface (older or locked-down pages).
  function copyByCommand(text) {
    var area = el("textarea");
    area.value = text;
    area.style.position = "fixed";
    area.style.opacity = "0";
    document.body.appendChild(area);
    area.select();
    var ok = false;
    try { ok = document.execCommand("copy"); } catch (err) { ok = false; }
    area.remove();
    return ok;
  }

  function copyLink() {
    clearTimeout(state.linkTimer);
    writeLink();
    var url = window.location.href;
    copyText(url).then(function (ok) {
      toast(ok ? "Link to this view copied" : "Copy failed: " + url, ok ? "success" : "error");
    });
  }

  function wireLinks() {
    window.addEventListener("hashchange", restoreLink);
    if ($("linkbtn")) $("linkbtn").addEventListener("click", copyLink);
  }
