/*
 * Renders node trees to HTML and compares the markup with expected text, either whole or by
 * fragments that must or must not occur. Trees built by hand go straight to renderScene with
 * identities set where a check needs them, while tests of bound values and presentations first
 * show the view in a UiHarness, whose host expands the tree. Other tests cover the page around a
 * scene, the language tag taken from a locale, and the icon file behind each symbol name.
 */
#include "DesignSystem/SymbolCatalogue.h"
#include "Platform/UiHtml/HtmlRenderer.h"
#include "Platform/UiHtml/Stylesheet.h"
#include "Platform/UiHtml/SymbolIcons.h"
#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace mirelund::platform::ui::html {
namespace {

// Renders a lone node, without presentations, and returns what lies inside the scene's main
// element. The 7 is the length of "</main>". The wrapper is checked first, because the cut goes by
// length alone and would otherwise return the wrong part.
std::string markupOf(const Node& node) {
    const std::string scene = renderScene(RenderInputs{&node, {}, {}});
    const std::string open = "<main id=\"scene\">";
    EXPECT_TRUE(scene.starts_with(open) && scene.ends_with("</main>"));
    return scene.substr(open.size(), scene.size() - open.size() - 7);
}

// Stands in for the host, which gives nodes their identities when it expands a tree. Without it
// data-id is written empty, as many expected fragments here show. The node is taken by value, so
// the caller's own copy is unchanged.
Node withIdentity(Node node, std::string identity) {
    node.identity = std::move(identity);
    return node;
}

// The markup is the entire content expected for the node, so one more wrapper or a moved attribute
// fails the case.
struct MarkupCase {
    const char* name;
    Node node;
    std::string markup;
};

// Modifiers are written as nested boxes, and their order decides the nesting: padding then
// background puts the colour layer outside the padded box, while background then padding puts the
// padded box around the colour. Others have a fixed place, such as opacity and offset, which share
// one box outside the clip.
TEST(HtmlRenderer, WritesEachKindAndModifierInItsFixedOrder) {
    // EdgeInsets{1, 2, 3, 4} is top, leading, bottom, trailing, but CSS wants top, right, bottom,
    // left, so it is written 1px 4px 3px 2px. A colour name that is not a plain token becomes
    // transparent and its text never reaches the style. An offset of 1e308 is held at
    // 1000000000px.
    const MarkupCase cases[] = {
        {"a stack's spacing and alignment", vstack(HorizontalAlignment::leading, 12, {text("a"), text("b")}),
         R"(<div class="vstack" style="gap:12px;align-items:flex-start;"><span class="text">a</span><span class="text">b</span></div>)"},
        {"the default spacing", hstack({text("a")}),
         R"(<div class="hstack" style="gap:8px;align-items:center;"><span class="text">a</span></div>)"},
        {"a depth stack is one cell", zstack(Alignment::topLeading(), {text("a")}),
         R"(<div class="zstack" style="place-items:start start;"><span class="text">a</span></div>)"},
        {"text is escaped", text("<b>&\"'"), R"(<span class="text">&lt;b&gt;&amp;&quot;&#39;</span>)"},
        {"a background covers the padding inside it",
         text("a").padding(EdgeInsets{1, 2, 3, 4}).background(Color::named("blue")),
         R"(<div class="node"><div class="box"><div class="layer" style="background:var(--color-blue);"></div>)"
         R"(<div class="box" style="padding:1px 4px 3px 2px;"><span class="text">a</span></div></div></div>)"},
        {"a padding after a background pads outside it", text("a").background(Color::named("blue")).padding(8),
         R"(<div class="node"><div class="box" style="padding:8px 8px 8px 8px;"><div class="group"><div class="node"><div class="box">)"
         R"(<div class="layer" style="background:var(--color-blue);"></div><span class="text">a</span></div></div></div></div></div>)"},
        {"an exact frame aligns its content", text("a").frame(100, 20, Alignment::leading()),
         R"(<div class="node" style="flex-shrink:0;"><div class="frame" style="justify-content:flex-start;)"
         R"(align-items:center;width:100px;height:20px;"><span class="text">a</span></div></div>)"},
        {"opacity and offset outside the clip", text("a").clipShape(RoundedRectangle{4}).opacity(0.5).offset(2, -3),
         R"(<div class="node"><div class="box" style="opacity:0.5;transform:translate(2px,-3px);">)"
         R"(<div class="box" style="overflow:hidden;border-radius:4px;"><span class="text">a</span></div></div></div>)"},
        {"a named colour with opacity", text("a").foregroundStyle(Color::named("accent").withOpacity(0.5)),
         R"(<div class="node" style="color:color-mix(in srgb,var(--text-accent,var(--color-accent)) 50%,transparent);"><span class="text">a</span></div>)"},
        {"a fill in the shade that carries white text", text("a").background(Color::named("strong-green")),
         R"(<div class="node"><div class="box"><div class="layer" style="background:var(--strong-green,var(--color-green));">)"
         R"(</div><span class="text">a</span></div></div>)"},
        {"a literal colour", text("a").foregroundStyle(Color::rgb(1, 0, 0, 0.25)),
         R"(<div class="node" style="color:rgba(255,0,0,0.25);"><span class="text">a</span></div>)"},
        {"a name that is no token is never written", text("a").foregroundStyle(Color::named("x);}body{color:red")),
         R"(<div class="node" style="color:transparent;"><span class="text">a</span></div>)"},
        {"a hierarchical level and a tint",
         text("a").foregroundStyle(HierarchicalStyle::secondary).tint(Color::named("green")),
         R"(<div class="node" style="color:var(--label-secondary);--tint:var(--color-green);--tint-text:var(--text-green,var(--color-green));)"
         R"(--tint-strong:var(--strong-green,var(--color-green));"><span class="text">a</span></div>)"},
        {"a font with its weight and digits",
         text("1").font(Font{TextStyle::caption}).fontWeight(FontWeight::bold).monospacedDigit(),
         R"(<div class="node" style="font-size:var(--font-caption);font-weight:700;font-variant-numeric:tabular-nums;"><span class="text">1</span></div>)"},
        {"a symbol of the set", symbol("lock.fill"),
         R"x(<span class="symbol" style="--icon:url(icons/filled/lock.svg)" aria-hidden="true"></span>)x"},
        {"a symbol without an icon is an empty box", symbol("no.such.symbol"),
         R"(<span class="symbol" aria-hidden="true"></span>)"},
        {"a button names its identity; a disabled one says so",
         withIdentity(button("Go", [] {}), "0/button").disabled(true),
         R"(<div class="node" aria-disabled="true"><button class="button automatic" type="button" data-id="0/button" disabled>)"
         R"(<span class="text">Go</span></button></div>)"},
        {"a link keeps only a web or mail URL", withIdentity(link("Help", "javascript:alert(1)"), "1"),
         R"(<a class="button link" href="#" data-id="1"><span class="text">Help</span></a>)"},
        {"accessibility and help",
         text("a").accessibilityLabel("Alpha").help("Tip \"x\"").accessibilityAddTraits(AccessibilityTrait::header),
         R"(<div class="node" title="Tip &quot;x&quot;" role="heading" aria-level="2" aria-label="Alpha"><span class="text">a</span></div>)"},
        {"a stack with a spacer takes the room offered, the spacer's minimum runs along it, and the stack around grows "
         "with it",
         hstack({vstack({spacer(10)})}),
         R"(<div class="node" style="align-self:stretch;flex-grow:1;"><div class="hstack" style="gap:8px;align-items:center;flex-grow:1;">)"
         R"(<div class="node" style="align-self:stretch;"><div class="vstack" style="gap:8px;align-items:center;flex-grow:1;">)"
         R"(<div class="spacer" style="min-height:10px;"></div></div></div></div></div>)"},
        {"a shape fills with a gradient",
         shape(Capsule{}).fill(LinearGradient{{{Color::named("blue"), 0}, {Color::named("red"), 1}}}),
         R"(<div class="shape" style="border-radius:9999px;background:linear-gradient(180deg,var(--color-blue) 0%,var(--color-red) 100%);"></div>)"},
        {"lengths too large to scale are held at the written range", text("a").offset(1e308, -1e20),
         R"(<div class="node"><div class="box" style="transform:translate(1000000000px,-1000000000px);"><span class="text">a</span></div></div>)"},
    };
    // The trace names the failing case, since a difference in long markup says little by itself.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(markupOf(c.node), c.markup);
    }
}

