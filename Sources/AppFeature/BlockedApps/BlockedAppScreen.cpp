/*
 * Works in two separate steps: words turns a block reading, the current time and the locale into
 * finished strings, and body lays those strings out with the icon and the button. Because body
 * computes no text itself, comparing view states is enough to tell whether two screens show the
 * same thing.
 */
#include "AppFeature/BlockedApps/BlockedAppScreen.h"

#include "AppFeature/Formatting/ClockTime.h"
#include "AppFeature/Formatting/MinuteRounding.h"
#include "AppFeature/Formatting/Typography.h"
#include "MirelundCore/ListNames.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace mirelund::app {

using namespace platform::ui;

Node BlockedAppScreen::body(ViewContext&) const {
    // Captures a copy of the callback rather than this view, so the button does not depend on the
    // view's lifetime. The check matters because calling an empty std::function throws.
    auto send = [onAction = onAction] {
        if (onAction) onAction(ViewAction::okTapped);
    };
    Node picture = viewState.icon ? image(ImageData{viewState.icon->bytes}).frame(96, 96)
                                  : symbol("app.dashed")
                                        .font(Font::system(72, FontWeight::light))
                                        .foregroundStyle(HierarchicalStyle::secondary)
                                        .frame(96, 96);
    Node badge = symbol("lock.fill")
                     .font(Font::system(18, FontWeight::semibold))
                     .foregroundStyle(HierarchicalStyle::primary)
                     .frame(40, 40)
                     .background(Circle{}, Color::named("window-background"))
                     .shadow(Shadow{Color::rgb(0, 0, 0, 0.18), 3, 0, 1})
                     .offset(8, 6);
    Node icon = zstack(Alignment{HorizontalAlignment::trailing, VerticalAlignment::bottom},
                       {std::move(picture), std::move(badge)})
                    .padding(EdgeInsets{0, 0, 6, 0})
                    .accessibilityHidden();
    Node texts =
        vstack(HorizontalAlignment::center, 6,
               {text(viewState.title)
                    .font(Font::system(28, FontWeight::semibold))
                    .accessibilityLabel(viewState.spokenTitle),
                text(viewState.line).font(Font{TextStyle::title3}).foregroundStyle(HierarchicalStyle::secondary),
                text(viewState.note).font(Font{TextStyle::callout}).foregroundStyle(HierarchicalStyle::tertiary)})
            .multilineTextAlignment(TextAlignment::center);
    Node ok = button("OK", send)
                  .buttonStyle(ButtonStyle::borderedProminent)
                  .controlSize(ControlSize::large)
                  .keyboardShortcut(KeyboardShortcut::defaultAction())
                  .padding(EdgeInsets{8, 0, 0, 0});
    return vstack(HorizontalAlignment::center, 14, {std::move(icon), std::move(texts), std::move(ok)})
        .padding(40)
        .frame(Frame{.maxWidth = kInfinity, .maxHeight = kInfinity, .alignment = Alignment::center()});
}

BlockedAppScreen::ViewState BlockedAppScreen::words(const std::string& name, std::optional<IconImage> icon,
                                                    const BlockReading& reading, Date now, std::string_view locale,
                                                    const Calendar& calendar) {
    const std::string title = name + " is blocked";
    // With no session there is no end time to name, so the line stays empty and the spoken title
    // is the visible one.
    if (!reading.session) return {std::move(icon), title, "", std::string(note), title};
    const auto& session = *reading.session;
    // The monitor's figure wins. The fallback is clamped, so 3900 s consumed of 3600 gives 0 and
    // not an end before now.
    const double remaining = reading.remaining.value_or(std::max(0.0, session.totalDuration - session.consumed));
    const Date end = MinuteRounding::roundedUpToMinute(Date{now.sinceReferenceDate + remaining});
    const std::string clock = ClockTime::text(end, locale, calendar);
    const double consumed = reading.consumed.value_or(session.consumed);
    std::string line = "Until " + clock;
    // Outside a break, the next break ahead replaces the clock time in the line; during one, or
    // with none left, the clock time stays.
    if (!session.phase(consumed).isOnBreak()) {
        if (const auto ahead = session.breaksAhead(consumed); !ahead.empty()) {
            // Lengths are in seconds and go to the nearest minute: 300 gives 5, and 90 gives 2
            // because halves round away from zero.
            const auto minutes = static_cast<long long>(std::round(ahead.front().length / 60));
            line = fmt::format("Until a {}{}minute break", minutes, Typography::nonBreakingHyphen);
        }
    }
    // A schedule's name takes precedence over the list names; with neither, the line ends without
    // a separator.
    std::optional<std::string> suffix = session.scheduleName;
    if (!suffix && !reading.lists.names.empty()) suffix = ListNames::phrase(reading.lists.names);
    if (suffix) line += std::string(Typography::separator) + *suffix;
    // The spoken title names the clock time even when the visible line speaks of a break.
    return {std::move(icon), title, std::move(line), std::string(note), name + " is blocked until " + clock};
}

} // namespace mirelund::app
