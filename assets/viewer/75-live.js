  // ---- drive-commands -------------------------------------------------------

  function runCmd(cmd) {
    if (!cmd || typeof cmd !== "object" || !cmd.action) return;
    var arg = present(cmd.arg) ? String(cmd.arg) : "";
    switch (cmd.action) {
      case "fit":
        fit();
        toast("Fit to view", "info");
        break;
      case "sheet":
        if (arg) openSheet(arg);
        break;
      case "highlight":
        if (!arg) break;
        pinWithCard(arg);
        toast("Highlight " + arg, "info");
        break;
      case "clear":
        unpinAll();
        break;
      case "toast":
        toast(arg, present(cmd.type) ? cmd.type : "info");
        break;
    }
  }

  // ---- live mode: server channel --------------------------------------------

  function getJson(url) {
    return fetch(withToken(url)).then(function (r) { return r.json(); });
  }

  // Lines go out one after another: concurrent posts may reach the server
  // in any order, and the console must read as the page wrote it.
  var consoleQueue = Promise.resolve();

  function postConsole(level, msg) {
    var body = JSON.stringify({ level: level, msg: msg });
    consoleQueue = consoleQueue.then(function () {
      try {
        return fetch(withToken("console"), { method: "POST", headers: { "Content-Type": "application/json" },
                                             body: body }).catch(function () {});
      } catch (err) { /* no fetch: nothing to mirror to */ }
    });
  }

  function asText(v) {
    try { return String(v); } catch (err) { return Object.prototype.toString.call(v); }
  }

  function mirrorConsole() {
    ["log", "warn", "error"].forEach(function (level) {
      var own = console[level];
      console[level] = function () {
        postConsole(level, Array.prototype.map.call(arguments, asText).join(" "));
        return own.apply(console, arguments);
      };
    });
    window.addEventListener("error", function (e) {
      postConsole("error", (e.message || "") + " @" + (e.filename || "") + ":" + (e.lineno || 0));
    });
    window.addEventListener("unhandledrejection", function (e) {
      var reason = e.reason;
      postConsole("error", "unhandledrejection: " + asText(reason && reason.message ? reason.message : reason));
    });
  }

  function pollUi() {
    setTimeout(pollUi, POLL_MS);
    getJson("ui/pull").then(function (d) {
      if (!d || typeof d !== "object") return;
      (Array.isArray(d.toasts) ? d.toasts : []).forEach(function (t) { if (t) toast(t.message, t.type); });
      (Array.isArray(d.cmds) ? d.cmds : []).forEach(runCmd);
    }).catch(function () {});
  }

  function showEmpty(text) {
    var box = $("svgbox");
    if (!box) return;
    box.textContent = "";
    box.appendChild(el("div", "empty", text));
  }

  // The frame-ancestors sources of the page's own answer, as
  // [{ self: true }] and [{ scheme: "http:", host: "localhost" }] entries
  // (every port).
  function readFrameSources(policy) {
    var m = /frame-ancestors([^;]*)/.exec(policy || "");
    if (!m) return [];
    return m[1].trim().split(/\s+/).map(function (source) {
      if (source === "'self'") return { self: true };
      var parts = /^(https?:)\/\/([^:\/]+):\*$/.exec(source);
      return parts ? { scheme: parts[1], host: parts[2].toLowerCase() } : null;
    }).filter(Boolean);
  }

  function learnFrameSources() {
    if (!inFrame()) return;
    fetch(withToken(window.location.pathname), { method: "HEAD" }).then(function (r) {
      state.frameSources = readFrameSources(r.headers.get("Content-Security-Policy"));
    }).catch(function () {});
  }

  function startLive() {
    learnFrameSources();
    mirrorConsole();
    pollUi();
    getJson("version").then(function (d) {
      if (d && d.version && $("ai-ver")) $("ai-ver").textContent = "v" + d.version;
    }).catch(function () {});
    // An address naming a sheet (?sheet=, a reload, a deep link) asks for
    // that sheet; a state that names its sheet ("sheet") belongs to a
    // design, whose instance table comes next.
    var asked = new URLSearchParams(window.location.search).get("sheet");
    getJson(asked ? "state?sheet=" + encodeURIComponent(asked) : "state").then(function (d) {
      if (!(d && d.svg)) return showEmpty("No schematic loaded. POST a .kicad_sch to /load.");
      var shown = typeof d.sheet === "string" ? d.sheet : null;
      var design = shown === null ? Promise.resolve(null) : getJson("design").catch(function () { return null; });
      return design.then(function (table) {
        if (setupDesign(table, true) && instanceOf(shown)) {
          state.curSheet = shown === "__root__" ? null : shown;
          writeHistory(shown, "replace");
        }
        mount(d.svg, d.meta || {});
        startLinks();
      });
    }).catch(function () { showEmpty("server unreachable"); });
  }

