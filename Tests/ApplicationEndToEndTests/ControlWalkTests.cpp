// Every control of the installed application pressed once, as a person presses it, beside a real daemon: the
// walk reads each scene's page for the inputs it offers, gives each one once over the page's own socket, goes
// into what a press opens before going on, and after each input finds the application still running, with
// nothing in its log it should not have said.

#include "ApplicationEndToEndTests/InstalledBundle.h"
#include "ApplicationEndToEndTests/PageAsPerson.h"
#include "ApplicationEndToEndTests/PageInputs.h"
#include "Fixtures/StatusNotifierWatcherOnBus.h"

#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace mirelund::testing {
namespace {

using platform::testing::contentsOf;

// Lines that say the program went wrong whatever was pressed.
const std::regex kNeverSaid(R"((\] (error|fault): )|Unimplemented|AddressSanitizer|LeakSanitizer|runtime error: )");

// What this test machine's session lacks, said once as the application starts: there is no system bus.
const std::vector<std::regex> kSessionErrors{std::regex(R"(power-off goes unheard: no system bus)")};

struct WalkRules {
    // Inputs whose label matches are not given by the walk: they end the scene or the program, and the test gives
    // them itself when it is done with the rest.
    std::optional<std::regex> last;
    // Error lines the outcome of an input gives on this machine (the administrator's approval refused, with no
    // agent to ask).
    std::vector<std::regex> expectedErrors;
};

class ControlWalk : public InstalledBundleTest {
protected:
    void TearDown() override {
        InstalledBundleTest::TearDown();
        session.awaitBrowsersEnded();
    }

    // The log lines that came since the last look and should not have.
    [[nodiscard]] std::vector<std::string> unexpectedLines(platform::Subprocess& app, const WalkRules& rules) {
        (void)app.pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
        std::vector<std::string> found;
        const auto& output = app.output();
        for (auto next = output.find('\n', checked_); next != std::string::npos; next = output.find('\n', checked_)) {
            const auto line = output.substr(checked_, next - checked_);
            checked_ = next + 1;
            if (!std::regex_search(line, kNeverSaid)) continue;
            const bool expected = std::ranges::any_of(rules.expectedErrors, [&](const std::regex& allowed) {
                return std::regex_search(line, allowed);
            });
            if (!expected) found.push_back(line);
        }
        return found;
    }

    // Gives `input` and waits, within a second, for the scene to show something of it.
    void give(PersonsPage& page, const PageInput& input) {
        const auto before = page.send(input.messages);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
        while (std::chrono::steady_clock::now() < deadline && page.look() == before) ::usleep(40'000);
    }

    // Gives every input the scene shows once, going first into what the last input brought (a sheet, a pane, a
    // question), and within a layer closing it last. Returns what it gave, by label.
    std::vector<std::string> walk(platform::Subprocess& app, PersonsPage& page, const std::string& scene,
                                  const WalkRules& rules) {
        std::vector<std::string> given;
        // A window's first scene may be its bare surface: the walk starts once the page offers something.
        const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
        while (inputsOf(page.look()).empty() && std::chrono::steady_clock::now() < deadline) ::usleep(50'000);
        std::map<std::string, int> seenAt;
        int generation = 0;
        int closings = 0;
        for (int step = 0; step < 400; ++step) {
            const auto shown = page.look();
            if (shown.starts_with("[page:") || shown.contains("\n[page:")) {
                ADD_FAILURE() << scene << ": " << shown.substr(shown.rfind("[page:"));
                break;
            }
            ++generation;
            const auto inputs = inputsOf(shown);
            const PageInput* next = nullptr;
            std::size_t nextOrder = 0;
            for (std::size_t order = 0; order < inputs.size(); ++order) {
                const auto& input = inputs[order];
                seenAt.try_emplace(input.key, generation);
                if (done_.contains(input.key)) continue;
                if (rules.last && std::regex_search(input.label, *rules.last)) continue;
                const auto better = [&] {
                    if (!next) return true;
                    if (seenAt[input.key] != seenAt[next->key]) return seenAt[input.key] > seenAt[next->key];
                    if (input.dismisses != next->dismisses) return !input.dismisses;
                    return order < nextOrder;
                };
                if (better()) next = &input, nextOrder = order;
            }
            if (!next) {
                // Everything the open sheet or question offers is done: the person closes it to go on with
                // what lies under it, by its own cancel, else by Escape.
                if (!showsModalLayer(shown) || ++closings > 3) break;
                const auto closing = std::ranges::find_if(inputs, [](const PageInput& input) { return input.dismisses; });
                give(page, closing != inputs.end() ? *closing : PageInput{"key:escape", {R"({"type":"key","key":"escape"})"}, "Escape", true});
                continue;
            }
            closings = 0;
            done_.insert(next->key);
            given.push_back(next->label.empty() ? next->key : next->label);
            give(page, *next);
            const auto wrong = unexpectedLines(app, rules);
            EXPECT_TRUE(wrong.empty()) << scene << ": after \"" << given.back() << "\" (" << next->key << "):\n"
                                       << fmt(wrong);
            if (app.termination()) {
                ADD_FAILURE() << scene << ": the application ended after \"" << given.back() << "\"\n" << app.output();
                break;
            }
        }
        walked_[scene].insert(walked_[scene].end(), given.begin(), given.end());
        return given;
    }

    static std::string fmt(const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& line : lines) out += line + "\n";
        return out;
    }

    // What the walk gave, by scene, for the test's record.
    void report() {
        for (const auto& [scene, given] : walked_) {
            std::string list;
            for (const auto& label : given) list += "  " + label + "\n";
            std::cout << "[walk] " << scene << ": " << given.size() << " inputs\n" << list;
        }
    }

    std::set<std::string> done_;
    std::map<std::string, std::vector<std::string>> walked_;
    std::size_t checked_ = 0;
};

TEST_F(ControlWalk, TheAppWindowsSections) {
    auto app = launch();
    const auto url = scenePage("settings");
    ASSERT_FALSE(url.empty()) << app.output();
    ASSERT_TRUE(PersonSession::awaitLog(app, "window settings opened")) << app.output();
    PersonsPage page(url);
    if (std::getenv("WALK_DUMP")) std::cout << page.look() << std::endl;
    WalkRules rules{std::regex("^(Quit|Uninstall|Remove Background Component)"), kSessionErrors};
    (void)walk(app, page, "app window", rules);
    report();
    EXPECT_FALSE(app.termination()) << app.output();
}

} // namespace
} // namespace mirelund::testing
