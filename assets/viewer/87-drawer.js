  // ---- phone drawer ---------------------------------------------------------
  // Below PHONE_MAX px of width the side panel and the floating boxes give
  // way to one drawer holding every tool: search, the sheet tree, the BOM,
  // the component list, link, theme and help. The drawer borrows the page's
  // own search box, BOM and list while it shows them and puts them back
  // when it closes, so each tool keeps one implementation.

  var PHONE_MAX = 700;           // window width below which the drawer holds the tools
  var DRAWER_TABS = [["find", "Find"], ["sheets", "Sheets"], ["bom", "BOM"], ["parts", "Parts"]];

  function isPhone() { return window.innerWidth < PHONE_MAX; }

  function buildDrawer() {
    var open = el("button", null, "\u2630 Tools");
    open.id = "drawerbtn";
    open.type = "button";
    open.setAttribute("aria-controls", "drawer");
    open.setAttribute("aria-expanded", "false");
    open.addEventListener("click", function () { toggleDrawer(); });
    var drawer = el("div", "panel");
    drawer.id = "drawer";
    drawer.hidden = true;
    drawer.setAttribute("role", "dialog");
    drawer.setAttribute("aria-label", "Tools");
    var head = el("div", "dr-head");
    var tabs = el("div", "dr-tabs");
    tabs.setAttribute("role", "tablist");
    DRAWER_TABS.forEach(function (t) {
      var tab = el("button", "dr-tab", t[1]);
      tab.type = "button";
      tab.setAttribute("role", "tab");
      tab.setAttribute("data-tab", t[0]);
      tab.addEventListener("click", function () { showDrawerTab(t[0]); });
      tabs.appendChild(tab);
    });
    var close = el("button", "dr-close", "\u00d7");
    close.type = "button";
    close.setAttribute("aria-label", "Close the tools");
    close.addEventListener("click", function () { closeDrawer(); });
    head.appendChild(tabs);
    head.appendChild(close);
    var pane = el("div", "dr-pane");
    pane.id = "drawerpane";
    var actions = el("div", "dr-actions");
    [["dr-fit", "Fit", function () { closeDrawer(); fit(); }],
     ["dr-link", "Link", function () { copyLink(); }],
     ["dr-theme", "", function () { toggleTheme(); }],
     ["dr-help", "Help", function () { closeDrawer(); toggleHelp(true); }]].forEach(function (a) {
      var b = el("button", null, a[1]);
      b.id = a[0];
      b.type = "button";
      b.addEventListener("click", a[2]);
      actions.appendChild(b);
    });
    drawer.appendChild(head);
    drawer.appendChild(pane);
    drawer.appendChild(actions);
    document.body.appendChild(open);
    document.body.appendChild(drawer);
    labelTheme();
  }

  // A node the drawer borrows goes back exactly where it was.
  function borrow(node) {
    if (!node || node.closest("#drawer")) return;
    state.drawerBorrowed.push({ node: node, parent: node.parentNode, next: node.nextSibling, hidden: node.hidden });
    $("drawerpane").appendChild(node);
  }

  function giveBack() {
    var list = state.drawerBorrowed;
    state.drawerBorrowed = [];
    for (var i = list.length - 1; i >= 0; i--) {
      var b = list[i];
      b.parent.insertBefore(b.node, b.next && b.next.parentNode === b.parent ? b.next : null);
      b.node.hidden = b.hidden;
    }
  }

  function showDrawerTab(name) {
    var pane = $("drawerpane");
    if (!pane) return;
    var bomWasOpen = state.bomOpen && state.drawerTab === "bom";
    giveBack();
    if (bomWasOpen && name !== "bom") closeBom();
    pane.textContent = "";
    state.drawerTab = name;
    var tabs = $("drawer").querySelectorAll(".dr-tab");
    for (var i = 0; i < tabs.length; i++) tabs[i].setAttribute("aria-selected", tabs[i].getAttribute("data-tab") === name ? "true" : "false");
    if (name === "find") {
      borrow($("search"));
      $("search").hidden = false;
      searchIndex();
    } else if (name === "sheets") {
      pane.appendChild(sheetTree());
      var shown = pane.querySelector("[aria-current]");
      if (shown) shown.scrollIntoView({ block: "nearest" });
    } else if (name === "bom") {
      borrow($("bom"));
      if (!state.bomOpen) openBom();
    } else {
      borrow($("listhead"));
      borrow($("complist"));
    }
  }

  // The hierarchy in page order, indented by depth; the shown sheet marked.
  function sheetTree() {
    var tree = el("div", "dr-tree");
    tree.setAttribute("role", "tree");
    var here = curSheetKey();
    var items = state.design ? state.design.list.map(function (i) {
      return { key: i.key, label: instanceLabel(i), depth: Number(i.depth) || 0, page: i.page, off: !!i.problem };
    }) : [{ key: "__root__", label: "Root sheet", depth: 0 }].concat(sheetList().map(function (s) {
      return { key: String(s.file), label: s.name ? String(s.name) : String(s.file), depth: 1 };
    }));
    items.forEach(function (item) {
      var row = el("button", "dr-node", item.label);
      row.type = "button";
      row.setAttribute("role", "treeitem");
      row.setAttribute("data-key", item.key);
      row.style.paddingLeft = (8 + Math.min(item.depth, 12) * 14) + "px";
      if (item.page) row.appendChild(el("span", "dr-page", String(item.page)));
      if (item.key === here) row.setAttribute("aria-current", "page");
      row.disabled = item.off;
      row.addEventListener("click", function () {
        closeDrawer();
        if (item.key === curSheetKey()) return;
        if (state.design) openInstance(item.key, "push");
        else if (hasBundled(item.key)) mountSheet(item.key);
        else navigateToSheet(item.key);
      });
      tree.appendChild(row);
    });
    if (items.length < 2) tree.appendChild(el("div", "muted", "one sheet"));
    return tree;
  }

  function openDrawer(tab) {
    var drawer = $("drawer");
    if (!drawer) return;
    hideCard(true);
    state.pinned = null;
    drawer.hidden = false;
    $("drawerbtn").setAttribute("aria-expanded", "true");
    showDrawerTab(tab || state.drawerTab || "parts");
  }

  // Says whether the drawer was open.
  function closeDrawer() {
    var drawer = $("drawer");
    if (!drawer || drawer.hidden) return false;
    if (state.drawerTab === "bom" && state.bomOpen) closeBom();
    giveBack();
    $("drawerpane").textContent = "";
    drawer.hidden = true;
    $("drawerbtn").setAttribute("aria-expanded", "false");
    return true;
  }

  function toggleDrawer(tab) {
    if ($("drawer") && !$("drawer").hidden) closeDrawer();
    else openDrawer(tab);
  }

  // Crossing the width line moves the tools between the drawer and their
  // own places.
  function applyPhone() {
    var phone = isPhone();
    document.body.classList.toggle("phone", phone);
    if (!phone) closeDrawer();
  }

  function wireDrawer() {
    state.drawerBorrowed = [];
    buildDrawer();
    applyPhone();
    window.addEventListener("resize", applyPhone);
    // Choosing a result or a part shows it: the drawer gets out of the way.
    document.addEventListener("click", function (e) {
      var t = e.target;
      if (!isPhone() || !t.closest || !t.closest("#drawer")) return;
      if (t.closest(".sres") || t.closest(".crow")) closeDrawer();
    });
    // A touch on the drawing outside the drawer closes it.
    document.addEventListener("pointerdown", function (e) {
      var drawer = $("drawer");
      if (!drawer || drawer.hidden || !e.target.closest) return;
      if (e.target.closest("#svgbox")) closeDrawer();
    }, true);
  }
