/*
 * Draws the About pane from a single view state and turns the use of its controls into
 * `ViewAction` values. `body` first works out the time zone and the status line, then builds the
 * header, updates and acknowledgements sections and hangs the licence sheet on the form. The pane
 * changes nothing itself: a flipped switch or a dismissed sheet sends the wish to `onAction`, and
 * the display follows once the owner supplies a new view state. The last-check time is formatted
 * by ICU, whose functions are reached through `dateFormatLibrary`.
 */
#include "AppFeature/Settings/AboutSettings.h"

#include "AppFeature/Formatting/DateFormatLibrary.h"
#include "AppFeature/Settings/SettingsForm.h"
#include "MirelundCore/Text/UnicodeLibrary.h"

#include <array>
#include <cmath>
#include <unicode/udat.h>

namespace mirelund::app {

using namespace platform::ui;

namespace {

using Line = AboutSettings::UpdatesLine;
using AboutAction = AboutSettings::ViewAction;

// The locale's abbreviated date and short time, in the calendar's zone; empty when it cannot be formatted.
[[nodiscard]] std::string abbreviatedDateAndTime(Date date, std::string_view locale, const Calendar& calendar) {
    if (!std::isfinite(date.sinceReferenceDate)) return {};
    const auto& library = dateFormatLibrary();
    const std::string localeID(locale);
    const std::u16string zone = utf16(calendar.zoneIdentifier());
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes the time style before the date style: short time, medium date. The zone is passed
    // as UTF-16 with its length, and no pattern is given since the styles choose it.
    UDateFormat* formatter = library.open(UDAT_SHORT, UDAT_MEDIUM, localeID.c_str(), zone.data(),
                                          static_cast<int32_t>(zone.size()), nullptr, 0, &status);
    if (U_FAILURE(status) || formatter == nullptr) return {};
    std::array<UChar, 96> buffer{};
    // ICU counts time in milliseconds since 1970, hence the factor: 1.5 seconds becomes 1500.0.
    // The length returned is in UTF-16 units, and a text too long for the 96-unit buffer sets a
    // failure status.
    const int32_t length = library.format(formatter, date.unixSeconds() * 1000.0, buffer.data(),
                                          static_cast<int32_t>(buffer.size()), nullptr, &status);
    // Closed before the result is checked, so the failing path frees the formatter too.
    library.close(formatter);
    if (U_FAILURE(status) || length < 0 || length > static_cast<int32_t>(buffer.size())) return {};
    // Read by length, not up to a terminator: a text of exactly 96 units fills the buffer without
    // one and is still accepted.
    return utf8(std::u16string_view(buffer.data(), static_cast<std::size_t>(length)));
}

[[nodiscard]] Node aboutHeader(const AboutSettings::ViewState& state) {
    return settings::section(
        "Mirelund", {settings::labelledRow("Version", text(state.versionLine).accessibilityIdentifier("about-version")),
                     link("Terms and licence", std::string(AboutSettings::termsURL)),
                     link("Privacy", std::string(AboutSettings::privacyURL))});
}

[[nodiscard]] Node updatesSection(const AboutSettings::ViewState& state, const std::string& statusLine,
                                  const std::function<void(AboutAction)>& send) {
    std::vector<Node> rows;
    // The getter returns the value captured when the pane was drawn; flipping the switch only
    // sends the wanted value, and a new view state has to bring it back.
    platform::Binding<bool> automatic([on = state.automaticallyChecks] { return on; },
                                      [send](bool wanted) {
                                          send({AboutAction::Case::setAutomaticallyChecks, wanted, {}});
                                      });
    rows.push_back(settings::switchRow("Check for updates automatically",
                                       "Once a day. Downloads an update only when you accept it.", std::move(automatic))
                       .accessibilityIdentifier("automatic-checks"));
    std::vector<Node> buttons;
    if (state.updates.is == Line::Case::available && state.updates.waiting.canShow) {
        buttons.push_back(button("Show\u2026", [send] {
                              send({AboutAction::Case::showUpdate, false, {}});
                          }).accessibilityIdentifier("show-update"));
    }
    buttons.push_back(button("Check Now",
                             [send] {
                                 send({AboutAction::Case::checkNow, false, {}});
                             })
                          .disabled(!state.canCheckNow)
                          .accessibilityIdentifier("check-now"));
    rows.push_back(hstack(VerticalAlignment::center, 8,
                          {text(statusLine).fixedSize(false, true).accessibilityIdentifier("updates-status"), spacer(),
                           hstack(VerticalAlignment::center, 8, std::move(buttons))}));
    if (state.feedNotice) {
        rows.push_back(
            settings::note(*state.feedNotice, Color::named("orange")).accessibilityIdentifier("feed-notice"));
    }
    return settings::section(
        "Updates", std::move(rows),
        {settings::footnote("Checking for updates downloads a small file that lists them. That "
                            "download carries your IP address and the version of Mirelund you run.")});
}

[[nodiscard]] Node acknowledgementsSection(const AboutSettings::ViewState& state,
                                           const std::function<void(AboutAction)>& send) {
    return settings::section(
        "Acknowledgements",
        {hstack(VerticalAlignment::center, 8,
                {vstack(HorizontalAlignment::leading, 2,
                        {text("Open-source licences"), settings::footnote(state.acknowledgementsSummary)
                                                           .accessibilityIdentifier("acknowledgements-summary")}),
                 spacer(),
                 button("Show\u2026",
                        [send] {
                            send({AboutAction::Case::showAcknowledgements, false, {}});
                        })
                     .accessibilityIdentifier("show-acknowledgements")})},
        {settings::footnote(std::string(AboutSettings::acknowledgementsFooter))});
}

} // namespace

// Chooses the words by case and reads only the fields that belong to it. With a waiting headline
// of "Version 2" and `canShow` false, the line reads "Version 2 — after this session".
std::string AboutSettings::ViewState::updatesText(std::string_view locale, const Calendar& calendar) const {
    switch (updates.is) {
    case Line::Case::upToDate:
        if (!updates.lastChecked) return "You're up to date";
        return "You're up to date \u00B7 last checked " +
               abbreviatedDateAndTime(*updates.lastChecked, locale, calendar);
    case Line::Case::available:
        return updates.waiting.canShow ? updates.waiting.headline
                                       : updates.waiting.headline + " \u2014 after this session";
    case Line::Case::failed: return "Couldn't check: " + updates.text;
    case Line::Case::neverChecked: return "Not checked yet";
    case Line::Case::checking: break;
    }
    return "Checking\u2026";
}

Node AboutSettings::body(ViewContext& context) const {
    // A copy, so the closures below don't depend on this pane still existing. They call it without
    // testing it, so `onAction` must be set before the pane comes on screen.
    const std::function<void(AboutAction)> send = onAction;
    const auto& environment = context.environment();
    // An empty zone name, or one that `Calendar::inZone` gives no calendar for, falls back to the
    // current calendar, so a time can still be formatted.
    const auto zone = environment.timeZone.empty()
                          ? Calendar::current()
                          : Calendar::inZone(environment.timeZone).value_or(Calendar::current());
    const auto statusLine = viewState.updatesText(environment.locale, zone);
    const auto sheet = viewState.acknowledgementsSheet;
    // Whether the sheet is open comes from the view state alone. The setter acts only on false,
    // when the sheet is dismissed, and reports that as the sheet's `done` action; opening goes
    // through `showAcknowledgements` instead.
    platform::Binding<bool> sheetShown(
        [shown = sheet.has_value()] { return shown; },
        [send](bool shown) {
            if (!shown) send({AboutAction::Case::acknowledgements, false, AcknowledgementsSheet::ViewAction::done()});
        });
    return settings::form({aboutHeader(viewState).id("about"),
                           updatesSection(viewState, statusLine, send).id("updates"),
                           acknowledgementsSection(viewState, send).id("acknowledgements")},
                          "about-pane")
        .onAppear([send] {
            send({AboutAction::Case::appeared, false, {}});
        })
        .sheet(std::move(sheetShown), [sheet, send] {
            if (!sheet) return Node{};
            return view(AcknowledgementsSheet{*sheet,
                                              [send](AcknowledgementsSheet::ViewAction action) {
                                                  // Wraps the sheet's own action in the pane's, so
                                                  // that the owner has a single action type to handle.
                                                  send({AboutAction::Case::acknowledgements, false, std::move(action)});
                                              }})
                .id(std::string(AcknowledgementsSheet::ViewState::id));
        });
}

} // namespace mirelund::app
