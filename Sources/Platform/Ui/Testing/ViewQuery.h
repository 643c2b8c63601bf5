#pragma once

// Headless queries over a ViewHost, as the tests of views use them instead of pixels: find a view by its
// text, accessibility label or identifier, act on it as a user would, and read what a user (or assistive
// technology) would see.
//
//     ViewDriver ui(host, [&] { clock.runReady(); });   // settles: runs the commits the input caused
//     ASSERT_TRUE(ui.press(byText("Start")));          // presses the button whose label reads "Start"
//     ASSERT_TRUE(ui.type(byLabel("Site"), "example.com"));
//     ASSERT_TRUE(ui.key(Key::escape));
//     EXPECT_FALSE(ui.isEnabled(byText("Start")));
//     EXPECT_EQ(ui.dump(), "vstack\n  button\n    text \"Start\"\n");
//
// A query matches the first shown view in tree order (presentations after the tree); `findAll` gives all.
// An action on a match that is text inside a control acts on the nearest control around it. Every action
// settles afterwards. A failed lookup or a refused input comes back as the reason, in words.

#include "Platform/Ui/ViewHost.h"

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace mirelund::platform::ui::testing {

struct Query {
    enum class By { text, label, identifier, identity };
    By by = By::text;
    std::string value;
};

[[nodiscard]] inline Query byText(std::string text) { return {Query::By::text, std::move(text)}; }
[[nodiscard]] inline Query byLabel(std::string label) { return {Query::By::label, std::move(label)}; }
[[nodiscard]] inline Query byIdentifier(std::string identifier) {
    return {Query::By::identifier, std::move(identifier)};
}
[[nodiscard]] inline Query byIdentity(Identity identity) { return {Query::By::identity, std::move(identity)}; }

// The text a node shows itself (a text, a label's title, a field's text or placeholder), or empty.
[[nodiscard]] std::string ownText(const Node& node);
// The accessibility label: the explicit one, or else the text of the node and everything below it.
[[nodiscard]] std::string accessibilityLabel(const Node& node);
// The traits the node's kind gives it, with those its modifiers add and remove.
[[nodiscard]] std::vector<AccessibilityTrait> accessibilityTraits(const Node& node);

class ViewDriver {
public:
    ViewDriver(ViewHost& host, std::function<void()> settle) : host_(host), settle_(std::move(settle)) {}

    [[nodiscard]] std::expected<Identity, std::string> find(const Query& query) const;
    [[nodiscard]] std::vector<Identity> findAll(const Query& query) const;
    [[nodiscard]] const Node* node(const Query& query) const;

    std::expected<void, std::string> press(const Query& query);
    std::expected<void, std::string> type(const Query& query, const std::string& text);
    std::expected<void, std::string> setText(const Query& query, std::string text);
    std::expected<void, std::string> key(Key key);
    // Chooses in a picker or list by the option's tag, or else by the option's text.
    std::expected<void, std::string> choose(const Query& query, const std::string& option);
    std::expected<void, std::string> step(const Query& query, int steps);
    std::expected<void, std::string> setMinutes(const Query& query, int minutes);
    // A drag through the given horizontal and vertical translations since its start, then its end.
    std::expected<void, std::string> drag(const Query& query, const std::vector<Point>& translations);

    [[nodiscard]] bool isEnabled(const Query& query) const;
    [[nodiscard]] std::vector<AccessibilityTrait> traits(const Query& query) const;
    // The canonical text of the shown tree and its presentations (TreeDump.h).
    [[nodiscard]] std::string dump() const;

private:
    // The control that takes a press for the match: the match itself, or its nearest control ancestor.
    [[nodiscard]] std::expected<Identity, std::string> control(const Query& query) const;
    std::expected<void, std::string> settled(std::expected<void, InputError> result, const Identity& target);

    ViewHost& host_;
    std::function<void()> settle_;
};

} // namespace mirelund::platform::ui::testing
