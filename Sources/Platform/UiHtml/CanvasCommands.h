#pragma once

// Turns a canvas's display list into the commands a page's 2-D canvas replays (the page's canvas.js). The
// output is a pure function of the list: the same list gives the same bytes, so a page's markup still changes
// only when the drawing does. It is JSON text, to be written into an attribute through the renderer's escaping.
//
//     [width, height, command...]
//     command  ["f", transform, opacity, path, paint, evenOdd]
//              ["s", transform, opacity, path, paint, lineWidth, cap, join, miterLimit, [dash...], dashPhase]
//              ["t", transform, opacity, text, x, y, font, paint, anchorX, anchorY]
//              ["y", transform, opacity, [x, y, width, height], paint, stroked, [svgPath...]]
//     transform  0 for none, else [a, b, c, d, tx, ty] (Canvas.h's Transform)
//     path       one string of "M x y", "L x y", "Q cx cy x y", "C c1x c1y c2x c2y x y",
//                "A cx cy radius startAngle endAngle anticlockwise", "Z"
//     cap, join  0 butt/miter, 1 round, 2 square/bevel
//     font       [size or text-style name, weight (100...900), design (0 standard, 1 monospaced, 2 serif,
//                3 rounded), italic, monospaced digits]
//     paint      "rgba(r,g,b,a)", or ["v", "--css-variable", opacity] resolved in the page for its scheme, or
//                ["g", [startX, startY, endX, endY], box or 0, [[paint, location]...]]: a linear gradient whose
//                unit points are placed in `box` ([x, y, width, height]: a path's bounds, a symbol's icon
//                square; 0 for text, whose box only the page can measure)
//
// A symbol is its icon's outline in the bundled set (SymbolIcons.h), as SVG path data in the icon's 24-point
// square scaled into the given rectangle; a symbol without an icon draws nothing. A colour name that is not a
// plain token name is drawn transparent. Numbers are rounded (lengths to hundredths, angles to 1e-5) and held
// within ±1e9, and a number that is not finite is written 0. A fill or stroke whose path has an arc with an
// angle that is not finite or lies past ±`kMaxCanvasArcAngle` is left out: no drawing means such an angle.
//
// Bounds, since a drawing's size is the view's to choose: at most `kMaxCanvasCommands` commands and
// `kMaxCanvasPathElements` path elements in all (what is past either is left out, whole commands at a time),
// texts cut to `kMaxCanvasTextBytes` at a character's edge, dash patterns to 64 lengths, gradients to 64 stops.

#include "Platform/Ui/Canvas.h"

#include <cstddef>
#include <string>

namespace mirelund::platform::ui::html {

inline constexpr std::size_t kMaxCanvasCommands = 16 * 1024;
inline constexpr std::size_t kMaxCanvasPathElements = 256 * 1024;
inline constexpr std::size_t kMaxCanvasTextBytes = 4 * 1024;
inline constexpr double kMaxCanvasArcAngle = 1e9;

[[nodiscard]] std::string canvasCommands(const DisplayList& list);

// The smallest rectangle holding the path's curves and arcs (not their control points); zero for no points.
// An arc costs the same however far round its angles lie.
[[nodiscard]] Rect pathBounds(const Path& path);

} // namespace mirelund::platform::ui::html
