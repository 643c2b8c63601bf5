// Serves the start widget for the browser test: every face at both sizes, in light and dark, in full colour
// and in the accented rendering mode, one scene each ("<face>-<family>-<scheme>-<mode>/"). Chips press nothing.
// Prints the base URL on its first line, then serves until standard input closes. Arguments: the address file,
// and the folder of the page's assets.

#include "PageFixture.h"

#include "MirelundCore/Calendar/Calendar.h"
#include "WidgetFeature/StartWidgetTimeline.h"
#include "WidgetFeature/StartWidgetView.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using namespace mirelund;
using namespace mirelund::widget;
namespace ui = mirelund::platform::ui;

namespace {

Date widgetFixtureNow() {
    return Date::fromUnixSeconds(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// The faces as the timeline words them for a real set-up and session, and the fixed notice and empty faces.
std::vector<std::pair<std::string, StartWidgetFace>> widgetFixtureFaces() {
    const auto calendar = *Calendar::inZone("Europe/London");
    const Date now = widgetFixtureNow();
    const WidgetSetup setup{StartWidgetFace::sampleLists(), 5'400, std::nullopt, "d"};
    const auto ready = StartWidgetTimeline::ready(setup, "en_US");
    const WidgetSnapshot running{
        .session = WidgetSnapshot::Session{{"Social + News"}, StartWidgetFace::sampleLists(), now - 900, now + 2'700}};
    const WidgetSnapshot scheduled{.windows = {{{"Weekday mornings"}, now - 60, now + 3'600}}};
    return {
        {"ready", {ready}},
        {"confirming", {StartWidgetFace::Confirming{ready, StartWidgetFace::sampleArm()}}},
        {"running", StartWidgetTimeline::entries(running, {}, now, calendar, "en_GB").front().face},
        {"scheduled", StartWidgetTimeline::entries(scheduled, {}, now, calendar, "en_GB").front().face},
        {"notice", {StartWidgetFace::Notice{"Apps need the network filter"}}},
        {"empty", {StartWidgetFace::Empty{}}},
    };
}

} // namespace

int main(int, char** argv) {
    fixtures::PageFixture fixture;
    std::vector<std::unique_ptr<ui::ViewHost>> hosts;
    std::vector<fixtures::PageFixture::Scene> scenes;
    fixture.onMain([&] {
        for (const auto& [faceName, face] : widgetFixtureFaces()) {
            for (const auto family : {WidgetFamily::systemSmall, WidgetFamily::systemMedium}) {
                for (const auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
                    for (const auto mode : {WidgetRenderingMode::fullColor, WidgetRenderingMode::accented}) {
                        ui::EnvironmentValues environment;
                        environment.colorScheme = inkScheme(mode, scheme);
                        environment.set(widgetFamily, family);
                        environment.set(widgetRenderingMode, mode);
                        auto clock = fixtures::PageFixture::steadyClock();
                        clock.date = [] { return widgetFixtureNow().sinceReferenceDate; };
                        clock.frameInterval = std::chrono::seconds(1);
                        auto root = startWidget(face, [](const WidgetPressAction&, const WidgetChip& chip) {
                            return ui::button(ui::view(chip), [] {})
                                .buttonStyle(ui::ButtonStyle::plain)
                                .accessibilityLabel(chip.title);
                        });
                        hosts.push_back(std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, clock,
                                                                       fixture.logger("widget"), environment,
                                                                       std::move(root)));
                        hosts.back()->start();
                        const std::string name = faceName +
                                                 (family == WidgetFamily::systemSmall ? "-small" : "-medium") +
                                                 (scheme == ui::ColorScheme::dark ? "-dark" : "-light") +
                                                 (mode == WidgetRenderingMode::fullColor ? "-full" : "-accented");
                        scenes.push_back({name, hosts.back().get()});
                    }
                }
            }
        }
    });
    const int status = fixture.serve(argv, scenes, "Mirelund");
    fixture.onMain([&] { hosts.clear(); });
    return status;
}
