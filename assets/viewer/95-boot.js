  // ---- start ----------------------------------------------------------------

  function fitWithToast() {
    fit();
    toast("Fit to view", "info");
  }

  // After the first sheet is up: take the view the address names, then keep
  // the address following the view.
  function startLinks() {
    restoreLink();
    state.onViewChange = scheduleLink;
  }

  function boot() {
    ["fitbtn", "hdr-fit"].forEach(function (id) { if ($(id)) $(id).addEventListener("click", fitWithToast); });
    wireTheme();
    wireTips();
    wireSearch();
    wireKeys();
    wireBom();
    wireList();
    wireDrawer();
    wirePrint();
    wireLinks();
    wireNetNav();
    window.addEventListener("mousemove", onWindowMouseMove);
    window.addEventListener("mouseup", onWindowMouseUp);
    window.addEventListener("resize", onResize);
    window.addEventListener("message", onMessage);
    state.sheets = window.__SHEETS__ && typeof window.__SHEETS__ === "object" ? window.__SHEETS__ : null;
    if (window.__SCH__) setupDesign(window.__DESIGN__, false);
    if (window.__SCH__) setupDiff(window.__DIFF__);
    if (window.__SCH__) {
      window.__EMBED__ = true;
      state.embed = true;
      state.curSheet = null;
      mount(window.__SCH__.svg, window.__SCH__.meta);
      startLinks();
      return;
    }
    startLive();
  }

  window.VexoSch = { mount: mount, fit: fit, compHl: compHl, toast: toast, runCmd: runCmd,
                     lightNet: lightNet, openNet: openNet, search: runSearch, copyLink: copyLink,
                     preparePrint: preparePrint, fetchPrintSheets: fetchPrintSheets,
                     printDesign: printDesign };

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", boot);
  else boot();
