// Controls and gestures through the host: what each input does to the values bound to it, and what is refused.

#include "Platform/Ui/Testing/UiHarness.h"

#include "Platform/Observation/Observed.h"
#include "Platform/Ui/View.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform::ui {
namespace {

using ui::testing::byIdentifier;
using ui::testing::byLabel;
using ui::testing::byText;
using ui::testing::ViewDriver;

// The values the controls of one scene are bound to.
struct Values {
    // The starting values matter to the cases below: a refused input is recognised by its value
    // staying at, for example, "plain" or 90.
    Observed<bool> on{false};
    Observed<std::string> text;
    Observed<std::string> flavour{"plain"};
    Observed<double> count{2};
    Observed<int> minutes{90};
    Observed<std::optional<std::string>> row;
    // What the actions and gestures report, in the order they ran.
    std::vector<std::string> log;
    // Addresses handed to the environment's openURL, kept here so that no browser is started.
    std::vector<std::string> opened;
};

// Builds one scene holding every kind of control under test. The closures and bindings refer to v,
// so it must outlive the node. With locked set, the "Locked" button is disabled itself and "Inner"
// through the stack around it. The stepper moves by 1 between 0 and 3, and the time picker takes 5
// to 600 minutes.
Node controls(Values& v, bool locked) {
    return vstack({
        button("Go", [&v] { v.log.push_back("go"); }),
        button("Locked", [&v] { v.log.push_back("locked"); }).disabled(locked),
        vstack({button("Inner", [&v] { v.log.push_back("inner"); })}).disabled(locked),
        vstack({button("Under glass", [&v] { v.log.push_back("under"); })}).allowsHitTesting(false),
        toggle("Switch", Binding<bool>::to(v.on)),
        textField("Site", Binding<std::string>::to(v.text), [&v] { v.log.push_back("submit " + v.text.get()); }),
        picker("Flavour", Binding<std::string>::to(v.flavour),
               {text("Plain").tag("plain"), text("Salted").tag("salted")}),
        stepper("Count", Binding<double>::to(v.count), 1, 0, 3),
        timePicker("Length", Binding<int>::to(v.minutes), 5, 600),
        list(Binding<std::optional<std::string>>::to(v.row), {text("First").tag("a"), text("Second").tag("b")})
            .accessibilityIdentifier("rows"),
        link("Help", "https://example.com/help"),
        text("Tap me").onTapGesture([&v] { v.log.push_back("tapped"); }),
        text("Plain text"),
        divider()
            .gesture(DragGesture{
                0, CoordinateSpace::global,
                [&v](const DragValue& d) { v.log.push_back("drag " + std::to_string(int(d.translation.x))); },
                [&v](const DragValue& d) { v.log.push_back("end " + std::to_string(int(d.translation.x))); }})
            .accessibilityIdentifier("handle"),
        divider()
            .gesture(DragGesture{
                10,
                CoordinateSpace::local,
                [&v](const DragValue& d) { v.log.push_back("far " + std::to_string(int(d.translation.x))); },
                {}})
            .accessibilityIdentifier("far"),
    });
}

TEST(UiControls, InputReachesTheBoundValuesOrIsRefused) {
    // One input and its outcome: act performs it and says whether the driver accepted it, and read
    // turns the values it left behind into text to compare with expected.
    struct Case {
        const char* name;
        std::function<std::expected<void, std::string>(ViewDriver&)> act;
        std::function<std::string(const Values&)> read; // the outcome, in words
        const char* expected;
    };
    // Joins the log with "; ", so "drag 5" and "drag 40" become "drag 5; drag 40", and an empty
    // log gives an empty string.
    auto logged = [](const Values& v) {
        std::string out;
        for (const auto& line : v.log) out += (out.empty() ? "" : "; ") + line;
        return out;
    };
    // Turns the result round: a refusal counts as success and an accepted input becomes the error
    // "accepted". The loop can then expect success from every case.
    auto refused = [](std::expected<void, std::string> r) -> std::expected<void, std::string> {
        if (r) return std::unexpected(std::string("accepted"));
        return {};
    };
    const Case cases[] = {
        {"a button runs its action", [](ViewDriver& d) { return d.press(byText("Go")); }, logged, "go"},
        {"a disabled button is refused", [&](ViewDriver& d) { return refused(d.press(byText("Locked"))); }, logged, ""},
        {"so is one under a disabled stack", [&](ViewDriver& d) { return refused(d.press(byText("Inner"))); }, logged,
         ""},
        {"so is one inside a view that takes no clicks",
         [&](ViewDriver& d) { return refused(d.press(byText("Under glass"))); }, logged, ""},
        {"a toggle flips", [](ViewDriver& d) { return d.press(byText("Switch")); },
         [](const Values& v) { return std::string(v.on.get() ? "on" : "off"); }, "on"},
        {"typing appends and Return submits",
         [](ViewDriver& d) {
             // The empty field is found by its label, and after the first typing by the text it
             // holds, hence the second query for "exam". The two pieces join to "example.com".
             if (auto r = d.type(byText("Site"), "exam"); !r) return r;
             if (auto r = d.type(byText("exam"), "ple.com"); !r) return r;
             return d.key(Key::returnKey);
         },
         logged, "submit example.com"},
        {"a picker chooses by an option's text", [](ViewDriver& d) { return d.choose(byText("Flavour"), "Salted"); },
         [](const Values& v) { return v.flavour.get(); }, "salted"},
        {"a picker refuses a tag it does not offer",
         [&](ViewDriver& d) { return refused(d.choose(byText("Flavour"), "sweet")); },
         [](const Values& v) { return v.flavour.get(); }, "plain"},
        {"a stepper stops at its maximum", [](ViewDriver& d) { return d.step(byText("Count"), 5); },
         [](const Values& v) { return std::to_string(int(v.count.get())); }, "3"},
        {"a stepper stops at its minimum", [](ViewDriver& d) { return d.step(byText("Count"), -5); },
         [](const Values& v) { return std::to_string(int(v.count.get())); }, "0"},
        {"a time picker takes a time in its range", [](ViewDriver& d) { return d.setMinutes(byText("Length"), 135); },
         [](const Values& v) { return std::to_string(v.minutes.get()); }, "135"},
        {"and refuses one outside it", [&](ViewDriver& d) { return refused(d.setMinutes(byText("Length"), 601)); },
         [](const Values& v) { return std::to_string(v.minutes.get()); }, "90"},
        {"a list selects a row", [](ViewDriver& d) { return d.choose(byIdentifier("rows"), "b"); },
         [](const Values& v) { return v.row.get().value_or("none"); }, "b"},
        {"a link opens its address", [](ViewDriver& d) { return d.press(byText("Help")); },
         [](const Values& v) { return v.opened.empty() ? std::string() : v.opened.front(); },
         "https://example.com/help"},
        {"a tap gesture", [](ViewDriver& d) { return d.press(byText("Tap me")); }, logged, "tapped"},
        {"plain text takes no press", [&](ViewDriver& d) { return refused(d.press(byText("Plain text"))); }, logged,
         ""},
        {"a drag reports each translation since its start, then its end",
         [](ViewDriver& d) {
             // Each point is the distance from the drag's start and not from the point before, so
             // 40 followed by -20 is logged as -20. The end repeats the last one.
             return d.drag(byIdentifier("handle"), {{5, 0}, {40, 3}, {-20, 0}});
         },
         logged, "drag 5; drag 40; drag -20; end -20"},
        {"a drag shorter than the minimum distance has not begun",
         [](ViewDriver& d) {
             // With a minimum distance of 10, the point at 4 reports nothing. The one at 12
             // reports the full 12, not the 8 since the last point, and no end is logged because
             // this gesture has no end handler.
             return d.drag(byIdentifier("far"), {{4, 0}, {12, 0}});
         },
         logged, "far 12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness and new values for each case, so that no input leaks into the next.
        UiHarness ui;
        Values v;
        EnvironmentValues environment;
        environment.openURL = [&v](std::string url) { v.opened.push_back(std::move(url)); };
        ui.show(controls(v, true), environment);
        ViewDriver driver = ui.driver();
        auto result = c.act(driver);
        // The error text is read only when the expectation fails, which is the only time it
        // exists.
        EXPECT_TRUE(result) << result.error();
        EXPECT_EQ(c.read(v), c.expected);
    }
}

TEST(UiControls, ShownValuesFollowTheirBindingsWithoutReevaluatingBodies) {
    UiHarness ui;
    Values v;
    // The scene holds a pointer and is compared by it, so it stays equal to itself while the
    // values behind it change. Its body therefore need not run again on their account.
    struct Scene {
        Values* v;
        bool operator==(const Scene&) const = default;
        Node body(ViewContext&) const { return controls(*v, false); }
    };
    ui.show(view(Scene{&v}));
    // Taken after the first showing, so any later body evaluation would raise the count above it.
    std::size_t evaluations = ui.host->evaluationCount();
    v.on.set(true);
    v.text.set("typed elsewhere");
    v.flavour.set("salted");
    // Lets the pending work run, so the three changes have reached the shown nodes before they are
    // looked at.
    ui.clock.runReady();
    ViewDriver driver = ui.driver();
    EXPECT_NE(driver.dump().find("  toggle on\n    text \"Switch\"\n"), std::string::npos) << driver.dump();
    EXPECT_TRUE(driver.find(byText("typed elsewhere")));
    // The picker shows the tag of the option, "salted", and not its text, "Salted".
    EXPECT_EQ(driver.node(byText("Flavour"))->as<Picker>()->shown, "salted");
    // The point of the test: all three controls changed, yet no body was evaluated again.
    EXPECT_EQ(ui.host->evaluationCount(), evaluations);
}

TEST(UiControls, EnabledStateAndTraitsAreWhatAUserIsShown) {
    UiHarness ui;
    Values v;
    ui.show(vstack({
        button("Go", [] {}),
        button("Locked", [] {}).disabled(true),
        toggle("Switch", Binding<bool>::to(v.on)),
        symbol("star").accessibilityLabel("Favourite"),
        text("Heading").accessibilityAddTraits(AccessibilityTrait::header),
        button(symbol("plus"), [] {})
            .accessibilityLabel("New list")
            .accessibilityAddTraits(AccessibilityTrait::selected),
    }));
    ViewDriver driver = ui.driver();
    using T = AccessibilityTrait;
    struct Case {
        ui::testing::Query query;
        bool enabled;
        // Compared as a list, so the order counts: the control's own trait comes first and added
        // ones follow it, as in button, then selected.
        std::vector<T> traits;
    };
    const Case cases[] = {
        {byText("Go"), true, {T::button}},
        {byText("Locked"), false, {T::button}},
        {byText("Switch"), true, {T::toggle}},
        {byLabel("Favourite"), true, {T::image}},
        {byText("Heading"), true, {T::staticText, T::header}},
        {byLabel("New list"), true, {T::button, T::selected}},
    };
    for (const auto& c : cases) {
        // Names the failing case by the text or label its query looks for.
        SCOPED_TRACE(c.query.value);
        EXPECT_EQ(driver.isEnabled(c.query), c.enabled);
        EXPECT_EQ(driver.traits(c.query), c.traits);
    }
    ASSERT_TRUE(driver.press(byText("Switch")));
    // The switch starts off with the toggle trait alone; turning it on adds selected after it.
    EXPECT_EQ(driver.traits(byText("Switch")), (std::vector<T>{T::toggle, T::selected}));
    EXPECT_FALSE(driver.find(byText("Missing")));
    // The message quotes the text that was looked for, so a failed query explains itself in a
    // test's output.
    EXPECT_EQ(driver.find(byText("Missing")).error(), "no view shows the text \"Missing\"");
}

} // namespace
} // namespace mirelund::platform::ui
