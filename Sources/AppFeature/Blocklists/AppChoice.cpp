/*
 * Decides whether an installed app can be blocked: its signature is looked at first, then the list
 * of permitted Apple apps, and last the shared validation, which has the final say on the rule.
 */
#include "AppFeature/Blocklists/AppChoice.h"

#include "MirelundCore/AppValidator.h"
#include "MirelundCore/Text/Unicode.h"

#include <algorithm>

namespace mirelund::app {

AppChoice appChoice(const InstalledApp& app) {
    using namespace AppChoices;
    if (std::holds_alternative<InstalledApp::Unsigned>(app.signature))
        return Refused{"This app isn\u2019t signed, so Mirelund can\u2019t tell it from a copy."};
    const auto* developer = std::get_if<InstalledApp::Developer>(&app.signature);
    // Signed but without a developer means Apple's own app, which passes only if it is listed; its
    // rule then carries no team.
    if (!developer && std::ranges::find(AppValidator::appleApps, app.signingID) == AppValidator::appleApps.end())
        return Refused{"macOS does this app\u2019s networking for it, so it can\u2019t be blocked."};
    const AppRule rules[] = {AppRule{
        .bundleID = app.signingID,
        .teamID = developer ? std::optional(developer->teamID) : std::nullopt,
        .name = graphemePrefix(app.name, AppValidator::maxNameLength),
    }};
    if (auto accepted = AppValidator::validate(rules); accepted && !accepted->empty())
        return Addable{std::move(accepted->front())};
    // The app is already refused here; this test only picks the sentence.
    if (AppValidator::isOwn(app.signingID)) return Refused{"Mirelund can\u2019t block itself."};
    return Refused{"Mirelund can\u2019t read this app\u2019s signature."};
}

} // namespace mirelund::app
