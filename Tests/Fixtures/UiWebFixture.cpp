// Serves the view layer's fixture scene for the browser tests, and beside it ("keys/") a column of each control
// kind with a default and a cancel action, which shows what its controls did, each followed by ";", and the
// values they hold; both again in the dark scheme ("fixture-dark/", "keys-dark/"), and the keys' column laid out
// at its own size, as a window sized to its content shows it ("keys-fitted/"). Prints the fixture scene's
// URL on its first line, then serves until its standard input closes. Arguments: the address file, and the
// folder of the page's assets.

#include "PageFixture.h"

#include "Platform/Observation/Observed.h"
#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/View.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

using namespace mirelund::platform;

namespace {

struct KeysModels {
    // The column's first line shows this after "Log:", and the handlers that `logs` builds append
    // to it. Entries are never removed, so a test reads the whole run of presses in order.
    Observed<std::string> log;
    Observed<bool> sound{false};
    Observed<std::string> name;
    // Has to equal the tag of one of the picker's entries, here "5" or "10"; `breaks` likewise
    // starts on the tag "none".
    Observed<std::string> length{"5"};
    Observed<std::string> breaks{"none"};
    Observed<double> minutes{3};
    // 9 * 60 = 540, and the line of held values prints that plain number, "starts 540", not a time
    // of day.
    Observed<int> starts{9 * 60};
    Observed<bool> remind{false};
    // Starts on the tag of the list's first row. With nothing chosen the line of held values reads
    // "list none".
    Observed<std::optional<std::string>> chosen{std::string("reading")};
    // The "Delete…" button sets this to true, and the alert is bound to it.
    Observed<bool> asking{false};
};

// A scene is no more than a pointer to its models, so two scenes over the same models are equal
// whatever values these hold. The models must outlive the host that shows the scene.
struct KeysScene {
    KeysModels* models;
    bool operator==(const KeysScene&) const = default;