// What assistive technology reads goes on the element that has the role: the control, picture or dialog itself,
// or a view's own box where its traits give it one.
struct SpokenCase {
    // The checks are fragments rather than whole markup, so a case states only the attributes it
    // is about and does not break when unrelated markup changes.
    const char* name;
    Node node;
    std::vector<std::string> written;
    // Empty by default, so a case with nothing to rule out can leave it off.
    std::vector<std::string> absent = {};
};

// Each case ties an attribute to the element that must carry it by putting both in one fragment.
// An attribute written on a box around a button would still be in the markup, but not next to the
// button's own tag, so the search would fail.
TEST(HtmlRenderer, WritesEachTraitAndAccessibilityModifierOnTheElementThatHasTheRole) {
    // These bindings return a constant and ignore writes, which is enough here because the cases
    // only render and nothing is pressed or typed.
    Binding<bool> off([] { return false; }, [](bool) {});
    Binding<std::string> empty([] { return std::string(); }, [](std::string) {});
    Binding<double> five([] { return 5.0; }, [](double) {});
    // The host fills in the list's chosen row as it expands the tree.
    auto chosenSecond = [](Node list) {
        // The selection binding below holds nothing, so this value alone makes the second row the
        // chosen one. That row gets tabindex 0 and the first gets -1, so the list is entered at
        // the chosen row.
        list.as<List>()->shown = "b";
        return list;
    };
    // The selection is optional, and an empty one is a valid value: it means that no row is
    // chosen.
    Binding<std::optional<std::string>> none([] { return std::optional<std::string>(); },
                                             [](std::optional<std::string>) {});
    // Ends right after the empty data-id, so whatever a case appends must come directly next in
    // the tag. This pins the order of attributes as well as their presence.
    const std::string aButton = R"(<button class="button automatic" type="button" data-id="")";
    // Some cases show how texts are joined: a button "Sound" with the value "On" is named "Sound,
    // On", because the value has no place of its own in that role. A disabled button with a reason
    // is written with aria-disabled instead of disabled, so it can still take focus. Its absent
    // fragment " disabled" starts with a space, so it finds the bare attribute but not the end of
    // aria-disabled. Combined children are read as one text, unless a control is among them; then
    // they become a named group.
    SpokenCase cases[] = {
        {"a label names the button, not a box around it",
         button("Select", [] {}).accessibilityLabel("Select List 1"),
         {aButton + R"( aria-label="Select List 1"><span class="text">Select</span></button>)"},
         {"<div"}},
        {"a hint describes it",
         button("Go", [] {}).accessibilityHint("Starts now"),
         {aButton + R"( aria-description="Starts now">)"}},
        {"a value follows the name where the role has none",
         button("Sound", [] {}).accessibilityValue("On"),
         {aButton + R"( aria-label="Sound, On">)"}},
        {"an identifier and help",
         button("Go", [] {}).accessibilityIdentifier("go").help("Tip"),
         {aButton + R"( title="Tip" data-testid="go">)"}},
        {"hidden", button("Go", [] {}).accessibilityHidden(), {aButton + R"( aria-hidden="true" tabindex="-1">)"}},
        {"a view pressed like a button is reached like one",
         text("Open").onTapGesture([] {}).accessibilityAddTraits(AccessibilityTrait::button),
         {R"(<div class="tappable node" data-id="" data-tap="1" role="button" tabindex="0">)"}},
        {"a header has a level",
         text("Lists").accessibilityAddTraits(AccessibilityTrait::header),
         {R"(<div class="node" role="heading" aria-level="2"><span class="text">Lists</span></div>)"}},
        {"a link",
         text("More").accessibilityAddTraits(AccessibilityTrait::link),
         {R"(<div class="node" role="link">)"}},
        {"a drawing that is a picture",
         shape(Circle{}).accessibilityAddTraits(AccessibilityTrait::image).accessibilityLabel("A dot"),
         {R"(role="img" aria-label="A dot">)"}},
        {"a picture without a name stays a drawing",
         shape(Circle{}).accessibilityAddTraits(AccessibilityTrait::image),
         {},
         {"role="}},
        {"a toggle is a switch that says whether it is on",
         button("Mute", [] {})
             .accessibilityAddTraits(AccessibilityTrait::toggle)
             .accessibilityAddTraits(AccessibilityTrait::selected),
         {aButton + R"( role="switch" aria-checked="true">)"}},
        {"a selected view that is no option is the current one",
         button("Blue", [] {}).accessibilityAddTraits(AccessibilityTrait::selected),
         {aButton + R"( aria-current="true">)"}},
        {"a chip is a toggle button, pressed when chosen, and never the current one",
         hstack(
             {button("Social", [] {}).accessibilityPressed(true).accessibilityAddTraits(AccessibilityTrait::selected),
              button("News", [] {}).accessibilityPressed(false)}),
         {aButton + R"( aria-pressed="true">)", aButton + R"( aria-pressed="false">)"},
         {"aria-current"}},
        {"a countdown is a timer read when reached, never a live region",
         text("29:55")
             .accessibilityLabel("Time left")
             .accessibilityValue("29:55")
             .accessibilityAddTraits(AccessibilityTrait::updatesFrequently),
         {R"(role="timer" aria-label="Time left, 29:55" tabindex="0">)"},
         {"aria-live", "spoken"}},
        {"a sentence to announce is handed to the page's status region",
         vstack({text("Blocking")}).accessibilityAnnouncement("Blocking until 11:00."),
         {R"(data-announce="Blocking until 11:00.")"},
         {"aria-live"}},
        {"a disabled button that says why stays reachable and is described by its reason",
         withIdentity(button("15 min", [] {}).disabled(true).help("Too long for this block"), "0/chip"),
         {R"(<button class="button automatic" type="button" data-id="0/chip" aria-disabled="true" aria-describedby="reason-0/chip" title="Too long for this block">)",
          R"(<span hidden id="reason-0/chip">Too long for this block</span></button>)"},
         {" disabled"}},
        {"a disabled button without a reason is simply disabled",
         button("Go", [] {}).disabled(true),
         {R"(data-id="" disabled>)"},
         {"aria-describedby"}},
        {"a removed trait is gone",
         text("a")
             .accessibilityAddTraits(AccessibilityTrait::header)
             .accessibilityRemoveTraits(AccessibilityTrait::header),
         {},
         {"role="}},
        {"children ignored: one text, the content hidden",
         hstack({shape(Circle{}), shape(Circle{})})
             .accessibilityElement(AccessibilityChildren::ignore)
             .accessibilityLabel("Page 1 of 4"),
         {R"(<span class="spoken">Page 1 of 4</span><div class="box" style="flex-grow:1;align-self:stretch;" aria-hidden="true"><div class="hstack")"}},
        {"children combined: their texts as one, hidden symbols left out",
         hstack({symbol("lock").accessibilityHidden(), vstack({text("An update is ready"), text("Version 1.1")})})
             .accessibilityElement(AccessibilityChildren::combine),
         {R"(<span class="spoken">An update is ready, Version 1.1</span>)"}},
        {"around controls the name heads a group instead",
         hstack({text("Extend"), button("15 min", [] {})}).accessibilityElement(AccessibilityChildren::combine),
         {R"(<div class="node" role="group" aria-label="Extend, 15 min">)"},
         {"spoken"}},
        {"a field is named by its title",
         textField("Name", empty),
         {R"(placeholder="Name" autocomplete="off" maxlength="5000" data-id="" aria-label="Name">)"}},
        {"or by its label", textField("Name", empty).accessibilityLabel("List name"), {R"(aria-label="List name">)"}},
        {"a menu picker's select is named by the title",
         picker("Length", empty, {text("5").tag("5")}),
         {R"(<select class="field control" data-id="" aria-label="Length">)"}},
        {"an icon-only button says its title",
         button(label("Delete", "trash").labelStyle(LabelStyle::iconOnly), [] {}),
         {R"(<span class="spoken">Delete</span>)"}},
        {"a named symbol is a picture, any other decorates",
         hstack({symbol("lock").accessibilityLabel("Locked"), symbol("lock")}),
         {R"(role="img" aria-label="Locked"></span>)",
          R"x(<span class="symbol" style="--icon:url(icons/outline/lock.svg)" aria-hidden="true">)x"}},
        {"a switch's modifiers go on its input",
         toggle("Sound", off).accessibilityHint("Plays a chime"),
         {R"(<input class="control" type="checkbox" role="switch" data-id="" aria-description="Plays a chime">)"}},
        {"a picture's name is its alternative text",
         image("logo.png").accessibilityLabel("Mirelund"),
         {R"(alt="Mirelund">)"}},
        {"a stepper is a group named by its title",
         stepper("Minutes", five, 1, 0, 10),
         {R"(<div class="stepper" data-id="" role="group" aria-label="Minutes">)"}},
        {"a progress bar is named by its label and says its value",
         progressView(0.5, 1, "Copying").accessibilityValue("Half"),
         {R"(<progress class="progress" value="0.5" max="1" aria-label="Copying" aria-valuetext="Half">)"}},
        {"a list is named, its rows take focus from the chosen one and carry their own modifiers",
         chosenSecond(list(none, {text("A").tag("a"), text("B").tag("b").accessibilityLabel("Bee")})
                          .accessibilityLabel("Lists")),
         {R"(<div class="list" role="listbox" data-id="" aria-label="Lists">)",
          R"(<div class="row" role="option" data-tag="a" aria-selected="false" tabindex="-1">)",
          R"(<div class="row" role="option" data-tag="b" aria-selected="true" tabindex="0" aria-label="Bee"><span class="text">B</span>)"}},
    };
    // Each node is rendered once, and both lists are searched in that one markup.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string markup = markupOf(c.node);
        // A failure prints the fragment and the whole markup, because the case's name does not
        // show which of several fragments was missing.
        for (const auto& fragment : c.written)
            EXPECT_NE(markup.find(fragment), std::string::npos) << fragment << "\n" << markup;
        // A fragment here must occur nowhere in the markup, including the nodes inside, so these
        // are kept short, such as "role=" or "aria-live".
        for (const auto& fragment : c.absent)
            EXPECT_EQ(markup.find(fragment), std::string::npos) << fragment << "\n" << markup;
    }
}

