  // ---- tooltips -------------------------------------------------------------

  function tipTarget(node) {
    return node && node.closest ? node.closest("[data-tip]") : null;
  }

  function scheduleTip(target, e) {
    clearTimeout(state.tipTimer);
    var px = e.clientX, py = e.clientY;
    state.tipTimer = setTimeout(function () { showTip(target.getAttribute("data-tip"), px, py); }, TIP_DELAY_MS);
  }

  function showTip(text, px, py) {
    var tt = $("tt");
    if (!tt) {
      tt = el("div");
      tt.id = "tt";
      document.body.appendChild(tt);
    }
    tt.textContent = text;
    tt.style.left = "-9999px";
    tt.style.top = "0px";
    tt.classList.add("show");
    var M = 8, w = tt.offsetWidth, h = tt.offsetHeight;
    var x = px + 14, y = py + 16;
    if (x + w > window.innerWidth - M) x = px - w - 14;
    if (y + h > window.innerHeight - M) y = py - h - 14;
    x = Math.max(M, Math.min(x, window.innerWidth - w - M));
    y = Math.max(M, Math.min(y, window.innerHeight - h - M));
    tt.style.left = x + "px";
    tt.style.top = y + "px";
  }

  function hideTip() {
    clearTimeout(state.tipTimer);
    if ($("tt")) $("tt").classList.remove("show");
  }

  function wireTips() {
    document.addEventListener("mouseover", function (e) {
      var target = tipTarget(e.target);
      if (target) scheduleTip(target, e);
    });
    document.addEventListener("mouseout", function (e) { if (tipTarget(e.target)) hideTip(); });
    document.addEventListener("mousedown", hideTip, true);
  }

  // ---- toasts ---------------------------------------------------------------

  var TOAST_ICONS = {
    success: [["path", { d: "M20 6 9 17l-5-5", "stroke-linejoin": "round" }]],
    error: [["path", { d: "M18 6 6 18M6 6l12 12" }]],
    info: [["circle", { cx: "12", cy: "12", r: "9" }], ["path", { d: "M12 8h.01M11 12h1v4h1" }]]
  };

  function toastIcon(type) {
    var icon = svgEl("svg", { "class": "ti", viewBox: "0 0 24 24", fill: "none", stroke: "currentColor",
                              "stroke-width": "2.2", "stroke-linecap": "round" });
    (TOAST_ICONS[type] || TOAST_ICONS.info).forEach(function (part) { icon.appendChild(svgEl(part[0], part[1])); });
    return icon;
  }

  function dismissToast(node) {
    if (node.classList.contains("out")) return;
    node.classList.add("out");
    setTimeout(function () { node.remove(); }, 200);
  }

  function toast(message, type) {
    type = present(type) && type !== "" ? String(type) : "info";
    var stack = $("toasts");
    if (!present(message) || message === "" || !stack) return;
    var node = el("div", "toast");
    node.classList.add(type.replace(/\s+/g, "-"));
    node.appendChild(toastIcon(type));
    node.appendChild(el("span", "tmsg", message));
    node.addEventListener("click", function () { dismissToast(node); });
    while (stack.children.length >= TOAST_MAX) stack.firstElementChild.remove();
    stack.appendChild(node);
    if (type !== "error") setTimeout(function () { dismissToast(node); }, TOAST_MS);
  }