    ui::Node body(ui::ViewContext&) const {
        KeysModels* m = models;
        // Builds a handler that adds its entry and ";" when it runs: Skip and then Continue make
        // the log "skip;continue;". Handlers run after `body` has returned, so each holds the
        // pointer and the entry by value.
        auto logs = [m](std::string entry) { return [m, entry] { m->log.set(m->log.get() + entry + ";"); }; };
        // At the start this reads "Held: length 5, breaks none, minutes 3, starts 540, remind off,
        // list reading". The cast drops no fraction, as the minutes start at 3 and the stepper is
        // given a step of 1. `sound` and `name` are not in the line, so a change to them does not
        // show here.
        const std::string held = "Held: length " + m->length.get() + ", breaks " + m->breaks.get() + ", minutes " +
                                 std::to_string(static_cast<int>(m->minutes.get())) + ", starts " +
                                 std::to_string(m->starts.get()) + ", remind " + (m->remind.get() ? "on" : "off") +
                                 ", list " + m->chosen.get().value_or("none");
        return ui::vstack(
                   ui::HorizontalAlignment::leading, 8,
                   {
                       ui::text("Log:" + m->log.get()),
                       ui::text(held),
                       ui::textField("Name", Binding<std::string>::to(m->name), logs("submit")),
                       ui::button("Skip", logs("skip")),
                       ui::link("Help", "https://example.com/help"),
                       ui::toggle("Sound", Binding<bool>::to(m->sound)).toggleStyle(ui::ToggleStyle::switchStyle),
                       ui::menu("More", {ui::button("Rename", logs("rename"))}),
                       ui::text("Every other control").accessibilityAddTraits(ui::AccessibilityTrait::header),
                       ui::picker("Length", Binding<std::string>::to(m->length),
                                  {ui::text("5 minutes").tag("5"), ui::text("10 minutes").tag("10")}),
                       ui::picker("Breaks", Binding<std::string>::to(m->breaks),
                                  {ui::text("None").tag("none"), ui::text("25/5").tag("25")})
                           .pickerStyle(ui::PickerStyle::segmented),
                       ui::stepper("Minutes", Binding<double>::to(m->minutes), 1, 0, 10),
                       ui::timePicker("Starts", Binding<int>::to(m->starts)),
                       ui::toggle("Remind me", Binding<bool>::to(m->remind)).toggleStyle(ui::ToggleStyle::checkbox),
                       ui::list(Binding<std::optional<std::string>>::to(m->chosen),
                                {ui::text("Reading").tag("reading"), ui::text("Social").tag("social"),
                                 ui::text("News").tag("news")})
                           .accessibilityLabel("Lists")
                           .frame(220, 84),
                       ui::text("Tap me")
                           .onTapGesture(logs("tapped"))
                           .accessibilityAddTraits(ui::AccessibilityTrait::button),
                       ui::button("Delete…", [m] { m->asking.set(true); })
                           .alert("Delete the list?", Binding<bool>::to(m->asking),
                                  [logs] {
                                      // `logs` is captured by value because the alert's content
                                      // may be built after `body` has returned and its local
                                      // variables are gone.
                                      return ui::group(
                                          {ui::button("Delete", logs("delete"), ui::ButtonRole::destructive),
                                           ui::button("Keep", logs("keep"), ui::ButtonRole::cancel)});
                                  }),
                       ui::button("Continue", logs("continue")).keyboardShortcut(ui::KeyboardShortcut::defaultAction()),
                       ui::button("Cancel", logs("cancel")).keyboardShortcut(ui::KeyboardShortcut::cancelAction()),
                   })
            .padding(14);
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: UiWebFixture <address file> <assets folder>\n";
        return 2;
    }
    // Declared before the hosts, and so destroyed after them: they are built on its queues, clock
    // and loggers.
    mirelund::fixtures::PageFixture fixture;
    // Each scheme's pages have models of their own, so that one page's presses never show on another.
    struct Pages {
        std::unique_ptr<ui::testing::FixtureModels> models;
        KeysModels keysModels;
        std::unique_ptr<ui::ViewHost> host;
        std::unique_ptr<ui::ViewHost> keys;
    };
    // Index 0 is light and 1 is dark. The array never moves its elements, so the pointers that the
    // scenes and the link handler keep to `keysModels` stay good.
    Pages pages[2];
    // The keys' column once more, laid out at its own size as the popover is.
    KeysModels fittedModels;
    std::unique_ptr<ui::ViewHost> fitted;
    // The hosts are built and started on the fixture's main queue, and the last block takes them
    // down there too. `serve` needs the pointers set here, so this step has to be complete before
    // it.
    fixture.onMain([&] {
        // This host gets a plain environment with neither a scheme nor a link handler, so a press
        // on "Help" in the fitted column adds no "opened" entry to its log.
        fitted =
            std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(), fixture.logger("ui"),
                                           ui::EnvironmentValues{}, ui::view(KeysScene{&fittedModels}));
        fitted->start();
        for (auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
            Pages& p = pages[scheme == ui::ColorScheme::dark ? 1 : 0];
            p.models = std::make_unique<ui::testing::FixtureModels>(fixture.tasks);
            // The 24 names are set before the host starts, so the lists are filled when the scene
            // is first drawn.
            p.models->lists.setNames(ui::testing::fixtureListNames(24));
            ui::EnvironmentValues environment;
            environment.colorScheme = scheme;
            p.host =
                std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(), fixture.logger("ui"),
                                               environment, ui::testing::fixtureScene(*p.models));
            p.host->start();
            KeysModels* keysModels = &p.keysModels;
            // Set after the fixture scene's host was built with this environment, so only the
            // keys' column logs its links. A press on "Help" adds "opened ", the link's address
            // and ";".
            environment.openURL = [keysModels](std::string url) {
                keysModels->log.set(keysModels->log.get() + "opened " + url + ";");
            };
            p.keys =
                std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, fixture.steadyClock(), fixture.logger("ui"),
                                               std::move(environment), ui::view(KeysScene{keysModels}));
            p.keys->start();
        }
    });
    // The hosts are passed as raw pointers, so they have to live until this returns. Only
    // "keys-fitted" asks for the layout that fits its content.
    const int status = fixture.serve(argv,
                                     {{"fixture", pages[0].host.get()},
                                      {"keys", pages[0].keys.get()},
                                      {"fixture-dark", pages[1].host.get()},
                                      {"keys-dark", pages[1].keys.get()},
                                      {"keys-fitted", fitted.get(), {}, ui::web::WebHost::Layout::fitsContent}},
                                     "Mirelund", "fixture/");
    // Hosts go before `models`, which the fixture scene was built over. The keys' models are plain
    // values in `main` and outlast every host anyway.
    fixture.onMain([&] {
        fitted.reset();
        for (auto& p : pages) {
            p.keys.reset();
            p.host.reset();
            p.models.reset();
        }
    });
    return status;
}
