  // ---- print ----------------------------------------------------------------
  // Paper gets every sheet the page holds, one a page, each fitted to it; the
  // print style hides everything else. The pages exist only while printing;
  // a browser that prints without saying so first gets the sheet on show.
  // Live, the server holds a design's drawings: Ctrl+P (or printDesign)
  // fetches those the page lacks first, so every instance gets its page;
  // they are dropped again once printed.

  function printDrawing(sheet) {
    var svg;
    if (sheet.svg === null) {
      svg = state.svg ? state.svg.cloneNode(true) : null;
      if (svg) {
        svg.setAttribute("viewBox", state.vb0.join(" "));
        svg.querySelectorAll(".symhl, .nethl").forEach(function (n) { n.classList.remove("symhl", "nethl"); });
      }
    } else {
      svg = inertDrawing(sheet.svg).querySelector("svg");
    }
    if (!svg) return null;
    svg.removeAttribute("width");
    svg.removeAttribute("height");
    svg.removeAttribute("style");
    svg.setAttribute("preserveAspectRatio", "xMidYMid meet");
    return svg;
  }

  function printTexts() {
    if (!state.printSvgs) state.printSvgs = new Map();
    return state.printSvgs;
  }

  // The drawings of a live design's instances other than the one on show,
  // fetched one after another (the server draws them in turn) without
  // changing the sheet on show. Resolves with how many were fetched.
  function fetchPrintSheets() {
    if (!state.design || !state.design.live) return Promise.resolve(0);
    var texts = printTexts(), here = curSheetKey();
    var keys = state.design.list.filter(function (inst) {
      return !inst.problem && inst.key !== here && !texts.has(inst.key);
    }).map(function (inst) { return inst.key; });
    if (!keys.length) return Promise.resolve(0);
    toast("Preparing " + keys.length + (keys.length === 1 ? " sheet" : " sheets") + " for print", "info");
    var fetched = 0;
    return keys.reduce(function (chain, key) {
      return chain.then(function () {
        return getJson("design?sheet=" + encodeURIComponent(key)).then(function (d) {
          if (d && typeof d.svg === "string") { texts.set(key, d.svg); fetched++; }
        }).catch(function () { /* that page stays out of the print */ });
      });
    }, Promise.resolve()).then(function () { return fetched; });
  }

  function printDesign() {
    return fetchPrintSheets().then(function () { window.print(); });
  }

  function preparePrint() {
    document.body.classList.add("printing");
    var box = $("printsheets");
    if (!box) {
      box = el("div");
      box.id = "printsheets";
      document.body.appendChild(box);
    }
    box.textContent = "";
    var texts = printTexts();
    searchSheets().forEach(function (sheet) {
      if (texts.has(sheet.key)) sheet = { key: sheet.key, svg: texts.get(sheet.key) };
      var svg = printDrawing(sheet);
      if (!svg) return;
      var page = el("div", "printpage");
      page.setAttribute("data-sheet", sheet.key);
      page.appendChild(svg);
      box.appendChild(page);
    });
  }

  function afterPrint() {
    document.body.classList.remove("printing");
    if ($("printsheets")) $("printsheets").textContent = "";
    printTexts().clear();
  }

  function wirePrint() {
    window.addEventListener("beforeprint", preparePrint);
    window.addEventListener("afterprint", afterPrint);
  }