// A question asked in place is announced as an alert dialog: named by its first text, described by the others
// (not by its buttons' titles), and marked as a layer the page gives focus to.
TEST(HtmlRenderer, AQuestionInPlaceIsAnAlertDialogNamedAndDescribedByItsTexts) {
    // The identities are given by hand because the ids are made from them: "q/0" becomes
    // "text-q/0". The first text names the dialog and the texts "q/1" and "q/3" describe it in
    // tree order. "q/2/0" is a button, so its title is skipped.
    Node question =
        vstack({withIdentity(text("Block 3 sites?"), "q/0"), withIdentity(text("This cannot be stopped early."), "q/1"),
                hstack({withIdentity(button("Cancel", [] {}), "q/2/0")}), withIdentity(text("Until 11:00"), "q/3")})
            .accessibilityQuestion();
    // The question's own identity is written as data-layer, so it has to be set before the render.
    question.identity = "q";
    const std::string markup = markupOf(question);
    for (
        const char* fragment :
        {R"(role="alertdialog" data-layer="q" tabindex="-1" aria-labelledby="text-q/0" aria-describedby="text-q/1 text-q/3">)",
         R"(<div class="node" id="text-q/0"><span class="text">Block 3 sites?</span></div>)",
         R"(<div class="node" id="text-q/3">)"}) {
        // The fragments check both ends of each reference: the dialog names an id, and the text's
        // box carries that same id.
        EXPECT_NE(markup.find(fragment), std::string::npos) << fragment << "\n" << markup;
    }
}

