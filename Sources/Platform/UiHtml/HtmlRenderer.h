#pragma once

// Turns a shown view tree into HTML for a page whose stylesheet is Stylesheet.h. The output is a pure function
// of its inputs: the same tree gives the same bytes, so a page can be updated by comparing markup.
//
// - Layout: stacks are flex boxes whose gap is the stack's spacing (the default spacing where it has none), a
//   depth stack a one-cell grid; each modifier is applied in the node's fixed order (Modifiers.h) by wrapping
//   the content in one element per step that needs its own box (padding, frame, background and overlay
//   layers, clip, shadow, opacity and transforms), so a background covers the padding inside it and not the
//   frame around it. Lengths are CSS pixels, one per point.
// - Growth: a node takes all the room it is offered along an axis when its content does (a stack with a child
//   that does or with a spacer along its own axis, a shape, a scroll view, a list, a geometry reader) or when
//   its frame's maximum there is infinite, and not when its frame or fixed size sets that side. Every element
//   of a growing node fills the one around it, so flexible content fills its frame whatever the frame's
//   alignment, and a view in a background or overlay is offered the whole layer.
// - Controls: a switch's label takes the width its frame gives it, with the switch at the trailing edge; a
//   disabled control inside a disabled node is dimmed once.
// - Colours: named colours and the hierarchical levels become the stylesheet's tokens, so the page follows
//   its scheme; literal colours are written as rgba(). A name that is not a plain token name is drawn
//   transparent rather than written into the style.
// - Input: every node that takes input carries `data-id` with its identity, and the page's script sends
//   events naming it. Nodes whose size a view depends on (geometry readers, canvases, a custom layout and its
//   subviews) carry `data-measure`, so the page reports their sizes back. Every text and attribute is escaped.
// - Pictures given as bytes: a PNG within bounds as a data URI (ImageDataUri.h), stretched over the image's
//   frame; any other picture leaves the frame empty.
// - Canvases: a box that layout sizes, holding a `<canvas>` whose `data-draw` carries the display list as
//   canvas commands (CanvasCommands.h), drawn by the page's canvas.js.
// - Symbols: an icon of the bundled set (SymbolIcons.h), drawn in the current text colour; a link's URL is kept
//   only when it is http, https or mailto.
// - Words: every text a person reads passes through the inputs' wording on its way into the markup.

#include "Platform/Ui/Environment.h"
#include "Platform/Ui/Node.h"
#include "Platform/Ui/ViewHost.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform::ui::html {

// The most a page's text field holds, in the page's UTF-16 units: a paste is cut there, so that the text the
// page sends stays within the host's bound for a text (16 KiB of UTF-8, at most 3 bytes a unit) and a long
// paste reaches the view as a text it can refuse, not as a message that closes the page's connection.
inline constexpr std::size_t kMaxFieldLength = 5000;

struct RenderInputs {
    const Node* tree = nullptr;
    std::span<const ShownPresentation> presentations;
    // The size the page last reported for an identity, for custom layouts; absent: not measured yet.
    std::function<std::optional<Size>(const std::string& identity)> reportedSize;
    // Puts each text a person reads into this system's words: texts, labels, titles, messages, menu options,
    // help, placeholders and accessibility texts. What a person typed, identities, tags and URLs keep their
    // bytes, and so does text drawn on a canvas, which its view laid out by its own measure. Absent: every
    // text as given.
    std::function<std::string(std::string_view)> wording;
};

// The scene's markup: `<main id="scene">` holding the tree, then one layer per presentation, bottom to top. Each
// component's part is one element that carries the component's identity in `data-node`.
[[nodiscard]] std::string renderScene(const RenderInputs& inputs);

// Where a component's part sits in the scene, as far as the part's markup depends on it.
struct SubtreePlace {
    unsigned bits = 0;
    bool operator==(const SubtreePlace&) const = default;
};
// Where a component's part goes in the markup around it: at byte `at`, written for `place`.
struct MarkupHole {
    const Node* component = nullptr;
    SubtreePlace place;
    std::size_t at = 0;
};
// Markup with a hole for each component in it; filling every hole with the component's part gives
// `renderScene`'s bytes exactly.
struct PartMarkup {
    std::string markup;
    std::vector<MarkupHole> holes;
};
// The scene's markup with a hole for each outermost component (the tree's root, when it is one).
[[nodiscard]] PartMarkup renderSceneParts(const RenderInputs& inputs);
// One component's part as the scene writes it at `place`, with holes for the components inside it.
[[nodiscard]] PartMarkup renderPart(const RenderInputs& inputs, const Node& component, SubtreePlace place);

struct PageParts {
    std::string title;
    ColorScheme scheme = ColorScheme::light;
    // The page's language (`languageTag`); none leaves it unsaid.
    std::string language;
    std::string scene;                // renderScene's output
    std::vector<std::string> scripts; // relative URLs, loaded in order at the end of the body
    // The page takes its scheme from the person's setting as it changes (and tells its host), rather than
    // keeping `scheme`; it is marked `data-follows-scheme`.
    bool followsScheme = false;
    // A relative URL of the page's icon, which a browser's app window takes as its own; none asks for no icon.
    std::string icon;
    // The scene takes its own natural size rather than the window's, and the page reports that size to its host,
    // for a window sized to its content; it is marked `data-fits-content`.
    bool fitsContent = false;
};

// The language tag of a locale as the environment names it: "de_CH.UTF-8@euro" gives "de-CH". Nothing for a
// locale that is not letters and digits in parts of 1 to 8 ("C", "POSIX" and "" included).
[[nodiscard]] std::string languageTag(std::string_view locale);

// A whole document around a scene, with the stylesheet inline, headed by the title as the page's one first-level
// heading, which only a screen reader shows.
[[nodiscard]] std::string renderPage(const PageParts& parts);

// Escapes `&<>"'` for text and attribute values.
void appendEscaped(std::string& out, std::string_view text);

} // namespace mirelund::platform::ui::html
