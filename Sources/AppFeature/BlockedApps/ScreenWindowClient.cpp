/*
 * Forwards the operations to one shared set of cover panels, or, in the two other forms, reports
 * them or does nothing.
 */
#include "AppFeature/BlockedApps/ScreenWindowClient.h"

namespace mirelund::app {

ScreenWindowClient ScreenWindowClient::live(std::shared_ptr<CoverPanels> panels) {
    // Filled by position, in the order of the struct's fields. Four of them take no arguments, so
    // swapping two of those would still compile.
    return {
        [panels] { panels->prepare(); },
        [panels](BlockedAppScreen::ViewState state, CoverPanels::OnAction onAction) {
            panels->show(state, std::move(onAction));
        },
        [panels](BlockedAppScreen::ViewState state) { panels->update(state); },
        [panels] { panels->decide(false); },
        [panels] { panels->close(); },
        [panels] { panels->tearDown(); },
    };
}

ScreenWindowClient ScreenWindowClient::unimplemented(IssueReporter reportIssue) {
    auto report = [reportIssue](const char* operation) {
        // Accepts any arguments, so one closure fits every field. Only the pointer is captured, so
        // `operation` must outlive the closure, as a literal does.
        return [reportIssue, operation](auto&&...) { reportIssue(unimplementedIssue(operation)); };
    };
    return {report("ScreenWindowClient.prepare"), report("ScreenWindowClient.show"),
            report("ScreenWindowClient.update"),  report("ScreenWindowClient.holdKey"),
            report("ScreenWindowClient.close"),   report("ScreenWindowClient.tearDown")};
}

ScreenWindowClient ScreenWindowClient::preview() {
    auto nothing = [](auto&&...) {};
    return {nothing, nothing, nothing, nothing, nothing, nothing};
}

} // namespace mirelund::app