// A dialog is named by its title, a sheet by the first text it shows; modal layers say so. An alert or a
// confirmation asks before something that cannot be taken back: it is an alert dialog said with its sentence.
TEST(HtmlRenderer, PresentationsAreNamedDialogs) {
    // Builds a presentation as the host would hand it to the renderer: a node holding the kind,
    // title and message, with the content as its child. The four layers share the identity
    // "0/sheet", so their title ids are the same and the checks tell them apart by role, name and
    // message.
    auto presented = [](PresentationKind kind, std::string title, Node content, std::string message = {}) {
        Node node{PresentedView{kind, std::move(title), std::move(message)}};
        node.children.push_back(std::move(content));
        return ShownPresentation{"0", "0/sheet", kind, std::move(node)};
    };
    // One of each kind, with the name coming from a different place. The sheet has no title and
    // its symbol is hidden, so it is named "Details". The alert and the confirmation have titles
    // and point at them by id. The popover takes its only text, "Tip".
    const ShownPresentation shown[] = {
        presented(PresentationKind::sheet, {},
                  vstack({symbol("lock").accessibilityHidden(), text("Details"), button("Done", [] {})})),
        presented(PresentationKind::alert, "Sure?", button("OK", [] {})),
        presented(PresentationKind::popover, {}, text("Tip")),
        presented(PresentationKind::confirmationDialog, "Delete \u201cMornings\u201d?", button("Delete", [] {}),
                  "It stops at once."),
    };
    const Node tree = text("Behind");
    // The inputs hold a pointer to the tree, so the tree has to live until the render is done.
    const std::string markup = renderScene(RenderInputs{&tree, shown, {}});
    for (const char* layer :
         {R"(data-layer="0/sheet" role="dialog" aria-modal="true" aria-label="Details">)",
          R"(data-layer="0/sheet" role="alertdialog" aria-modal="true" aria-labelledby="title-0/sheet">)",
          R"(<div class="title" id="title-0/sheet">Sure?</div>)",
          R"(data-layer="0/sheet" role="dialog" aria-label="Tip">)",
          R"(role="alertdialog" aria-modal="true" aria-labelledby="title-0/sheet" aria-describedby="message-0/sheet">)",
          R"(<div class="message" id="message-0/sheet">It stops at once.</div>)"}) {
        // Attributes are matched side by side, which also proves what is missing: in the popover's
        // fragment aria-label follows role directly, so no aria-modal was written between them.
        EXPECT_NE(markup.find(layer), std::string::npos) << layer << "\n" << markup;
    }
}

