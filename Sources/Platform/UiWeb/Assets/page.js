// The page side of the view host: sends what the user does to the host over the page's WebSocket, and morphs the
// scene into each markup the host sends back. The host owns every value: a control shows what the host last
// rendered, so nothing here keeps state of its own but the drag in progress and the sizes last reported.
(() => {
  "use strict";
  // What the desktop tells the page of the person's settings and of the window; the host takes it only for scenes
  // that follow it.
  const darkScheme = matchMedia("(prefers-color-scheme: dark)");
  const reducedMotion = matchMedia("(prefers-reduced-motion: reduce)");
  const root = document.documentElement;
  // A scene that fits its content takes its own size, and its window is sized to it: its size from the page's
  // corner, so that nothing lies past it.
  const fitsContent = root.hasAttribute("data-fits-content");
  const content = () => {
    const shown = document.getElementById("scene")?.getBoundingClientRect();
    if (!shown) return { width: 0, height: 0 };
    return { width: Math.ceil(shown.right + scrollX), height: Math.ceil(shown.bottom + scrollY) };
  };
  let contentReported = fitsContent ? content() : null;
  const environment = () => {
    const message = {
      type: "environment", dark: darkScheme.matches, reduceMotion: reducedMotion.matches, active: document.hasFocus(),
    };
    if (fitsContent) {
      contentReported = content();
      Object.assign(message, contentReported);
    }
    return JSON.stringify(message);
  };
  // The first report rides on the socket's own request, so that connecting costs the host one turn, not two.
  const connectedWith = environment();
  const socket = new WebSocket(location.href.split(/[?#]/)[0].replace(/^http/, "ws") + "ws?environment=" +
    encodeURIComponent(connectedWith));
  const send = (message) => {
    if (socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  };
  const idOf = (element) => element && element.closest("[data-id]")?.dataset.id;

  // Sizes are reported once per frame at most, and only when they changed.
  const reported = new Map();
  const observer = new ResizeObserver((entries) => {
    for (const entry of entries) {
      const id = entry.target.dataset.id;
      const width = Math.round(entry.contentRect.width * 100) / 100;
      const height = Math.round(entry.contentRect.height * 100) / 100;
      const last = reported.get(id);
      if (last && last.width === width && last.height === height) continue;
      reported.set(id, { width, height });
      send({ type: "size", id, width, height });
    }
  });
  const measure = () => {
    observer.disconnect();
    for (const element of document.querySelectorAll("[data-measure][data-id]")) observer.observe(element);
  };

  // Per text field, the texts it sent that no markup has shown yet.
  const unanswered = new WeakMap();
  const morphing = {
    onBeforeElUpdated(from, to) {
      // The field being typed in keeps what the user typed: a markup sent before the last keystrokes reached
      // the host would otherwise put back an older text under the caret. A text the field never sent, in place
      // of the one the host showed before, is the host's own change (a field cleared once its entry was taken)
      // and replaces it.
      if (from === document.activeElement && from.tagName === "INPUT" && (from.type === "text" || from.type === "password")) {
        const shown = to.getAttribute("value") ?? "";
        const sent = unanswered.get(from) ?? [];
        const echoed = sent.lastIndexOf(shown);
        if (echoed >= 0) sent.splice(0, echoed + 1);
        if (echoed >= 0 || shown === (from.getAttribute("value") ?? "")) to.value = from.value;
        else unanswered.delete(from);
      }
      if (from.tagName === "DETAILS") to.open = from.open;
      // A canvas keeps its bitmap's size and drawn mark (canvas.js): resetting its size would clear it.
      if (from.tagName === "CANVAS") {
        to.width = from.width;
        to.height = from.height;
        if (from.hasAttribute("data-drawn")) to.setAttribute("data-drawn", "");
      }
      return true;
    },
  };
  // The host sends the whole scene, or the parts of the components that changed, each of which replaces the
  // element of its identity. A part whose place is not found asks for the whole scene, and parts are set aside
  // until it comes, so the page never shows a mix it was not sent.
  let awaitingScene = false;
  const applyParts = (parts) => {
    for (const part of parts) {
      const shown = document.querySelector(`[data-node="${CSS.escape(part.dataset.node ?? "")}"]`);
      if (!shown) {
        awaitingScene = true;
        socket.send(JSON.stringify({ type: "scene" }));
        return;
      }
      morphdom(shown, part, morphing);
    }
  };
  socket.addEventListener("message", (event) => {
    const template = document.createElement("template");
    template.innerHTML = event.data;
    const next = template.content.firstElementChild;
    const scene = document.getElementById("scene");
    if (!next || !scene) return;
    if (next.id === "scene") {
      awaitingScene = false;
      morphdom(scene, next, morphing);
    } else if (!awaitingScene) {
      applyParts([...template.content.children]);
    }
    measure();
    document.dispatchEvent(new CustomEvent("scene-updated"));
  });
  // Reported again whenever it changes.
  const reportEnvironment = () => {
    if (root.hasAttribute("data-follows-scheme")) root.dataset.scheme = darkScheme.matches ? "dark" : "light";
    if (socket.readyState === WebSocket.OPEN) socket.send(environment());
  };
  const contentObserver = new ResizeObserver(() => {
    const now = content();
    if (now.width !== contentReported.width || now.height !== contentReported.height) reportEnvironment();
  });
  const sceneBox = document.getElementById("scene");
  if (fitsContent && sceneBox) contentObserver.observe(sceneBox);
  if (root.hasAttribute("data-follows-scheme")) root.dataset.scheme = darkScheme.matches ? "dark" : "light";
  darkScheme.addEventListener("change", reportEnvironment);
  reducedMotion.addEventListener("change", reportEnvironment);
  window.addEventListener("focus", reportEnvironment);
  window.addEventListener("blur", reportEnvironment);
  socket.addEventListener("open", () => {
    measure();
    settleLayers();
    // What changed while the socket opened.
    if (environment() !== connectedWith) reportEnvironment();
    document.documentElement.dataset.connected = "true";
  });
  socket.addEventListener("close", () => {
    document.documentElement.dataset.connected = "false";
  });

  document.addEventListener("click", (event) => {
    const target = event.target;
    const step = target.closest("[data-step]");
    if (step) {
      send({ type: "step", id: idOf(step), steps: Number(step.dataset.step) });
      return;
    }
    const option = target.closest("[data-tag]");
    if (option && option.closest("[data-id]")) {
      send({ type: "choose", id: idOf(option), tag: option.dataset.tag });
      return;
    }
    const control = target.closest("button[data-id], a[data-id], input[type=checkbox][data-id], [data-tap='1'][data-id]");
    if (!control) return;
    if (control.tagName === "A") event.preventDefault();
    if (control.matches(":disabled, [aria-disabled=true]")) return;
    send({ type: "press", id: control.dataset.id });
  });
  document.addEventListener("dblclick", (event) => {
    const control = event.target.closest("[data-tap='2'][data-id]");
    if (control) send({ type: "press", id: control.dataset.id });
  });
  document.addEventListener("input", (event) => {
    const field = event.target;
    if (field.tagName === "INPUT" && (field.type === "text" || field.type === "password") && field.dataset.id) {
      if (!unanswered.has(field)) unanswered.set(field, []);
      unanswered.get(field).push(field.value);
      send({ type: "text", id: field.dataset.id, value: field.value });
    }
  });
  document.addEventListener("change", (event) => {
    const field = event.target;
    if (!field.dataset.id) return;
    if (field.tagName === "SELECT") send({ type: "choose", id: field.dataset.id, tag: field.value });
    if (field.tagName === "INPUT" && field.type === "time" && field.value) {
      const [hours, minutes] = field.value.split(":").map(Number);
      send({ type: "minutes", id: field.dataset.id, minutes: hours * 60 + minutes });
    }
  });
  document.addEventListener("focusin", (event) => {
    const field = event.target;
    if (isTextField(field) && field.dataset.id) send({ type: "focus", id: field.dataset.id });
    if (field !== document.body && field.id !== "window-title") lastFocus = placeOf(field);
  });

  const shortcutOf = (event) => {
    let name = "";
    if (event.ctrlKey || event.metaKey) name += "ctrl+";
    if (event.altKey) name += "alt+";
    if (event.shiftKey) name += "shift+";
    return name + (event.key === "Enter" ? "enter" : event.key === "Escape" ? "escape" : event.key.toLowerCase());
  };
  const isTextField = (element) => element.tagName === "INPUT" && (element.type === "text" || element.type === "password");
  // The window's title holds focus only for want of a control: with it, as with none, Return is the default action.
  const focusedControl = () => {
    const element = document.activeElement;
    return element && element !== document.body && element.id !== "window-title" && element.matches("a[href], button, input, select, summary, textarea, [tabindex]")
      ? element : null;
  };
  // A list's row and a view pressed like a button take Enter and Space as a button does; the arrows move between
  // a list's rows, and the row reached is chosen, as in a list with one selection.
  const actsOnKeys = (element) => element?.matches("[role=option][data-tag], [data-tap][tabindex]");
  const rowKeys = { ArrowDown: 1, ArrowUp: -1, Home: -Infinity, End: Infinity };
  document.addEventListener("keydown", (event) => {
    const control = focusedControl();
    if (event.ctrlKey || event.metaKey || event.altKey || !actsOnKeys(control)) return;
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      event.stopImmediatePropagation();
      control.click();
      return;
    }
    const move = rowKeys[event.key];
    const rows = control.matches("[role=option]") ? [...control.parentElement.querySelectorAll(":scope > [role=option][tabindex]")] : [];
    if (move === undefined || rows.length === 0) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    const index = Math.max(0, Math.min(rows.length - 1, rows.indexOf(control) + (Number.isFinite(move) ? move : move > 0 ? rows.length : -rows.length)));
    if (rows[index] === control) return;
    for (const row of rows) row.tabIndex = row === rows[index] ? 0 : -1;
    rows[index].focus();
    rows[index].click();
  });
  document.addEventListener("keydown", (event) => {
    if ((event.key === "Enter" || event.key === "Escape") && !(event.ctrlKey || event.metaKey || event.altKey)) {
      const control = focusedControl();
      // A focused button, link, menu or switch is activated by the browser itself on Enter and Space: the host's
      // default action only runs from a text field or when no control has focus.
      if (event.key === "Enter" && control && !isTextField(control)) return;
      const menu = control?.closest("details[open]");
      if (event.key === "Escape" && menu) {
        menu.open = false;
        menu.querySelector("summary").focus();
        event.preventDefault();
        return;
      }
      event.preventDefault();
      const focus = control?.dataset.id;
      send({ type: "key", key: event.key === "Enter" ? "return" : "escape", ...(focus ? { focus } : {}) });
      return;
    }
    if (!(event.ctrlKey || event.metaKey || event.altKey)) return;
    const name = shortcutOf(event);
    for (const element of document.querySelectorAll("[data-shortcut]")) {
      if (element.dataset.shortcut !== name) continue;
      const id = element.dataset.id || element.querySelector("[data-id]")?.dataset.id;
      if (!id) continue;
      event.preventDefault();
      send({ type: "press", id });
      return;
    }
  });

  // Where focus was: the element, its control's identity and the components around it (innermost first), so that
  // focus can go to what stands in its place once it is gone.
  let lastFocus = null;
  const placeOf = (element) => {
    const around = [];
    for (let e = element.parentElement?.closest("[data-node]"); e; e = e.parentElement?.closest("[data-node]")) around.push(e.dataset.node);
    return { element, id: idOf(element), around };
  };
  const focusable = "button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), summary, [tabindex]:not([tabindex='-1'])";
  const reachable = (element) => !element.closest("[inert]") && element.getClientRects().length > 0;
  const firstIn = (element) => element && [...element.querySelectorAll(focusable)].find(reachable);
  // Focus for a place whose element is gone: its control drawn anew, else the first control of the nearest
  // component still shown, else that component's heading, else the window's title — never the page's body.
  const focusInPlaceOf = (place) => {
    if (place.element.isConnected && reachable(place.element)) return place.element.focus();
    const again = place.id && document.querySelector(`[data-id="${CSS.escape(place.id)}"]`);
    if (again) {
      const target = again.matches(focusable) ? again : firstIn(again);
      if (target && reachable(target)) return target.focus();
    }
    for (const node of place.around) {
      // A component's own box takes no room (its children are laid out as the parent's), so only inertness counts.
      const component = document.querySelector(`[data-node="${CSS.escape(node)}"]`);
      if (!component || component.closest("[inert]")) continue;
      const target = firstIn(component) ?? component.querySelector("[role=heading], h2");
      if (!target) continue;
      if (!target.matches(focusable)) target.tabIndex = -1;
      return target.focus();
    }
    document.getElementById("window-title")?.focus();
  };

  // Layers are the presentations and the questions asked in place. When a layer opens, focus moves into it and,
  // when it is modal, what lies under it becomes inert; when it closes, focus goes back where it was before.
  // A sheet's focus goes to its default control, else its cancel, else its first; a question's to its safe
  // choice (the cancel), else its first control, else the question itself.
  let openers = new Map(); // a shown layer's identity → where focus was when it opened
  const settleLayers = () => {
    const scene = document.getElementById("scene");
    if (!scene) return;
    // In document order, so that a question asked inside a sheet comes after the sheet.
    const layers = [...scene.querySelectorAll(":scope > .presentation, [role=alertdialog][data-layer]")];
    const topModal = layers.filter((layer) => layer.matches(".presentation[aria-modal=true]")).pop();
    const top = layers.filter((layer) => !topModal || topModal.contains(layer)).pop();
    const active = document.activeElement;
    const before = active && active !== document.body && active.id !== "window-title" ? placeOf(active) : lastFocus;
    const shown = new Map();
    for (const layer of layers) {
      const id = layer.dataset.layer;
      shown.set(id, openers.has(id) ? openers.get(id) : before && !layer.contains(before.element) ? before : null);
    }
    const closed = [...openers.entries()].filter(([id]) => !shown.has(id));
    const opened = top && !openers.has(top.dataset.layer);
    let under = Boolean(topModal);
    for (const child of scene.children) {
      if (child === topModal) under = false;
      child.inert = under;
    }
    openers = shown;
    if (opened) {
      const asks = top.getAttribute("role") === "alertdialog";
      const chosen = asks
        ? top.querySelector("[data-role=cancel], [data-shortcut=escape]")
        // With no default, the cancel control: a destructive first button must not be one Enter away.
        : top.querySelector("[data-shortcut=enter]") || top.querySelector("[data-role=cancel], [data-shortcut=escape]");
      const target = (chosen && (chosen.matches(focusable) ? chosen : firstIn(chosen))) || firstIn(top) || (asks ? top : null);
      target?.focus();
    } else if (closed.length > 0 && !(top && top.contains(document.activeElement))) {
      // The innermost opener still shown, else the place of the outermost one: a sheet closed with the question
      // inside it gives focus back to what opened the sheet.
      const backs = closed.map(([, place]) => place).filter(Boolean);
      const shownStill = [...backs].reverse().find((place) => place.element.isConnected && reachable(place.element));
      if (shownStill) shownStill.element.focus();
      else if (backs.length > 0) focusInPlaceOf(backs[0]);
    }
    // Focus never falls to the body when what held it is redrawn away.
    if ((document.activeElement === document.body || !document.activeElement) && lastFocus && !lastFocus.element.isConnected)
      focusInPlaceOf(lastFocus);
  };
  document.addEventListener("scene-updated", settleLayers);

  // Tab goes round the window's controls without a stop on the page itself.
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Tab" || event.ctrlKey || event.metaKey || event.altKey) return;
    const all = [...document.querySelectorAll(focusable)].filter((e) => e.tabIndex >= 0 && reachable(e));
    if (all.length === 0) return;
    const at = all.indexOf(document.activeElement);
    const wraps = event.shiftKey ? at <= 0 : at === all.length - 1;
    if (!wraps) return;
    event.preventDefault();
    (event.shiftKey ? all[all.length - 1] : all[0]).focus();
  });

  // What the scene asks to be said (data-announce) is said once, by one polite status region that is always on the
  // page, when it appears or changes; a sentence already shown stays silent, also when the view that shows it
  // goes and comes back (another section chosen and left again).
  const announcer = document.createElement("div");
  announcer.id = "announcer";
  announcer.className = "spoken";
  announcer.setAttribute("role", "status");
  // First in the body, so that it lies inside the page whatever the page's size.
  document.body.prepend(announcer);
  const announcements = () => new Set([...document.querySelectorAll("#scene [data-announce]")].map((e) => e.dataset.announce));
  let announced = announcements();
  document.addEventListener("scene-updated", () => {
    const now = announcements();
    if (now.size === 0) return;
    const fresh = [...now].filter((sentence) => !announced.has(sentence));
    announced = now;
    if (fresh.length > 0) announcer.textContent = fresh.join(" ");
  });

  let drag = null;
  document.addEventListener("pointerdown", (event) => {
    const element = event.target.closest("[data-drag][data-id]");
    if (!element) return;
    const box = element.getBoundingClientRect();
    drag = { id: element.dataset.id, box, start: [event.clientX - box.left, event.clientY - box.top],
             minimum: Number(element.dataset.drag), moved: false };
    element.setPointerCapture(event.pointerId);
  });
  document.addEventListener("pointermove", (event) => {
    if (!drag) return;
    const location = [event.clientX - drag.box.left, event.clientY - drag.box.top];
    if (!drag.moved && Math.hypot(location[0] - drag.start[0], location[1] - drag.start[1]) < drag.minimum) return;
    drag.moved = true;
    send({ type: "drag", id: drag.id, phase: "changed", start: drag.start, location });
  });
  document.addEventListener("pointerup", (event) => {
    if (!drag) return;
    if (drag.moved) {
      const location = [event.clientX - drag.box.left, event.clientY - drag.box.top];
      send({ type: "drag", id: drag.id, phase: "ended", start: drag.start, location });
    }
    drag = null;
  });
})();
