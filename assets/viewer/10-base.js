
  var NARROW_MAX = 620;          // window width at or below which the page goes bare
  var ZOOM_OUT_MAX = 8;          // widest view, in home-view widths
  var ZOOM_IN_MAX = 200;         // narrowest view is the home width / this
  var ENRICH_TRIES = 26;         // requests in all while the server says pending
  var ENRICH_RETRY_MS = 1500;
  var TOAST_MAX = 1;             // one toast at a time: the newest wins
  var TOAST_MS = 4000;
  var POLL_MS = 1000;
  var TIP_DELAY_MS = 600;
  var SVG_NS = "http://www.w3.org/2000/svg";
  var KEY_ZOOM = 1.25;           // one + or - press
  var KEY_PAN = 0.1;             // one arrow press, as a share of the view
  var PANEL_GAP = 12;            // room kept between the drawing and the side panel

  var state = {
    meta: { components: [] },
    svg: null,
    vb: [0, 0, 100, 100],
    // vb0 is the sheet's own box; home is the fitted view (the sheet beside
    // the side panel), the unit of every zoom limit.
    vb0: [0, 0, 100, 100],
    home: [0, 0, 100, 100],
    pinned: null,
    hlRef: null,
    mouse: null,
    enrichCache: new Map(),
    enrichKey: null,
    briefMode: false,
    sheets: null,
    curSheet: null,
    // The design's instances when the page holds a hierarchy (62-design.js).
    design: null,
    embed: false,
    // Strokes and list rows per reference, built once per mounted sheet so a
    // highlight never searches the drawing.
    strokeIndex: null,
    rowIndex: new Map(),
    hlEls: [],
    hlRows: [],
    framePending: false,
    drag: null,
    cardPos: null,
    tipTimer: 0,
    // The lit net: its design-wide name, survives mounting another sheet.
    litNet: null,
    netIndex: null,
    netGrid: null,
    gridJob: null,
    litEls: [],
    // The BOM line whose parts are highlighted; hover leaves them alone.
    bomSel: null,
    bomOpen: false,
    // The origins the server lets frame the page (its frame-ancestors), or
    // null until known; a parent outside them is never sent a message.
    frameSources: null,
    // Called after anything the address records has changed (view, part, net, sheet).
    onViewChange: function () {}
  };

  function $(id) { return document.getElementById(id); }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function svgEl(tag, attrs) {
    var node = document.createElementNS(SVG_NS, tag);
    Object.keys(attrs).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    return node;
  }

  function present(v) { return v !== undefined && v !== null; }

  // A page opened from another machine carries the server's token in its
  // address; every request it makes carries it on.
  function withToken(url) {
    var m = /[?&]token=([^&#]*)/.exec(window.location.search);
    if (!m) return url;
    return url + (url.indexOf("?") < 0 ? "?" : "&") + "token=" + m[1];
  }

  function components() {
    return Array.isArray(state.meta.components) ? state.meta.components : [];
  }

  function findComponent(ref) {
    var list = components();
    for (var i = 0; i < list.length; i++) if (list[i] && list[i].reference === ref) return list[i];
    return null;
  }

  // Links from a sheet or a lookup may only lead to documents, never run
  // script in the page: schemes other than these are shown without a link.
  function safeHref(url) {
    var text = String(url).trim();
    var scheme = /^([a-zA-Z][a-zA-Z0-9+.-]*):/.exec(text);
    if (!scheme) return text;
    return /^(https?|ftp|file|mailto)$/i.test(scheme[1]) ? text : null;
  }

  function link(className, text, url) {
    var a = el("a", className, text);
    var href = safeHref(url);
    if (href !== null) a.href = href;
    a.target = "_blank";
    a.rel = "noopener noreferrer";
    return a;
  }

