// Writes small pages whose layout the browser test measures in Chromium: how frames, stacks, spacers, switches
// and backgrounds are placed. Each scene names the boxes the test reads with accessibility identifiers.
// Argument: the folder to write "<scene>-<scheme>.html" into.

#include "Platform/Ui/Testing/UiHarness.h"
#include "Platform/Ui/View.h"
#include "Platform/UiHtml/HtmlRenderer.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace mirelund::platform;
using namespace mirelund::platform::ui;

namespace {

// A column whose buttons a spacer pushes to the bottom; it fills the frame it is given only by being flexible.
struct LayoutColumn {
    bool operator==(const LayoutColumn&) const = default;
    Node body(ViewContext&) const {
        return vstack(
                   HorizontalAlignment::leading, 12,
                   {
                       text("Short title"),
                       vstack(HorizontalAlignment::leading, 8, {text("A line of body text.")}).fixedSize(false, true),
                       spacer(0),
                       hstack({button("Back", [] {}).accessibilityIdentifier("back"), spacer(0),
                               button("Next", [] {}).accessibilityIdentifier("next")}),
                   })
            .padding(EdgeInsets{22, 22, 20, 22})
            .frame(Frame::filling(Alignment::topLeading()));
    }
};

// 680 × 340: the column 300 wide on the left, moved and faded as an entrance would, and a flexible area beside it.
Node columnInFixedFrame() {
    Frame column;
    column.width = 300;
    column.maxHeight = kInfinity;
    return hstack(VerticalAlignment::center, 0,
                  {
                      view(LayoutColumn{}).opacity(0.99).offset(0, 0).frame(column).accessibilityIdentifier("column"),
                      text("Beside")
                          .padding(14)
                          .frame(Frame::filling(Alignment::center()))
                          .background(Color::named("gray").withOpacity(0.3)),
                  })
        .frame(680, 340)
        .accessibilityIdentifier("card");
}

// A boxed switch under a paragraph, in a column 300 wide whose body keeps its ideal height: the box spans the
// column and the switch sits at its trailing edge. A disabled switch is dimmed once, not once for each element
// that says it is disabled.
Node switchInBox(bool on, bool enabled = true) {
    Frame wide;
    wide.maxWidth = kInfinity;
    wide.alignment = Alignment::leading();
    Node row = toggle("Open at login", Binding<bool>([on] { return on; }, [](bool) {}))
                   .frame(wide)
                   .toggleStyle(ToggleStyle::switchStyle)
                   .controlSize(ControlSize::mini)
                   .disabled(!enabled)
                   .accessibilityIdentifier("row");
    Node box = std::move(row)
                   .padding(10)
                   .frame(wide)
                   .background(RoundedRectangle{8}, Color::named("gray").withOpacity(0.2))
                   .accessibilityIdentifier("box");
    return vstack(HorizontalAlignment::leading, 12,
                  {
                      text("Short"),
                      vstack(HorizontalAlignment::leading, 8,
                             {text("A note."), vstack(HorizontalAlignment::leading, 6, {std::move(box)})})
                          .fixedSize(false, true),
                  })
        .padding(20)
        .frame(300, 200, Alignment::topLeading());
}

// A tag: text on a capsule that a faded shape fills, as a view behind it.
Node tagOnCapsule() {
    return hstack(
               VerticalAlignment::center, 8,
               {
                   text("New")
                       .foregroundStyle(HierarchicalStyle::tint)
                       .padding(EdgeInsets::symmetric(8, 2))
                       .background(shape(Capsule{CornerStyle::continuous}).fill(HierarchicalStyle::tint).opacity(0.14))
                       .accessibilityIdentifier("tag"),
                   text("Beside"),
               })
        .padding(20);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: UiLayoutPages <folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    struct Scene {
        const char* name;
        Node root;
    };
    for (auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        Scene scenes[] = {
            {"column", columnInFixedFrame()}, {"switch-off", switchInBox(false)},
            {"switch-on", switchInBox(true)}, {"switch-disabled", switchInBox(true, false)},
            {"tag", tagOnCapsule()},
        };
        for (auto& scene : scenes) {
            UiHarness ui;
            EnvironmentValues environment;
            environment.colorScheme = scheme;
            auto& host = ui.show(std::move(scene.root), environment);
            const std::string markup = html::renderScene(html::RenderInputs{&host.tree(), host.presentations(), {}});
            const std::string name = std::string(scene.name) + (scheme == ColorScheme::dark ? "-dark" : "-light");
            std::ofstream(folder / (name + ".html"))
                << html::renderPage(html::PageParts{name, scheme, "en-US", markup, {}});
        }
    }
    return 0;
}
