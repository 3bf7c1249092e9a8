// The sheet viewer: pan and zoom a composed schematic SVG, highlight and
// describe the part under the pointer, pin parts, open child sheets, and talk
// to the live server (when served by one) and to a parent frame.
//
// Embed mode: the page carries window.__SCH__ (and window.__SHEETS__) and
// never asks a server for anything but part enrichment. Live mode: the sheet,
// toasts and drive-commands come from the server that served the page; every
// request uses a relative URL so the page works under any path prefix.
//
// Everything a sheet or an enrichment answer says reaches the page as text
// (textContent), never as markup; only the composed SVG itself is parsed.
//
// The script is built from the files of assets/viewer/ joined in name order
// into one function scope: this file opens it and the last one closes it.
(function () {
  "use strict";
