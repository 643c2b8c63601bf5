/*
 * Holds the page's whole CSS as one constant literal and hands out a view of it. Custom properties
 * on `:root` give the light palette, `data-scheme=dark` overrides the ones that differ, and the
 * contrast block overrides both. The dark block sets no `--strong-` shade, so those of the plain
 * `:root` rules, contrast included, serve both schemes. `body` then derives the `--tint`
 * properties from the accent, and the rules for controls read these instead of fixed colours, so
 * an element that sets them again retints what it contains. The font URLs are relative and, with
 * the sheet inline, resolve against the document's base URL.
 */
#include "Platform/UiHtml/Stylesheet.h"

namespace mirelund::platform::ui::html {
namespace {

// The text styles' sizes and the default spacing follow the desktop's compact metrics; colours are the
// system palette of each scheme. The palette's bright colours are fills: as text they would fade into the
// window, so each has a text shade (`--text-red`) that reads at 4.5:1 on the window, a control and a section
// box, and a strong shade (`--strong-red`) that carries white text at 4.5:1 in either scheme. In light the
// two are one colour; dark text takes lighter shades. Labels used for text read at 4.5:1 and control edges
// at 3:1 on those backgrounds; a person who asks for more contrast gets 7:1 text and 4.5:1 edges. A dark
// prominent button, whose fill cannot both carry white text and stand 3:1 from the dark window, gets an edge in
// the tint's text shade. Under forced colours every state that a fill or a gradient shows (a switch's thumb and
// track, a chosen chip, a selected row, an icon's mask) is drawn again in the system's colours, and by position
// or a filled Highlight as well, never by colour alone.
constexpr std::string_view kStylesheet =
    R"css(@font-face{font-family:"Inter";font-weight:400;src:url("fonts/Inter-Regular.otf")}
@font-face{font-family:"Inter";font-weight:500;src:url("fonts/Inter-Medium.otf")}
@font-face{font-family:"Inter";font-weight:600;src:url("fonts/Inter-SemiBold.otf")}
@font-face{font-family:"Inter";font-weight:700;src:url("fonts/Inter-Bold.otf")}
:root{
--font-family:"Inter",sans-serif;--font-mono:"DejaVu Sans Mono",monospace;--font-serif:"DejaVu Serif",serif;
--font-largeTitle:26px;--font-title:22px;--font-title2:17px;--font-title3:15px;--font-headline:13px;
--font-subheadline:11px;--font-body:13px;--font-callout:12px;--font-footnote:10px;--font-caption:10px;--font-caption2:10px;
--spacing:8px;--control-radius:6px;--sheet-radius:10px;
--color-red:#ff3b30;--color-orange:#ff9500;--color-yellow:#ffcc00;--color-green:#28cd41;--color-mint:#00c7be;
--color-teal:#59adc4;--color-cyan:#55bef0;--color-blue:#007aff;--color-indigo:#5856d6;--color-purple:#af52de;
--color-pink:#ff2d55;--color-brown:#a2845e;--color-gray:#8e8e93;--color-black:#000;--color-white:#fff;
--strong-red:#bf0307;--strong-orange:#864c03;--strong-yellow:#7b6101;--strong-green:#00741a;--strong-mint:#066f6a;
--strong-teal:#026c82;--strong-cyan:#016c93;--strong-blue:#0054b4;--strong-indigo:#4f4bca;--strong-purple:#8f2ebb;
--strong-pink:#bb0336;--strong-brown:#785c37;--strong-gray:#616166;
--text-red:var(--strong-red);--text-orange:var(--strong-orange);--text-yellow:var(--strong-yellow);
--text-green:var(--strong-green);--text-mint:var(--strong-mint);--text-teal:var(--strong-teal);--text-cyan:var(--strong-cyan);
--text-blue:var(--strong-blue);--text-indigo:var(--strong-indigo);--text-purple:var(--strong-purple);
--text-pink:var(--strong-pink);--text-brown:var(--strong-brown);--text-gray:var(--strong-gray);
--color-accent:var(--color-blue);--text-accent:var(--text-blue);--strong-accent:var(--strong-blue);
--color-window-background:var(--window-background);
--color-separator:rgba(0,0,0,.1);--color-tertiary-fill:rgba(118,118,128,.12);
--label-primary:rgba(0,0,0,.85);--label-secondary:rgba(0,0,0,.6);--label-tertiary:rgba(0,0,0,.57);
--label-quaternary:rgba(0,0,0,.1);--window-background:#ececec;--control-background:#fff;--control-border:rgba(0,0,0,.5);
--sheet-backdrop:rgba(0,0,0,.2);--selection:rgba(0,122,255,.2);
color-scheme:light}
:root[data-scheme=dark]{
--color-red:#ff453a;--color-orange:#ff9f0a;--color-yellow:#ffd60a;--color-green:#32d74b;--color-mint:#66d4cf;
--color-teal:#6ac4dc;--color-cyan:#5ac8f5;--color-blue:#0a84ff;--color-indigo:#5e5ce6;--color-purple:#bf5af2;
--color-pink:#ff375f;--color-brown:#ac8e68;--color-gray:#98989d;--color-separator:rgba(255,255,255,.1);
--color-tertiary-fill:rgba(118,118,128,.24);
--text-red:#ff8374;--text-orange:var(--color-orange);--text-yellow:var(--color-yellow);--text-green:var(--color-green);
--text-mint:var(--color-mint);--text-teal:var(--color-teal);--text-cyan:var(--color-cyan);--text-blue:#80bbff;
--text-indigo:#939dfe;--text-purple:#d58aff;--text-pink:#fe7f8a;--text-brown:#c6a881;--text-gray:#aeaeb3;
--label-primary:rgba(255,255,255,.85);--label-secondary:rgba(255,255,255,.62);--label-tertiary:rgba(255,255,255,.56);
--label-quaternary:rgba(255,255,255,.1);--window-background:#323232;--control-background:#1e1e1e;
--control-border:rgba(255,255,255,.47);--sheet-backdrop:rgba(0,0,0,.4);--selection:rgba(10,132,255,.3);
color-scheme:dark}
@media (prefers-contrast:more){
:root{
--strong-red:#8a0103;--strong-orange:#6b3c03;--strong-yellow:#594603;--strong-green:#005310;--strong-mint:#05504c;
--strong-teal:#024e5f;--strong-cyan:#034e6a;--strong-blue:#013f8b;--strong-indigo:#3829a9;--strong-purple:#6e0296;
--strong-pink:#870024;--strong-brown:#5a3f1a;--strong-gray:#45454a;--color-separator:rgba(0,0,0,.3);
--label-primary:#000;--label-secondary:rgba(0,0,0,.74);--label-tertiary:rgba(0,0,0,.7);--control-border:rgba(0,0,0,.62)}
:root[data-scheme=dark]{
--text-red:#ffc0b7;--text-orange:#ffd5aa;--text-yellow:#ffe586;--text-green:#60fb6f;--text-mint:#86f3ed;
--text-teal:#9deaff;--text-cyan:#b3e7ff;--text-blue:#b1d3ff;--text-indigo:#c2c9ff;--text-purple:#e8c4fe;--text-pink:#febdbf;
--text-brown:#f1d1a9;--text-gray:#d7d7dc;--color-separator:rgba(255,255,255,.3);
--label-primary:#fff;--label-secondary:rgba(255,255,255,.8);--label-tertiary:rgba(255,255,255,.76);
--control-border:rgba(255,255,255,.6)}}
*{box-sizing:border-box;margin:0;min-width:0}
html,body{height:100%}
body{font:var(--font-body)/1.3 var(--font-family);color:var(--label-primary);background:var(--window-background);--tint:var(--color-accent);--tint-text:var(--text-accent);--tint-strong:var(--strong-accent)}
#scene{position:relative;min-height:100%;display:flex;flex-direction:column}
[data-fits-content] #scene{width:max-content;min-height:0}
.vstack{display:flex;flex-direction:column}
.hstack{display:flex;flex-direction:row}
.zstack{display:grid}
.zstack>*{grid-area:1/1}
.zstack>.shape{place-self:stretch}
.group{display:contents}
.node,.box{display:flex;flex-direction:column;position:relative}
.frame{display:flex;position:relative;max-width:100%}
.layer{position:absolute;inset:0;pointer-events:none;display:flex}
.spacer{flex:1 1 0}
.divider{border:none;background:var(--color-separator);align-self:stretch;flex:0 0 1px;min-height:1px;min-width:1px}
.text{white-space:pre-wrap;overflow-wrap:anywhere}
.clamp{display:-webkit-box;-webkit-box-orient:vertical;overflow:hidden}
.symbol{display:inline-block;width:1.15em;height:1.15em;flex:none;-webkit-mask:var(--icon) center/contain no-repeat;mask:var(--icon) center/contain no-repeat}
.symbol[style*="--icon"]{background:currentColor}
.label{display:inline-flex;align-items:center;gap:.35em}
.shape{flex:1 1 auto;min-width:1px;min-height:1px}
.image{max-width:100%}
.image.resized{display:block;flex:1 1 auto;align-self:stretch;width:100%;height:100%;object-fit:fill}
button,select,input{font:inherit;color:inherit}
::placeholder{color:var(--label-tertiary)}
.button{display:inline-flex;align-items:center;justify-content:center;gap:.35em;padding:3px 10px;border-radius:var(--control-radius);border:1px solid var(--control-border);background:var(--control-background);cursor:default}
.button.plain,.button.borderless,.button.link{border:none;background:none;padding:0}
.button.link{color:var(--tint-text)}
.button.borderedProminent{background:var(--tint-strong);color:#fff;border-color:transparent}
.button.destructive{color:var(--text-red)}
.button.borderedProminent.destructive{background:var(--strong-red);color:#fff}
:root[data-scheme=dark] .button.borderedProminent{border-color:var(--tint-text)}
:root[data-scheme=dark] .button.borderedProminent.destructive{border-color:var(--text-red)}
.button:disabled,.control:disabled,[aria-disabled=true]{opacity:.45}
[aria-disabled=true] :is(.button,.control):disabled{opacity:1}
.field{padding:3px 6px;border-radius:var(--control-radius);border:1px solid var(--control-border);background:var(--control-background)}
.field.plain{border:none;background:none;padding:0}
.hstack>.field,.frame>.field,.hstack>.node:has(>.field:only-child){flex:1 1 0;width:0}
.node>.field:only-child{width:100%}
.toggle{display:inline-flex;align-items:center;gap:.4em}
.toggle input{accent-color:var(--tint)}
.toggle:has(>input[type=checkbox]){min-height:21px}
.toggle.switch{display:flex;gap:.6em}
.toggle.switch>input{appearance:none;flex:none;margin:0 0 0 auto;width:2.3em;height:1.35em;border-radius:9999px;box-shadow:inset 0 0 0 1px var(--control-border);background-color:var(--label-quaternary);background-image:radial-gradient(circle at .675em 50%,#fff .5em,rgba(0,0,0,.2) calc(.5em + .5px),transparent calc(.5em + 1.25px))}
.toggle.switch>input:checked{box-shadow:none;background-color:var(--tint);background-image:radial-gradient(circle at calc(100% - .675em) 50%,#fff .5em,rgba(0,0,0,.2) calc(.5em + .5px),transparent calc(.5em + 1.25px))}
.stepper{display:inline-flex;align-items:center;gap:.4em}
.picker{display:inline-flex;align-items:center;gap:.4em}
.segmented{display:inline-flex;border:1px solid var(--control-border);border-radius:var(--control-radius);overflow:hidden}
.segmented>button{border:none;background:none;padding:2px 10px}
.segmented>button[aria-checked=true]{background:var(--tint-strong);color:#fff}
.scroll{overflow:auto;flex:1 1 auto}
:is(.node,.box,.frame,.vstack,.hstack):has(.scroll){min-height:0}
.scroll.hidden-indicators{scrollbar-width:none}
.list{display:flex;flex-direction:column;background:var(--control-background);border-radius:var(--control-radius);overflow:auto}
.row{padding:4px 8px}
.row[aria-selected=true]{background:var(--selection)}
.grid{display:grid}
.groupbox{border:1px solid var(--control-border);border-radius:var(--control-radius);padding:8px}
.groupbox>legend{padding:0 4px;color:var(--label-secondary)}
.menu>summary{list-style:none}
.progress{accent-color:var(--tint)}
.canvas{position:relative;flex:1 1 auto;align-self:stretch;min-width:1px;min-height:1px}
.canvas>canvas{position:absolute;inset:0;width:100%;height:100%}
.geometry{display:flex;flex-direction:column;flex:1 1 auto;min-height:0}
.custom{position:relative}
.custom>*{position:absolute}
.presentation{position:fixed;inset:0;display:flex;align-items:center;justify-content:center;background:var(--sheet-backdrop)}
.presentation.popover{background:none;pointer-events:none}
.presentation>.surface{pointer-events:auto;background:var(--window-background);border-radius:var(--sheet-radius);box-shadow:0 8px 30px rgba(0,0,0,.3);display:flex;flex-direction:column;max-width:90vw;max-height:90vh;overflow:auto}
.presentation.alert>.surface,.presentation.confirmationDialog>.surface{padding:16px;gap:10px;width:260px;text-align:center}
.presentation .title{font-weight:700}
.presentation .actions{display:flex;flex-direction:column;gap:6px}
@media (forced-colors:active){
.toggle.switch>input{forced-color-adjust:none;box-shadow:none;border:1px solid ButtonText;background:Canvas radial-gradient(circle at .675em 50%,ButtonText .42em,transparent calc(.42em + 1px))}
.toggle.switch>input:checked{border-color:Highlight;background:Highlight radial-gradient(circle at calc(100% - .675em) 50%,HighlightText .42em,transparent calc(.42em + 1px))}
.toggle.switch>input:disabled{border-color:GrayText;background:Canvas radial-gradient(circle at .675em 50%,GrayText .42em,transparent calc(.42em + 1px))}
.toggle.switch>input:disabled:checked{background:Canvas radial-gradient(circle at calc(100% - .675em) 50%,GrayText .42em,transparent calc(.42em + 1px))}
.button:not(.plain,.borderless,.link){border:1px solid ButtonText}
.button:is([aria-pressed=true],[aria-current=true]),.segmented>button[aria-checked=true],.row[aria-selected=true],[role=option][aria-selected=true]{forced-color-adjust:none;background:Highlight;color:HighlightText;border-color:Highlight}
:is(.button[aria-pressed=true],.button[aria-current=true],.segmented>button[aria-checked=true],.row[aria-selected=true],[role=option][aria-selected=true]) *{color:inherit!important}
.segmented{border-color:ButtonText}
:focus-visible{outline:2px solid Highlight;outline-offset:1px}
.symbol[style*="--icon"]{forced-color-adjust:none;background:CanvasText}
:is(.button,button) .symbol[style*="--icon"]{background:ButtonText}
:is(.button[aria-pressed=true],.button[aria-current=true],[aria-selected=true],[aria-checked=true]) .symbol[style*="--icon"]{background:HighlightText}
:is(:disabled,[aria-disabled=true]) .symbol[style*="--icon"]{background:GrayText}
.list,.groupbox,.field,.presentation>.surface{border:1px solid CanvasText}
.divider{forced-color-adjust:none;background:CanvasText}}
.tappable{cursor:pointer}
.spoken{position:absolute;width:1px;height:1px;overflow:hidden;clip-path:inset(50%);white-space:nowrap}
.size-mini,.size-small{font-size:11px}
.size-large,.size-extraLarge{font-size:15px}
.shape{align-self:stretch}
@keyframes symbol-bounce-0{0%,100%{transform:none}30%{transform:translateY(-22%) scale(1.08)}60%{transform:translateY(4%)}}
@keyframes symbol-bounce-1{0%,100%{transform:none}30%{transform:translateY(-22%) scale(1.08)}60%{transform:translateY(4%)}}
)css";

} // namespace

// The view points at static storage, so it stays valid for the whole run and costs no copy. Order
// within the sheet matters: the forced-colours block wins over equally specific rules only by
// following them, and there the switch's disabled rule must come after its checked one. A disabled
// control inside a disabled node is set back to opacity 1, since .45 twice would leave about .2.
// The two `symbol-bounce` keyframes are alike because changing an element's animation name
// restarts the motion, while setting the same name again does not. The text must not contain the
// raw literal's closing sequence or a closing style tag.
std::string_view stylesheet() { return kStylesheet; }

} // namespace mirelund::platform::ui::html
