/*
 * Assembles the wording, drawing and accessibility label of each tour card. Text that several
 * places show comes from one source: the sample list name is shared by the window and widget
 * cards, and the widget card takes its button words from the widget itself. Nothing here keeps
 * state beyond two strings built once.
 */
#include "AppFeature/Tour/TourCards.h"

#include "WidgetFeature/StartWidgetWords.h"

#include <fmt/format.h>

namespace mirelund::app::TourCards {

namespace words = widget::StartWidgetWords;

const std::string& upcomingTime() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The two-digit fields turn 9 and 0 into "09:00".
    static const std::string kTime = fmt::format("{:02d}:{:02d}\u2013{:02d}:{:02d}", 9, 0, 11, 0);
    return kTime;
}

namespace {

// The widget card's paragraph, with the widget's own words for its two presses.
const std::string& widgetWords() {
    // Formatted once, so it must not depend on the duration or locale, which can differ between
    // calls.
    static const std::string kWords = fmt::format(
        "Add Mirelund's widget to your desktop. Press {}, then {}, and your last block begins. While it runs, the "
        "widget counts down.",
        words::start, words::confirm);
    return kWords;
}

} // namespace

// `duration` and `locale` affect the widget card alone. `toggle` serves the open-at-login card
// twice, as the position drawn in the picture and as the live switch, so the two agree.
Content content(WhatsNew::Feature feature, double duration, std::string_view locale,
                const design::TourCard::Toggle& toggle) {
    using design::TourDrawing;
    constexpr std::string_view kSample = "Social + News";
    switch (feature) {
    case WhatsNew::Feature::openAtLogin:
        return {"Mirelund can open at login",
                {"Turn it on and the menu bar icon comes back after a restart, with the notices only the running app "
                 "sends. Blocks and schedules keep working either way."},
                std::nullopt,
                TourDrawing::loginItem("Open Mirelund at login", toggle.isOn),
                "The Open Mirelund at login switch, under the menu bar.",
                toggle};
    case WhatsNew::Feature::apps:
        // The label below says three apps and names Telegram, so it must be changed along with
        // `appNames`.
        return {
            "Block apps too",
            {"Add an app to a list, like Telegram or Slack. During a block, opening the app shows a screen instead, "
             "and it can't connect to the internet."},
            "Apps need the network filter. Mirelund asks to turn it on when you add your first app.",
            TourDrawing::apps("Apps", "Websites", {std::begin(appNames), std::end(appNames)}, "Connecting\u2026"),
            "A list with three apps and two websites, and Telegram's window stuck on Connecting.",
            std::nullopt};
    case WhatsNew::Feature::window:
        return {"Mirelund has its own window",
                {"Your blocks, lists and schedules are in one place now. Open Mirelund from Spotlight or Applications, "
                 "or click the gear under its shield in the menu bar."},
                "Now shows the block that's running, and what's coming up.",
                TourDrawing::window({"Now", "Lists", "Schedules"}, "Settings", "42:10", std::string(kSample),
                                    "Mornings", upcomingTime()),
                "Mirelund's window, with Now chosen in the sidebar.",
                std::nullopt};
    // The widget card is built after the switch, which gives the function a return on every path
    // without a default case.
    case WhatsNew::Feature::widget: break;
    }
    // The start title and the question get the same duration and locale, so both drawn widgets
    // speak of the same session.
    return {"Start from your desktop",
            {widgetWords()},
            "Right-click the desktop and choose Edit Widgets.",
            TourDrawing::widget(std::string(kSample), words::startTitle(duration, locale),
                                words::question(kSample, duration, locale), std::string(words::warning),
                                std::string(words::confirm)),
            "Two widgets on the desktop: one with Start, and one asking to press again.",
            std::nullopt};
}

design::TourCard::Toggle toggle(const LoginItemSettingsSection::ViewState& section) {
    // The last field is the title of an extra button; it is left empty unless the section asks for
    // the way to Login Items.
    return {"Open Mirelund at login", section.isOn, section.canSwitch, section.note,
            section.showsOpenLoginItems ? std::optional<std::string>("Open Login Items\u2026") : std::nullopt};
}

// `index` counts from zero: 1 of 3 reads "Card 2 of 3".
std::string dotsLabel(int index, int count) { return fmt::format("Card {} of {}", index + 1, count); }

} // namespace mirelund::app::TourCards
