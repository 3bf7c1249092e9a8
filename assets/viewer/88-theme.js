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
    labelTheme();
  }

  // The controls name the theme on show; pressing one switches.
  function labelTheme() {
    var dark = state.theme === "dark", name = dark ? "Dark" : "Light";
    ["themebtn", "dr-theme"].forEach(function (id) {
      var b = $(id);
      if (!b) return;
      b.textContent = name;
      b.setAttribute("aria-label", "Theme: " + name.toLowerCase() + " (press for " + (dark ? "light" : "dark") + ")");
      b.setAttribute("data-tip", "Theme: " + name.toLowerCase() + ". Press for " + (dark ? "light" : "dark") + " (T)");
    });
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

  // Hue, saturation and lightness (0 … 1) of a #rrggbb colour.
  function hslOf(hex) {
    var r = parseInt(hex.slice(1, 3), 16) / 255, g = parseInt(hex.slice(3, 5), 16) / 255, b = parseInt(hex.slice(5, 7), 16) / 255;
    var max = Math.max(r, g, b), min = Math.min(r, g, b), l = (max + min) / 2, h = 0, s = 0;
    if (max !== min) {
      var d = max - min;
      s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
      h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
      h /= 6;
    }
    return { h: h, s: s, l: l };
  }

  function rgbOf(c) {
    var q = c.l < 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s, p = 2 * c.l - q;
    var channel = function (t) {
      t = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
      return t < 1 / 6 ? p + (q - p) * 6 * t : t < 1 / 2 ? q : t < 2 / 3 ? p + (q - p) * (2 / 3 - t) * 6 : p;
    };
    return [channel(c.h + 1 / 3), channel(c.h), channel(c.h - 1 / 3)];
  }

  function hexOf(c) {
    return "#" + rgbOf(c).map(function (v) { return ("0" + Math.round(Math.max(0, Math.min(1, v)) * 255).toString(16)).slice(-2); }).join("");
  }

  // Relative luminance of a colour as shown (its hex), as contrast ratios count it.
  function luminanceOf(c) {
    var rgb = hexOf(c).slice(1).match(/../g).map(function (x) {
      var v = parseInt(x, 16) / 255;
      return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
    });
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
  }

  // The dark counterpart of a colour: lightness L becomes about 1 − L,
  // squeezed into 0.1 … 0.92 so paper is not black and ink not white; hue
  // and chroma stay (same chroma, not same saturation: near-white paper
  // must not turn into a strongly tinted dark).
  function darkHsl(hex) {
    var c = hslOf(hex);
    var nl = 0.1 + (1 - c.l) * 0.82;
    var chroma = c.s * (1 - Math.abs(2 * c.l - 1));
    return { h: c.h, s: Math.min(1, chroma / Math.max(1e-6, 1 - Math.abs(2 * nl - 1))), l: nl, was: c.l };
  }

  // Paper and the light fills of bodies and boxes become dark grounds, with
  // little of their hue left so a yellow body does not turn olive.
  var GROUND_LIGHTNESS = 0.7;    // light-theme lightness from which a fill is a ground
  var INK_CONTRAST = 4.6;        // a little over 4.5:1 so rounding never drops below

  function darkGround(hex) {
    var c = darkHsl(hex);
    return { h: c.h, s: c.s * 0.3, l: Math.min(c.l, 0.2), was: c.was };
  }

  // Ink (strokes, text, dark fills) is lifted until it reads at INK_CONTRAST
  // on the lightest ground; inks lifted keep their order of lightness.
  function darkInk(hex, groundLum) {
    var c = darkHsl(hex);
    var need = function (x) { return (luminanceOf(x) + 0.05) / (groundLum + 0.05) < INK_CONTRAST; };
    if (!need(c)) return c;
    while (c.l < 0.97 && need(c)) c.l = Math.min(0.97, c.l + 0.01);
    c.l = Math.min(0.98, c.l + (1 - c.was) * 0.03);
    return c;
  }

  // What a coloured attribute is: "stroke", text "ink", or a shape's fill.
  function colourRole(node, attr) {
    if (attr === "stroke") return "stroke";
    return /^(text|tspan)$/i.test(node.tagName) ? "ink" : "fill";
  }

  // Selector of the elements a role's rule applies to.
  function roleSelector(role, attr, value) {
    var match = "[" + attr + "=\"" + cssString(value) + "\"]";
    var base = "html[data-theme=\"dark\"] #svgbox ";
    if (role === "stroke") return base + match;
    if (role === "ink") return base + "text" + match + ", " + base + "tspan" + match;
    return base + match + ":not(text):not(tspan)";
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
        var role = colourRole(nodes[i], attr);
        var key = role + "\u0000" + attr + "\u0000" + value;
        if (!colours.has(key)) colours.set(key, parseColour(value));
      }
    });
    var grounds = [state.paper && parseColour(state.paper) ? darkGround(parseColour(state.paper)) : darkGround("#ffffff")];
    var isGround = function (role, hex) { return role === "fill" && hslOf(hex).l >= GROUND_LIGHTNESS; };
    colours.forEach(function (hex, key) {
      if (hex && isGround(key.split("\u0000")[0], hex)) grounds.push(darkGround(hex));
    });
    var groundLum = Math.max.apply(null, grounds.map(luminanceOf));
    var rules = [];
    colours.forEach(function (hex, key) {
      if (!hex) return;
      var parts = key.split("\u0000");
      var shown = isGround(parts[0], hex) ? darkGround(hex) : darkInk(hex, groundLum);
      rules.push(roleSelector(parts[0], parts[1], parts[2]) + " { " + parts[1] + ": " + hexOf(shown) + "; }");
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
    return hex ? hexOf(darkGround(hex)) : state.paper;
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
