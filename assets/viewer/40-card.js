  // ---- card -----------------------------------------------------------------

  function cardRow(key, value) {
    var row = el("div", "ci-row");
    row.appendChild(el("span", "ci-k", key));
    row.appendChild(el("span", "ci-v", value));
    return row;
  }

  function fillBriefCard(card, c, wantsStock) {
    var head = el("div", "ci-h");
    head.appendChild(el("span", "ci-ref", c.reference));
    card.appendChild(head);
    var mpn = el("div", "ci-mfr", c.value);
    mpn.id = "ci-mpn";
    card.appendChild(mpn);
    var area = el("div", "ci-enrich");
    area.id = "ci-enrich";
    if (wantsStock) area.appendChild(el("span", "muted", "stock…"));
    card.appendChild(area);
  }

  function fillFullCard(card, c, wantsStock) {
    var head = el("div", "ci-h");
    head.appendChild(el("span", "ci-ref", c.reference));
    head.appendChild(el("span", "ci-val", c.value));
    card.appendChild(head);
    if (c.description) card.appendChild(el("div", "ci-desc", c.description));
    if (c.footprint) {
      var fp = String(c.footprint);
      card.appendChild(cardRow("footprint", fp.slice(fp.lastIndexOf(":") + 1)));
    }
    if (c.lcsc) card.appendChild(cardRow("lcsc", c.lcsc));
    if (wantsStock) {
      var area = el("div", "ci-enrich");
      area.id = "ci-enrich";
      area.appendChild(el("span", "muted", "loading stock · price…"));
      card.appendChild(area);
    }
    if (c.datasheet && c.datasheet !== "~") card.appendChild(link("ci-ds", "datasheet ↗", c.datasheet));
  }

  // The pins drawn inside the part, by number (the first drawing of a pin
  // number wins), read from the drawing's pin marks.
  function pinsOf(ref) {
    var seen = new Map();
    strokesOf(ref).forEach(function (node) {
      var marks = node.matches("[data-pin]") ? [node] : [];
      marks = marks.concat(Array.prototype.slice.call(node.querySelectorAll("[data-pin]")));
      marks.forEach(function (m) {
        var number = m.getAttribute("data-pin");
        if (seen.has(number)) return;
        seen.set(number, { number: number, name: m.getAttribute("data-pin-name") || "", net: m.getAttribute("data-net") || "" });
      });
    });
    return Array.from(seen.values()).sort(function (a, b) {
      return a.number.localeCompare(b.number, undefined, { numeric: true });
    });
  }

  // A pinned card lists the part's pins; a pin's net is a button lighting it.
  function appendPins(card, ref) {
    var pins = pinsOf(ref);
    if (!pins.length) return;
    var box = el("div", "ci-pins");
    pins.forEach(function (p) {
      var row = el("div", "ci-pin");
      row.setAttribute("data-pin", p.number);
      row.appendChild(el("span", "pn", p.number));
      row.appendChild(el("span", "pname", p.name));
      if (p.net) {
        var net = el("button", "ci-net", p.net);
        net.type = "button";
        net.title = "Light this net";
        net.addEventListener("click", function () { lightNet(p.net); });
        row.appendChild(net);
      } else {
        row.appendChild(el("span", "muted", "—"));
      }
      box.appendChild(row);
    });
    card.appendChild(box);
  }

  function placeCard(e, ref) {
    var card = $("card");
    if (!card) return;
    if (present(ref) && placeBesidePart(card, ref)) return;
    if (!e) {
      moveCard(card, 12, 12);
      return;
    }
    var cw = card.offsetWidth, ch = card.offsetHeight;
    var x = e.clientX + 14, y = e.clientY + 14;
    if (x + cw > window.innerWidth) x = e.clientX - cw - 14;
    if (y + ch > window.innerHeight) y = e.clientY - ch - 14;
    moveCard(card, Math.max(4, x), Math.max(4, y));
  }

  function moveCard(card, left, top) {
    state.cardPos = { left: left, top: top };
    card.style.left = left + "px";
    card.style.top = top + "px";
  }

  // The full card may be larger than the brief one it replaces.
  function pullCardInside(card) {
    var pos = state.cardPos || { left: 0, top: 0 };
    var left = Math.max(4, Math.min(pos.left, window.innerWidth - card.offsetWidth - 4));
    var top = Math.max(4, Math.min(pos.top, window.innerHeight - card.offsetHeight - 4));
    moveCard(card, left, top);
  }

  function showCard(ref, e) {
    var c = findComponent(ref);
    var card = $("card");
    if (!c || !card) return;
    var pinnedHere = state.pinned === ref;
    var brief = !pinnedHere && window.innerWidth <= NARROW_MAX;
    // A page opened from a file has nobody to ask: no stock or price line.
    var wantsStock = !!(c.lcsc || c.value) && canAskServer();
    card.textContent = "";
    if (brief) fillBriefCard(card, c, wantsStock);
    else fillFullCard(card, c, wantsStock);
    if (pinnedHere) appendPins(card, ref);
    card.classList.toggle("brief", brief);
    card.classList.toggle("pinned", pinnedHere);
    card.style.display = "block";
    if (pinnedHere && !partOnScreen(ref)) pullCardInside(card);
    else placeCard(e || state.mouse, ref);
    state.briefMode = brief;
    if (wantsStock) enrich(c.value, c.lcsc);
    else state.enrichKey = null;
  }

  function hideCard(force) {
    if (state.pinned !== null && !force) return;
    var card = $("card");
    if (!card) return;
    card.style.display = "none";
    card.classList.remove("pinned", "brief");
    state.enrichKey = null;
  }

  // ---- enrichment -----------------------------------------------------------

  // A page opened from a file has no server behind it to ask; trying would
  // only put a refused request on the console.
  function canAskServer() {
    return typeof fetch === "function" && window.location.protocol !== "file:";
  }

  function enrich(value, lcsc) {
    var mpn = present(value) ? String(value) : "";
    var code = present(lcsc) ? String(lcsc) : "";
    var key = mpn + "|" + code;
    state.enrichKey = key;
    if (state.enrichCache.has(key)) return renderEnrich(key, state.enrichCache.get(key));
    if (!canAskServer()) return renderEnrich(key, null);
    var url = "enrich?mpn=" + encodeURIComponent(mpn) + (code ? "&lcsc=" + encodeURIComponent(code) : "");
    askEnrich(key, url, 1);
  }

  function askEnrich(key, url, attempt) {
    fetch(withToken(url)).then(function (r) { return r.json(); }).then(function (answer) {
      if (answer && answer.pending === true && attempt < ENRICH_TRIES) {
        setTimeout(function () { askEnrich(key, url, attempt + 1); }, ENRICH_RETRY_MS);
        return;
      }
      state.enrichCache.set(key, answer);
      renderEnrich(key, answer);
      if (state.bomOpen) drawBom();
    }).catch(function () { renderEnrich(key, null); });
  }

  function stockPill(stock) {
    return stock > 0 ? el("span", "pill ok", stock + " in stock") : el("span", "pill no", "no stock");
  }

  function renderEnrich(key, answer) {
    var area = $("ci-enrich");
    if (state.enrichKey !== key || !area) return;
    var ok = answer !== null && typeof answer === "object";
    area.textContent = "";
    if (state.briefMode) {
      var mpnLine = $("ci-mpn");
      if (ok && present(answer.mpn) && mpnLine) mpnLine.textContent = String(answer.mpn);
      if (!ok || answer.error || !present(answer.stock)) area.appendChild(el("span", "muted", "no stock data"));
      else area.appendChild(stockPill(answer.stock));
      return;
    }
    if (!ok || answer.error) {
      area.appendChild(el("span", "muted", "no stock/price found"));
      return;
    }
    if (present(answer.mpn)) area.appendChild(el("div", "ci-mfr", answer.mpn));
    if (present(answer.mfr)) area.appendChild(el("div", "ci-mfr muted", answer.mfr));
    var pills = el("div", "pills");
    if (present(answer.stock)) pills.appendChild(stockPill(answer.stock));
    if (present(answer.price)) pills.appendChild(el("span", "pill", answer.price));
    if (present(answer.tier)) pills.appendChild(el("span", "pill tier", answer.tier));
    if (present(answer.popularity)) pills.appendChild(el("span", "pill pop", "★ " + answer.popularity));
    area.appendChild(pills);
    if (present(answer.jlc_url) || present(answer.wiki_url)) {
      var links = el("div", "ci-links");
      if (present(answer.jlc_url)) links.appendChild(link("ci-lnk", "JLCPCB ↗", answer.jlc_url));
      if (present(answer.wiki_url)) links.appendChild(link("ci-lnk", "wiki page ↗", answer.wiki_url));
      area.appendChild(links);
    }
  }

