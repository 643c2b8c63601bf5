/*
 * Words and lays out the question asked before a session is extended. The two static functions
 * make sentences for whoever builds the view state; the body does not call them and shows `title`
 * and `lines` as given. Both buttons report through one small factory, which ties an action to the
 * callback.
 */
#include "AppFeature/Sessions/ExtendConfirmation.h"

#include "AppFeature/Formatting/Typography.h"
#include "AppFeature/Sessions/NoteFont.h"
#include "DesignSystem/QuestionEdge.h"
#include "DesignSystem/Wrapping.h"
#include "MirelundCore/ListNames.h"
#include "Platform/Ui/View.h"

namespace mirelund::app {

using namespace platform::ui;

std::string ExtendConfirmation::ViewState::blocked(const SessionState& session, const SessionLists& lists) {
    std::string phrase;
    std::size_t count = 0;
    // List names win over contents when there are any, and the count follows whichever was used:
    // two lists give "stay" even if they hold one site between them. A count of zero also takes
    // "stay".
    if (!lists.names.empty()) {
        phrase = ListNames::phrase(lists.names);
        count = lists.names.size();
    } else {
        phrase = Blocklist::contents(static_cast<long>(session.domains.size()), static_cast<long>(session.apps.size()));
        count = session.domains.size() + session.apps.size();
    }
    return phrase + (count == 1 ? " stays" : " stay");
}

std::string ExtendConfirmation::ViewState::pastTheWindow(const std::string& name,
                                                         const std::optional<std::string>& endsAt) {
    const std::string start = "That's past the end of " + std::string(Typography::openingQuote) + name +
                              std::string(Typography::closingQuote);
    // The time is optional, but the sentence closes with a full stop either way.
    if (endsAt) return start + " at " + *endsAt + ".";
    return start + ".";
}

Node ExtendConfirmation::body(ViewContext& context) const {
    const Font note = noteFont(context.environment());
    // Copies the callback into each handler, so a handler does not depend on this view still
    // existing when the press arrives. The check matters because calling an empty std::function
    // throws.
    auto send = [onAction = onAction](ViewAction action) {
        return [onAction, action] {
            if (onAction) onAction(action);
        };
    };
    std::vector<Node> rows;
    rows.push_back(design::wrapping(text(viewState.title).font(Font{TextStyle::headline})));
    for (const auto& line : viewState.lines)
        rows.push_back(design::wrapping(text(line).font(note).foregroundStyle(HierarchicalStyle::secondary)).id(line));
    rows.push_back(
        hstack(VerticalAlignment::center, 8,
               {spacer(),
                button("Cancel", send(ViewAction::cancelTapped)).keyboardShortcut(KeyboardShortcut::cancelAction()),
                button(viewState.confirmTitle, send(ViewAction::extendTapped))
                    .buttonStyle(ButtonStyle::borderedProminent)
                    .keyboardShortcut(KeyboardShortcut::defaultAction())})
            .padding(EdgeInsets{2, 0, 0, 0})
            .disabled(viewState.isExtending));
    return design::questionEdge(vstack(HorizontalAlignment::leading, 6, std::move(rows))).accessibilityQuestion();
}

} // namespace mirelund::app
