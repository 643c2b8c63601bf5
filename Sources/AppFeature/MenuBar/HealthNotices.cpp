/*
 * Builds the popover's cards about the background component from finished texts, and supplies the
 * wording for a stranded session. The health and stranded cards share two helpers, an orange
 * headline with a symbol and a grey caption, so a change to either helper shows in both. The
 * stranded functions choose their texts from one `StrandedNotice` value; the caller should pass
 * the same value to all three, or headline, symbol and body will disagree.
 */
#include "AppFeature/MenuBar/HealthNotices.h"

#include "AppFeature/Blocklists/Blocklist.h"
#include "DesignSystem/Shimmer.h"
#include "DesignSystem/WorkingOrb.h"
#include "DesignSystem/Wrapping.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

// The colour goes on the whole label, so symbol and headline turn orange together.
[[nodiscard]] Node orangeLabel(const std::string& headline, const std::string& symbolName) {
    return design::wrapping(label(headline, symbolName).foregroundStyle(Color::named("orange")));
}

[[nodiscard]] Node captionNote(const std::string& line) {
    return design::wrapping(text(line).font(Font{TextStyle::caption}).foregroundStyle(HierarchicalStyle::secondary));
}

} // namespace

// The page lets every text be selected, so a failure's text can always be copied, whatever the notice says of it.
Node HealthNoticeView::body(ViewContext&) const {
    return vstack(HorizontalAlignment::leading, 12,
                  {orangeLabel(viewState.headline, viewState.symbol), captionNote(viewState.detail)})
        .accessibilityIdentifier("health-notice");
}

// Takes no state: both texts are constants of the type and the shimmer is always on, so the card
// looks busy for as long as its owner shows it.
Node FinishingUpdateView::body(ViewContext&) const {
    Node heading =
        hstack(VerticalAlignment::center, 6,
               {design::workingOrb(20), design::shimmer(text(std::string(FinishingUpdateView::title)), true)})
            .font(Font{TextStyle::headline});
    return vstack(HorizontalAlignment::leading, 4,
                  {design::wrapping(std::move(heading)),
                   design::wrapping(text(std::string(detail))
                                        .font(Font{TextStyle::callout})
                                        .foregroundStyle(HierarchicalStyle::secondary))})
        .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::leading()})
        .accessibilityIdentifier("finishing-update");
}

// `onBreak` is the tested value here and in the next two functions; anything else reads as a block
// still in place.
std::string_view strandedHeadline(StrandedNotice notice) {
    return notice == StrandedNotice::onBreak ? "A break is still open" : "A block is still in place";
}

std::string_view strandedSymbol(StrandedNotice notice) {
    return notice == StrandedNotice::onBreak ? "cup.and.saucer.fill" : "lock.fill";
}

std::string strandedBody(StrandedNotice notice, int sites, int apps) {
    // On a break nothing is being blocked, so `sites` and `apps` are ignored and the text warns of
    // the opposite problem: the sites stay open.
    if (notice == StrandedNotice::onBreak) {
        return "Mirelund can't reach the background component, so this break won't end and the sites stay open. Set "
               "the background component up again above to finish the session.";
    }
    // The result of `Blocklist::contents` begins a sentence and is followed by " stayed blocked.",
    // so it has to read as that sentence's subject. Its counts are passed through unchecked, zero
    // included.
    return "Mirelund can't reach the background component, so there's no live countdown \u2014 and nothing lifts the "
           "block while it's gone: not time passing, and not restarting your Mac. " +
           Blocklist::contents(sites, apps) +
           " stayed blocked. Set the background component up again above, and it clears the block once the session's "
           "time is up.";
}

Node StrandedNoticeView::body(ViewContext&) const {
    std::vector<Node> lines;
    lines.push_back(orangeLabel(viewState.headline, viewState.symbol));
    lines.push_back(captionNote(viewState.detail));
    // Without a known time left the line is left out altogether, so the stack keeps no gap for it.
    if (viewState.lastKnown) lines.push_back(captionNote(*viewState.lastKnown));
    return vstack(HorizontalAlignment::leading, 10, std::move(lines)).accessibilityIdentifier("stranded-notice");
}

} // namespace mirelund::app