TEST(HtmlRenderer, ControlsShowTheValuesTheHostExpanded) {
    // Unlike the cases above, these controls are shown by a host, because their current values are
    // read from the bindings when the tree is expanded.
    UiHarness ui;
    // The value has a character that must be escaped, so it is expected back as a&lt;b inside the
    // attribute.
    Observed<std::string> note{"a<b"};
    Observed<bool> on{true};
    Observed<std::string> choice{"two"};
    auto& host = ui.show(vstack({
        textField("Note", Binding<std::string>::to(note)),
        toggle("On", Binding<bool>([&] { return on.get(); }, [&](bool v) { on.set(v); })),
        picker("Pick", Binding<std::string>::to(choice), {text("One").tag("one"), text("Two").tag("two")}),
        picker("Seg", Binding<std::string>::to(choice), {text("One").tag("one"), text("Two").tag("two")})
            .pickerStyle(PickerStyle::segmented),
    }));
    // The tree and the presentations come from the host after it has shown the view, so the markup
    // reflects the expanded controls and not the nodes as they were built.
    const std::string markup = renderScene(RenderInputs{&host.tree(), host.presentations(), {}});
    EXPECT_NE(markup.find(R"(type="text" value="a&lt;b" placeholder="Note")"), std::string::npos) << markup;
    EXPECT_NE(markup.find(R"(role="switch" checked)"), std::string::npos) << markup;
    // Both pickers are bound to the same choice, "two". The menu picker marks its option as
    // selected and the segmented one checks its radio below, so one value is seen in two forms.
    EXPECT_NE(markup.find(R"(<option value="two" selected>Two</option>)"), std::string::npos) << markup;
    // A radio says it is chosen as radios do, not as a pressed button.
    EXPECT_NE(markup.find(R"(role="radio" data-tag="one" aria-checked="false")"), std::string::npos) << markup;
    // The unchosen radio is checked as well as this one, since a renderer that marked both as
    // chosen would pass with this line alone.
    EXPECT_NE(markup.find(R"(role="radio" data-tag="two" aria-checked="true")"), std::string::npos) << markup;
}

