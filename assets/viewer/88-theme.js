  // ---- light and dark -------------------------------------------------------
  // Light keeps the drawing's own paper colours. Dark turns each colour of
  // the drawing to its counterpart of inverted lightness (same hue and
  // chroma), so colours that differ stay apart and dark ink stays
  // readable on dark paper; highlights keep their own colours.

  var THEME_KEY = "vexo-theme";

  function storedTheme() {
    try { return window.localStorage.getItem(THEME_KEY); } catch (err) { return null; }
  }

  function systemTheme() {
    return window.matchMedia && window.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  }

  function applyTheme(theme) {
    state.theme = theme === "dark" ? "dark" : "light";
    document.documentElement.setAttribute("data-theme", state.theme);
    if (state.svg) themeDrawing(state.svg);
    if ($("themebtn")) $("themebtn").textContent = state.theme === "dark" ? "Light" : "Dark";
  }

  function toggleTheme() {
    var next = state.theme === "dark" ? "light" : "dark";
    try { window.localStorage.setItem(THEME_KEY, next); } catch (err) { /* private mode: this page only */ }
    applyTheme(next);
  }

  // #rrggbb of any CSS colour text, or null for none/transparent/unknown.
  function parseColour(text) {
    var t = String(text).trim().toLowerCase();
    var m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/.exec(t);
    if (m) return m[1].length === 3 ? "#" + m[1].replace(/./g, "$&$&") : t;
    if (!/^[a-z]+$/.test(t) || t === "none" || t === "transparent" || t === "currentcolor") return null;
    if (!state.colourProbe) state.colourProbe = document.createElement("canvas").getContext("2d");
    var ctx = state.colourProbe;
    if (!ctx) return null;
    ctx.fillStyle = "#010203";
    ctx.fillStyle = t;
    return ctx.fillStyle === "#010203" ? null : ctx.fillStyle;
  }

  // The dark counterpart of a colour: lightness L becomes about 1 − L,
  // squeezed into 0.1 … 0.92 so paper is not black and ink not white; hue
  // and chroma stay.
  function darkColour(hex) {
    var r = parseInt(hex.slice(1, 3), 16) / 255, g = parseInt(hex.slice(3, 5), 16) / 255, b = parseInt(hex.slice(5, 7), 16) / 255;
    var max = Math.max(r, g, b), min = Math.min(r, g, b), l = (max + min) / 2, h = 0, s = 0;
    if (max !== min) {
      var d = max - min;
      s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
      h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
      h /= 6;
    }
    var nl = 0.1 + (1 - l) * 0.82;
    // Same chroma, not same saturation: near-white paper must not turn into
    // a strongly tinted dark.
    var chroma = s * (1 - Math.abs(2 * l - 1));
    var ns = Math.min(1, chroma / Math.max(1e-6, 1 - Math.abs(2 * nl - 1)));
    return "hsl(" + Math.round(h * 360) + "," + Math.round(ns * 100) + "%," + Math.round(nl * 100) + "%)";
  }

  // Writes, once per mounted drawing, the dark colour of every stroke and
  // fill colour it uses; the rules apply only while the page is dark.
  function themeDrawing(svg) {
    var box = $("svgbox");
    if (box) box.style.background = state.paper ? (state.theme === "dark" ? darkPaper() : state.paper) : "";
    if (state.theme !== "dark" || state.darkInkFor === svg) return;
    state.darkInkFor = svg;
    var colours = new Map();
    ["stroke", "fill"].forEach(function (attr) {
      var nodes = svg.querySelectorAll("[" + attr + "]");
      for (var i = 0; i < nodes.length; i++) {
        var value = nodes[i].getAttribute(attr);
        var key = attr + "\u0000" + value;
        if (!colours.has(key)) colours.set(key, parseColour(value));
      }
    });
    var rules = [];
    colours.forEach(function (hex, key) {
      if (!hex) return;
      var parts = key.split("\u0000");
      rules.push("html[data-theme=\"dark\"] #svgbox [" + parts[0] + "=\"" + cssString(parts[1]) + "\"] { " +
                 parts[0] + ": " + darkColour(hex) + "; }");
    });
    var style = $("vexo-dark-ink");
    if (!style) {
      style = el("style");
      style.id = "vexo-dark-ink";
      document.head.appendChild(style);
    }
    style.textContent = rules.join("\n");
  }

  function darkPaper() {
    var hex = parseColour(state.paper);
    return hex ? darkColour(hex) : state.paper;
  }

  function cssString(text) {
    return String(text).replace(/["\\\n\r]/g, function (c) { return "\\" + c.charCodeAt(0).toString(16) + " "; });
  }

  function wireTheme() {
    applyTheme(storedTheme() || systemTheme());
    if ($("themebtn")) $("themebtn").addEventListener("click", toggleTheme);
    if (window.matchMedia) {
      var query = window.matchMedia("(prefers-color-scheme: dark)");
      var follow = function () { if (!storedTheme()) applyTheme(systemTheme()); };
      if (query.addEventListener) query.addEventListener("change", follow);
    }
  }
