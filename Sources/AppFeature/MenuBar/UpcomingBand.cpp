/*
 * Chooses and words the band's state in one step and draws it in another. `make` maps the kind of
 * the upcoming event to a plain line, a highlighted card or nothing, with all text finished there
 * from the clock, calendar and locale. `body` only lays that text out, so a countdown moves on
 * only when a new state is made. The card carries its detail both joined and in parts, which
 * leaves the choice of one line or two to the drawing.
 */
#include "AppFeature/MenuBar/UpcomingBand.h"

#include "AppFeature/Formatting/DatePattern.h"
#include "AppFeature/Formatting/Typography.h"
#include "DesignSystem/Motion.h"
#include "DesignSystem/SectionTransition.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

// A detail longer than this does not fit the popover's card on one line in the caption font.
constexpr std::size_t kDetailFitsWithin = 46;
// Used in the joined detail and on its own in the card's state, so both layouts say the same
// words.
constexpr std::string_view kRule = "can't be stopped once it starts";

// "today", "tomorrow", else the start's short weekday name in the locale.
[[nodiscard]] std::string dayWord(Date at, Date now, const Calendar& calendar, std::string_view locale) {
    // The calendar may give no day. Testing `day` first matters because two absent values compare
    // equal, which would otherwise read as "today".
    const auto day = calendar.day(at);
    if (day && day == calendar.day(now)) return "today";
    // The calendar itself steps to the next day, so nothing here assumes a day of 24 hours.
    if (auto tomorrow = calendar.addingDays(1, now); tomorrow && day && day == calendar.day(*tomorrow))
        return "tomorrow";
    // Also the fallback when the calendar could not give the start's day.
    return DatePattern::text(at, "EEE", locale, calendar);
}

// The band's texts for one schedule and start, seen from `now`.

// “Deep work” · tomorrow, 09:00–11:00 · with breaks
[[nodiscard]] std::string armedLine(const Schedule& schedule, Date at, Date now, const Calendar& calendar,
                                    std::string_view locale) {
    return Typography::quoted(schedule.name) + std::string(Typography::separator) + dayWord(at, now, calendar, locale) +
           ", " + UpcomingSchedule::window(schedule);
}

// “Deep work” starts in 14 minutes
[[nodiscard]] std::string imminentHeadline(const Schedule& schedule, Date at, Date now) {
    return Typography::quoted(schedule.name) + " starts in " + UpcomingSchedule::countdown(at, now);
}

// 09:00–11:00 · can't be stopped once it starts
[[nodiscard]] std::string imminentDetail(const Schedule& schedule) {
    return UpcomingSchedule::window(schedule) + std::string(Typography::separator) + std::string(kRule);
}

} // namespace

// The armed and imminent kinds must come with both a schedule and a start, as these are
// dereferenced without a check. The other kinds need neither.
UpcomingBandView::ViewState UpcomingBandView::make(const UpcomingSchedule& upcoming, Date now, const Calendar& calendar,
                                                   std::string_view locale) {
    using Kind = UpcomingSchedule::Kind;
    switch (upcoming.kind) {
    case Kind::armed: return Line{armedLine(*upcoming.schedule, *upcoming.start, now, calendar, locale), "calendar"};
    case Kind::imminent:
        return Imminent{imminentHeadline(*upcoming.schedule, *upcoming.start, now), imminentDetail(*upcoming.schedule),
                        UpcomingSchedule::window(*upcoming.schedule), std::string(kRule)};
    case Kind::unavailable: return Line{"Can't check for schedules right now.", "calendar.badge.exclamationmark"};
    case Kind::unreadable:
        return Line{"Your schedules couldn't be read, so none of them will run.", "calendar.badge.exclamationmark"};
    // A read still under way looks the same as having nothing planned, so no placeholder appears
    // while waiting.
    case Kind::checking:
    case Kind::none: return Hidden{};
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
    // can warn when a new kind is left out.
    return Hidden{};
}

Node UpcomingBandView::body(ViewContext& context) const {
    const bool reduceMotion = context.environment().reduceMotion;
    // Returns before the transition and identifier are attached, so no "upcoming-band" element
    // exists while the band is hidden.
    if (std::holds_alternative<Hidden>(viewState)) return empty();
    Node shown = empty();
    if (const auto* line = std::get_if<Line>(&viewState)) {
        shown = design::wrapping(label(line->text, line->symbol)
                                     .font(Font{TextStyle::caption})
                                     .foregroundStyle(HierarchicalStyle::secondary));
    } else {
        // Only the card is left after the two tests above; `std::get` would throw for another
        // alternative.
        const auto& card = std::get<Imminent>(viewState);
        const auto caption = [](const std::string& part) { return design::wrapping(text(part)); };
        std::vector<Node> detail;
        if (card.detail.size() <= kDetailFitsWithin) {
            detail.push_back(text(card.detail).lineLimit(1));
        } else {
            detail.push_back(caption(card.window));
            detail.push_back(caption(card.rule));
        }
        // One shape serves both the fill and the border, so their corners match.
        const RoundedRectangle cardShape{8, CornerStyle::continuous};
        // The headline's animation is keyed to its own text: going from "14 minutes" to "13
        // minutes" animates it, while a redraw with the same text does not. The symbol is hidden
        // from accessibility because the headline already tells what it stands for.
        shown =
            hstack(VerticalAlignment::firstTextBaseline, 8,
                   {symbol("calendar.badge.clock").foregroundStyle(HierarchicalStyle::primary).accessibilityHidden(),
                    vstack(HorizontalAlignment::leading, 2,
                           {design::wrapping(text(card.headline)
                                                 .font(Font{TextStyle::callout, std::nullopt, FontWeight::semibold})
                                                 .contentTransition(ContentTransition::numericText(true))
                                                 .animation(design::Motion::digits(), card.headline)),
                            vstack(HorizontalAlignment::leading, 0, std::move(detail))
                                .font(Font{TextStyle::caption})
                                .foregroundStyle(HierarchicalStyle::secondary)})})
                .padding(10)
                .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
                .background(shape(cardShape).fill(Color::named("accent").withOpacity(0.15)))
                .overlay(shape(cardShape).strokeBorder(Color::named("accent").withOpacity(0.35), 1));
    }
    // Line and card share this transition and identifier, so both are found under one name.
    return std::move(shown)
        .transition(design::sectionTransition(reduceMotion))
        .accessibilityIdentifier("upcoming-band");
}

} // namespace mirelund::app