// The wording is a function applied to texts as they are written out. The test gives it a visible
// mark, then checks from both sides: texts meant for a person must carry the mark, and typed
// values, identities, tags and URLs must not.
TEST(HtmlRenderer, EveryTextAPersonReadsPassesThroughTheWordingAndNothingElseDoes) {
    UiHarness ui;
    // What the person typed must stay as it is, so this value is looked for below without
    // brackets.
    Observed<std::string> typed{"your Mac"};
    Observed<std::string> choice{"one"};
    // True from the start, so the alert is already presented when the scene renders and its title,
    // message and button can be checked as well.
    Observed<bool> asking{true};
    auto& host = ui.show(
        vstack({
                   text("Hello").help("Tip").accessibilityLabel("Alpha").accessibilityHint("Hint").accessibilityValue(
                       "Half"),
                   label("Lab", "lock.fill"),
                   button("Go", [] {}),
                   textField("Note", Binding<std::string>::to(typed)),
                   picker("Pick", Binding<std::string>::to(choice),
                          {text("One").tag("one"), label("Two", "lock").tag("two")}),
                   picker("Seg", Binding<std::string>::to(choice), {text("A").tag("one")})
                       .pickerStyle(PickerStyle::segmented),
                   menu("More", {button("Item", [] {})}),
                   groupBox("Box", {text("Inside")}),
                   link("Help", "https://example.com/Mac"),
                   image("logo.png").accessibilityLabel("Pic"),
               })
            .alert(
                "Sure?", Binding<bool>::to(asking), [] { return button("OK", [] {}); }, "Really"));
    // The wording puts brackets around its text, so a text that was passed through is easy to tell
    // from one that was not, and a text passed through twice would have two pairs.
    RenderInputs inputs{
        &host.tree(), host.presentations(), {}, [](std::string_view text) { return "[" + std::string(text) + "]"; }};
    const std::string markup = renderScene(inputs);

    // Joined texts are worded one by one before they are joined: the label and value give
    // "[Alpha], [Half]" and not "[Alpha, Half]". Each fragment also holds the markup around the
    // text, so the same word elsewhere cannot satisfy it.
    for (const char* worded : {R"(<span class="text">[Hello]</span>)",
                               R"(title="[Tip]")",
                               R"(<span class="spoken">[Alpha], [Half]</span>)",
                               R"(aria-description="[Hint]")",
                               R"(<span class="text">[Lab]</span>)",
                               R"(<span class="text">[Go]</span>)",
                               R"(placeholder="[Note]")",
                               R"(<span class="text">[Pick]</span>)",
                               R"(>[One]</option>)",
                               R"(>[Two]</option>)",
                               R"(aria-label="[Seg]")",
                               R"(<span class="text">[A]</span>)",
                               R"(<summary class="button">[More]</summary>)",
                               R"(<span class="text">[Item]</span>)",
                               R"(<legend>[Box]</legend>)",
                               R"(<span class="text">[Inside]</span>)",
                               R"(<span class="text">[Help]</span>)",
                               R"(alt="[Pic]")",
                               R"(">[Sure?]</div>)",
                               R"(">[Really]</div>)",
                               R"(<span class="text">[OK]</span>)"}) {
        EXPECT_NE(markup.find(worded), std::string::npos) << worded;
    }
    // What the person typed, identities, tags, URLs and the markup's own attributes keep their bytes.
    EXPECT_NE(markup.find(R"(value="your Mac")"), std::string::npos);
    EXPECT_NE(markup.find(R"(href="https://example.com/Mac")"), std::string::npos);
    // Matches one of these attributes when its value has an opening bracket anywhere before the
    // closing quote. No such value in this scene has a bracket of its own, so a match means that
    // the wording reached text it must leave alone.
    const std::regex kept(R"re((value|data-id|data-tag|data-layer|href|src|class|style|type|role)="[^"]*\[)re");
    EXPECT_FALSE(std::regex_search(markup, kept)) << markup;

    // Without a wording function the texts are written unchanged, so a caller need not supply one.
    inputs.wording = {};
    EXPECT_NE(renderScene(inputs).find(R"(<span class="text">Hello</span>)"), std::string::npos);
}

// Checks a larger scene for two things: rendering it again gives the same bytes, and the style
// tokens it names exist in the stylesheet. The same scene text is then placed in pages with
// different options.
TEST(HtmlRenderer, TheFixtureSceneRendersTheSameBytesEachTimeAndNamesOnlyDefinedTokens) {
    UiHarness ui;
    testing::FixtureModels models(ui.tasks);
    // Twenty-four generated names fill the fixture's lists before the scene is shown, so the first
    // render already has them.
    models.lists.setNames(testing::fixtureListNames(24));
    auto& host = ui.show(testing::fixtureScene(models));
    const RenderInputs inputs{&host.tree(), host.presentations(), {}};
    const std::string first = renderScene(inputs);
    EXPECT_EQ(renderScene(inputs), first);
    // Two empty scenes would also be equal, so this makes sure that the fixture's content is
    // really there.
    EXPECT_NE(first.find("25 minutes"), std::string::npos);

    // Every token the page names is defined by the stylesheet, and the dark scheme overrides the colours.
    const std::string css(stylesheet());
    // The closing bracket must follow the name directly, so only uses without a fallback are
    // collected. In var(--text-green,var(--color-green)) that is color-green: text-green may be
    // undefined because it has a fallback.
    const std::regex use(R"(var\(--([A-Za-z0-9_-]+)\))");
    std::set<std::string> used;
    for (std::sregex_iterator it(first.begin(), first.end(), use), end; it != end; ++it) used.insert((*it)[1]);
    // The stylesheet's own uses are added to the scene's, since one token can be defined through
    // another that the scene never names.
    for (std::sregex_iterator it(css.begin(), css.end(), use), end; it != end; ++it) used.insert((*it)[1]);
    used.erase("icon"); // each symbol sets its own
    // The colon after the name tells a definition from a use, and the two dashes before it keep a
    // token from matching the tail of a longer name.
    for (const auto& token : used) EXPECT_NE(css.find("--" + token + ":"), std::string::npos) << token;
    // The dark block's position is the starting point of the searches below. Without it they would
    // be met by the light definitions earlier in the sheet, so a sheet that lacks the block stops
    // the test here.
    const auto dark = css.find(":root[data-scheme=dark]{");
    ASSERT_NE(dark, std::string::npos);
    for (const char* token : {"--color-blue:", "--label-primary:", "--window-background:"}) {
        EXPECT_NE(css.find(token, dark), std::string::npos) << token;
    }

    // The fields are the title, the scheme, the locale, the scene and the scripts. With an empty
    // locale the html tag has no lang attribute, which the exact start below confirms.
    const std::string page = renderPage({"Focus", ColorScheme::dark, {}, first, {"page.js"}});
    EXPECT_TRUE(page.starts_with(R"(<!doctype html><html data-scheme="dark"><head>)"));
    EXPECT_NE(page.find(R"(<script src="page.js"></script></body></html>)"), std::string::npos);
    EXPECT_NE(page.find(R"(<link rel="icon" href="data:,">)"), std::string::npos) << "no icon asked for";
    // The false before the icon is the option to follow the scheme. It has to be given here to
    // reach the icon's place in the list.
    EXPECT_NE(renderPage({"Focus", ColorScheme::dark, {}, first, {}, false, "app-icon.png"})
                  .find(R"(<link rel="icon" href="app-icon.png">)"),
              std::string::npos);
    // Both flags are on and the icon is empty. They add data-follows-scheme and data-fits-content
    // to the html tag, in that order and after the scheme.
    EXPECT_TRUE(
        renderPage({"Focus", ColorScheme::dark, {}, first, {}, true, {}, true})
            .starts_with(
                R"(<!doctype html><html data-scheme="dark" data-follows-scheme="" data-fits-content=""><head>)"))
        << "a page sized to its content";
    // Here a locale is given, so lang follows the scheme.
    EXPECT_TRUE(renderPage({"Focus", ColorScheme::light, "de-CH", first, {}})
                    .starts_with(R"(<!doctype html><html data-scheme="light" lang="de-CH"><head>)"));
}

// A screen reader reads the page in the person's language; a locale it cannot name leaves the language unsaid.
TEST(HtmlRenderer, APageTakesItsLanguageFromTheLocale) {
    // The encoding after a dot and the variant after an at sign are dropped, and the underscore
    // becomes a hyphen: "de_CH.UTF-8@euro" gives "de-CH". "C" and "POSIX" name no language. A part
    // that is empty, too long or holds other characters makes the whole result empty, so no half
    // of a malformed locale is used and markup in it cannot reach the page.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US", "en-US"},
        {"de_CH.UTF-8@euro", "de-CH"},
        {"sr_RS@latin", "sr-RS"},
        {"fr", "fr"},
        {"C", ""},
        {"POSIX.UTF-8", ""},
        {"", ""},
        {"en_US\"><script>", ""},
        {"_US", ""},
        {"en_", ""},
        {"toolongpart_US", ""},
    };
    // The locale is the message on failure, because several cases expect the same empty tag.
    for (const auto& [locale, tag] : cases) EXPECT_EQ(languageTag(locale), tag) << locale;
}

// Goes through the catalogue's names, so a symbol added there without an icon in the set fails
// here instead of showing as an empty box.
TEST(SymbolIcons, EverySymbolTheApplicationNamesHasAnIconFileOfTheSet) {
    for (auto name : design::SymbolCatalogue::names()) {
        SCOPED_TRACE(std::string(name));
        auto file = symbolIconFile(name);
        // This has to stop the test, since the file name is dereferenced next. It ends the whole
        // loop, so only the first name without an icon is reported.
        ASSERT_TRUE(file);
        std::ifstream in(std::filesystem::path(MIRELUND_ICONS_DIR) / std::string(*file));
        std::string head(4, '\0');
        // Reading four bytes fails for a file that is absent as well as for one that is too short,
        // so no separate check that it exists is needed.
        ASSERT_TRUE(in.read(head.data(), 4));
        EXPECT_EQ(head, "<svg");
    }
    // The icon set's licence has to stay in the same folder as the icons.
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(MIRELUND_ICONS_DIR) / "LICENSE"));
}

} // namespace
} // namespace mirelund::platform::ui::html
