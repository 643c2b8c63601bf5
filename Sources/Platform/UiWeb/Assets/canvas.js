// Replays the canvas commands the renderer writes into each canvas's data-draw (CanvasCommands.h) on the
// browser's 2-D canvas, sharp at the device pixel ratio. A canvas is drawn again when its commands, its box, the
// pixel ratio or the colour scheme change, and when a font it uses has loaded; each drawn canvas carries
// data-drawn, so a test can wait for it. Malformed commands draw nothing past the first fault.
(() => {
  "use strict";
  const drawnFor = new WeakMap();
  const variables = new Map(); // colour variable → resolved rgba, for the scheme last drawn in
  let schemeSeen = null;

  // Any CSS colour, through a probe the page resolves, as [r, g, b, a] with channels 0...255.
  let probe = null;
  const rgba = (value) => {
    if (!probe) {
      probe = document.createElement("span");
      probe.style.display = "none";
      document.body.append(probe);
    }
    probe.style.color = "";
    probe.style.color = value;
    const computed = getComputedStyle(probe).color;
    const srgb = /^color\(srgb ([^)]*)\)$/.exec(computed);
    if (srgb) {
      const [rgb, alpha] = srgb[1].split("/");
      const [r, g, b] = rgb.trim().split(/\s+/).map((c) => Number(c) * 255);
      return [r, g, b, alpha === undefined ? 1 : Number(alpha)];
    }
    const plain = /^rgba?\(([^)]*)\)$/.exec(computed);
    if (!plain) return [0, 0, 0, 0];
    const [r, g, b, a] = plain[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a === undefined ? 1 : a];
  };
  const css = ([r, g, b, a]) => `rgba(${Math.round(r)},${Math.round(g)},${Math.round(b)},${a})`;

  const resolveVariable = (style, name, opacity) => {
    const value = style.getPropertyValue(name).trim();
    const key = `${name}|${value}`;
    let color = variables.get(key);
    if (!color) {
      color = value ? rgba(value) : [0, 0, 0, 0];
      variables.set(key, color);
    }
    return css([color[0], color[1], color[2], color[3] * opacity]);
  };

  // A paint as a fillStyle or strokeStyle; `box` places a gradient's unit points.
  const paintOf = (ctx, style, paint, box) => {
    if (typeof paint === "string") return paint;
    if (paint[0] === "v") return resolveVariable(style, paint[1], paint[2]);
    const [, [sx, sy, ex, ey], ownBox, stops] = paint;
    const [x, y, w, h] = ownBox || box;
    const gradient = ctx.createLinearGradient(x + sx * w, y + sy * h, x + ex * w, y + ey * h);
    for (const [color, location] of stops) gradient.addColorStop(location, paintOf(ctx, style, color, box));
    return gradient;
  };

  const pathOf = (data) => {
    const path = new Path2D();
    const t = data.split(" ");
    for (let i = 0; i < t.length; ) {
      const op = t[i++];
      const n = (count) => {
        const values = t.slice(i, i + count).map(Number);
        i += count;
        return values;
      };
      if (op === "M") path.moveTo(...n(2));
      else if (op === "L") path.lineTo(...n(2));
      else if (op === "Q") path.quadraticCurveTo(...n(4));
      else if (op === "C") path.bezierCurveTo(...n(6));
      else if (op === "A") {
        const [cx, cy, r, start, end, anticlockwise] = n(6);
        path.arc(cx, cy, r, start, end, anticlockwise === 1);
      } else if (op === "Z") path.closePath();
      else if (op !== "") break;
    }
    return path;
  };

  const kCaps = ["butt", "round", "square"];
  const kJoins = ["miter", "round", "bevel"];
  const kFamilies = ["--font-family", "--font-mono", "--font-serif", "--font-family"];

  // Digits stay proportional: a 2-D canvas has no setting for tabular ones.
  const fontOf = (style, [size, weight, design, italic]) => {
    const pixels = typeof size === "number" ? size : parseFloat(style.getPropertyValue(`--font-${size}`)) || 13;
    const family = style.getPropertyValue(kFamilies[design] ?? "--font-family").trim() || "sans-serif";
    return `${italic ? "italic " : ""}${weight} ${pixels}px ${family}`;
  };

  const replay = (ctx, style, commands, fonts) => {
    for (let k = 2; k < commands.length; k++) {
      const command = commands[k];
      const [kind, transform, opacity] = command;
      ctx.save();
      if (transform) ctx.transform(...transform);
      ctx.globalAlpha = opacity;
      if (kind === "f") {
        const [, , , path, paint, evenOdd] = command;
        ctx.fillStyle = paintOf(ctx, style, paint);
        ctx.fill(pathOf(path), evenOdd ? "evenodd" : "nonzero");
      } else if (kind === "s") {
        const [, , , path, paint, width, cap, join, miter, dash, phase] = command;
        ctx.strokeStyle = paintOf(ctx, style, paint);
        ctx.lineWidth = width;
        ctx.lineCap = kCaps[cap];
        ctx.lineJoin = kJoins[join];
        ctx.miterLimit = miter;
        ctx.setLineDash(dash);
        ctx.lineDashOffset = phase;
        ctx.stroke(pathOf(path));
      } else if (kind === "t") {
        const [, , , text, x, y, font, paint, anchorX, anchorY] = command;
        ctx.font = fontOf(style, font);
        fonts.add(ctx.font);
        ctx.textAlign = "left";
        ctx.textBaseline = "alphabetic";
        const metrics = ctx.measureText(text);
        const ascent = metrics.fontBoundingBoxAscent;
        const height = ascent + metrics.fontBoundingBoxDescent;
        const left = x - anchorX * metrics.width;
        const top = y - anchorY * height;
        ctx.fillStyle = paintOf(ctx, style, paint, [left, top, metrics.width, height]);
        ctx.fillText(text, left, top + ascent);
      } else if (kind === "y") {
        const [, , , [x, y, w, h], paint, stroked, paths] = command;
        ctx.translate(x, y);
        ctx.scale(w / 24, h / 24);
        const fill = paintOf(ctx, style, paint);
        for (const data of paths) {
          if (stroked) {
            ctx.strokeStyle = fill;
            ctx.lineWidth = 2;
            ctx.lineCap = "round";
            ctx.lineJoin = "round";
            ctx.stroke(new Path2D(data));
          } else {
            ctx.fillStyle = fill;
            ctx.fill(new Path2D(data));
          }
        }
      }
      ctx.restore();
    }
  };

  const draw = (canvas, force) => {
    const box = canvas.parentElement.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const scheme = document.documentElement.dataset.scheme;
    const key = `${canvas.dataset.draw}|${box.width}|${box.height}|${ratio}|${scheme}`;
    const width = Math.max(1, Math.round(box.width * ratio));
    const height = Math.max(1, Math.round(box.height * ratio));
    // A bitmap of another size has been reset since it was drawn.
    if (!force && drawnFor.get(canvas) === key && canvas.width === width && canvas.height === height) {
      canvas.dataset.drawn = "";
      return;
    }
    drawnFor.set(canvas, key);
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d");
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    let commands;
    try {
      commands = JSON.parse(canvas.dataset.draw);
    } catch {
      return;
    }
    if (!Array.isArray(commands)) return;
    // The drawing is scaled to fit its box, centred, as an image of its recorded size would be.
    const [recordedWidth, recordedHeight] = commands;
    let scale = 1;
    let dx = 0;
    let dy = 0;
    if (recordedWidth > 0 && recordedHeight > 0) {
      scale = Math.min(box.width / recordedWidth, box.height / recordedHeight);
      dx = (box.width - recordedWidth * scale) / 2;
      dy = (box.height - recordedHeight * scale) / 2;
    }
    ctx.setTransform(ratio * scale, 0, 0, ratio * scale, ratio * dx, ratio * dy);
    const fonts = new Set();
    try {
      replay(ctx, getComputedStyle(canvas.parentElement), commands, fonts);
    } catch {
      // A malformed command ends the drawing where it stands.
    }
    canvas.dataset.drawn = "";
    for (const font of fonts) {
      if (!document.fonts.check(font)) document.fonts.load(font).then(() => draw(canvas, true), () => {});
    }
  };

  const resizes = new ResizeObserver((entries) => {
    for (const entry of entries) {
      const canvas = entry.target.querySelector(":scope > canvas[data-draw]");
      if (canvas) draw(canvas, false);
    }
  });
  const drawAll = (force) => {
    const scheme = document.documentElement.dataset.scheme;
    if (scheme !== schemeSeen) {
      schemeSeen = scheme;
      variables.clear();
    }
    resizes.disconnect();
    for (const canvas of document.querySelectorAll("canvas[data-draw]")) {
      draw(canvas, force);
      resizes.observe(canvas.parentElement);
    }
  };

  drawAll(false);
  document.addEventListener("scene-updated", () => drawAll(false));
  new MutationObserver(() => drawAll(false)).observe(document.documentElement, { attributeFilter: ["data-scheme"] });
  document.fonts.ready.then(() => drawAll(true));
  const watchRatio = () => {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener("change", () => {
      drawAll(false);
      watchRatio();
    }, { once: true });
  };
  watchRatio();
})();
