  // ---- print ----------------------------------------------------------------
  // Paper gets every sheet the page holds, one a page, each fitted to it; the
  // print style hides everything else. The pages exist only while printing;
  // a browser that prints without saying so first gets the sheet on show.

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

  function preparePrint() {
    document.body.classList.add("printing");
    var box = $("printsheets");
    if (!box) {
      box = el("div");
      box.id = "printsheets";
      document.body.appendChild(box);
    }
    box.textContent = "";
    searchSheets().forEach(function (sheet) {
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
  }

  function wirePrint() {
    window.addEventListener("beforeprint", preparePrint);
    window.addEventListener("afterprint", afterPrint);
  }
