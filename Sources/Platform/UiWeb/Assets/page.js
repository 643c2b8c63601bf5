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
    if (control.matches(":disabled")) return;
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
  });

  const shortcutOf = (event) => {
    let name = "";
    if (event.ctrlKey || event.metaKey) name += "ctrl+";
    if (event.altKey) name += "alt+";
    if (event.shiftKey) name += "shift+";
    return name + (event.key === "Enter" ? "enter" : event.key === "Escape" ? "escape" : event.key.toLowerCase());
  };
  const isTextField = (element) => element.tagName === "INPUT" && (element.type === "text" || element.type === "password");
  const focusedControl = () => {
    const element = document.activeElement;
    return element && element !== document.body && element.matches("a[href], button, input, select, summary, textarea, [tabindex]")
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

  // Presentations: when a layer opens, focus moves into it (its default control, else its cancel, else its first)
  // and, when it is modal, what lies under it becomes inert; when it closes, focus goes back to the control that
  // opened it.
  const focusable = "button:not([disabled]), a[href], input:not([disabled]), select:not([disabled]), summary, [tabindex]:not([tabindex='-1'])";
  let openers = new Map(); // a shown layer's identity → the identity of the control focused when it opened
  const settleLayers = () => {
    const scene = document.getElementById("scene");
    if (!scene) return;
    const layers = [...scene.querySelectorAll(":scope > .presentation")];
    const top = layers[layers.length - 1];
    const topModal = layers.filter((layer) => layer.getAttribute("aria-modal") === "true").pop();
    const before = document.activeElement;
    const shown = new Map();
    for (const layer of layers) {
      const id = layer.dataset.layer;
      shown.set(id, openers.has(id) ? openers.get(id) : idOf(before !== document.body ? before : null));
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
      // With no default, the cancel control: a destructive first button must not be one Enter away.
      const chosen = top.querySelector("[data-shortcut=enter]") || top.querySelector("[data-role=cancel], [data-shortcut=escape]");
      const target = (chosen && (chosen.matches(focusable) ? chosen : chosen.querySelector(focusable))) || top.querySelector(focusable);
      target?.focus();
    } else if (closed.length > 0 && !(top && top.contains(document.activeElement))) {
      const back = closed[closed.length - 1][1];
      const element = back && document.querySelector(`[data-id="${CSS.escape(back)}"]`);
      (element?.matches(focusable) ? element : element?.querySelector(focusable))?.focus();
    }
  };
  document.addEventListener("scene-updated", settleLayers);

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
