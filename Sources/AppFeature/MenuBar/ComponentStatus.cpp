/*
 * Maps one status value to what the popover shows of it: a caption, a dot colour and, for three
 * kinds, a notice card. The three lookups switch over `kind` independently and keep nothing
 * between calls, so a new kind needs a decision in each of them. The footer's row draws from
 * `text()` and `emphasis()`, while the popover's content puts `notice()` above everything else.
 * `reason` is read just for a component that isn't responding, and `afterSession` just for an
 * update being finished.
 */
#include "AppFeature/MenuBar/ComponentStatus.h"

namespace mirelund::app {

using namespace platform::ui;

std::string ComponentStatus::text() const {
    switch (kind) {
    case Kind::notResponding: return "Not responding";
    case Kind::finishingUpdate:
        return afterSession ? "Update finishes after this session" : "Finishing an update\u2026";
    case Kind::notInstalled: return "Not set up yet";
    case Kind::checking: return "Checking\u2026";
    case Kind::running: return "Background component running";
    case Kind::blockingWithoutCountdown: return "Blocking \u00B7 no countdown";
    case Kind::cannotManageBlocks: return "Can't manage blocks";
    case Kind::restartToFinishUpdate: return "Restart to finish updating";
    }
    // Every named kind returns above, so this serves only a value outside the enumeration.
    return {};
}

ComponentStatus::Emphasis ComponentStatus::emphasis() const {
    switch (kind) {
    case Kind::running: return Emphasis::ok;
    case Kind::notResponding:
    case Kind::blockingWithoutCountdown:
    case Kind::cannotManageBlocks:
    case Kind::restartToFinishUpdate: return Emphasis::attention;
    case Kind::finishingUpdate:
    case Kind::notInstalled:
    case Kind::checking: return Emphasis::unknown;
    }
    return Emphasis::unknown;
}

std::optional<HealthNoticeView::ViewState> ComponentStatus::notice() const {
    switch (kind) {
    case Kind::notResponding:
        // The one card whose detail isn't fixed: it carries `reason`, hence the `true` that marks
        // it as text to copy.
        return HealthNoticeView::ViewState{"Installed, but not responding.", "exclamationmark.triangle.fill", reason,
                                           true};
    case Kind::cannotManageBlocks:
        return HealthNoticeView::ViewState{"Running, but can't manage blocks.", "exclamationmark.triangle.fill",
                                           "The hosts file couldn't be read. A block may be stuck in place.", false};
    case Kind::restartToFinishUpdate:
        return HealthNoticeView::ViewState{
            "Restart your Mac to finish updating Mirelund.", "arrow.triangle.2.circlepath",
            "The background component running is from the previous version. Sessions can start again once it has "
            "been replaced.",
            false};
    // The other five kinds speak through the footer alone. A kind added later lands here too, with
    // no card and `needsNotice()` false, until it gets a case.
    default: return std::nullopt;
    }
}

Node ComponentStatusRow::body(ViewContext&) const {
    // Starts neutral so that `unknown` needs no test: `checking` keeps the secondary dot,
    // `running` turns it green, `cannotManageBlocks` orange.
    ShapeStyle dot = HierarchicalStyle::secondary;
    if (status.emphasis() == ComponentStatus::Emphasis::ok) dot = Color::named("green");
    if (status.emphasis() == ComponentStatus::Emphasis::attention) dot = Color::named("orange");
    return hstack(VerticalAlignment::center, 6,
                  {symbol("circle.fill").font(Font::system(6)).foregroundStyle(dot).accessibilityHidden(),
                   platform::ui::text(status.text())
                       .font(Font{TextStyle::caption})
                       .foregroundStyle(HierarchicalStyle::secondary)})
        .accessibilityIdentifier("component-status");
}

} // namespace mirelund::app
