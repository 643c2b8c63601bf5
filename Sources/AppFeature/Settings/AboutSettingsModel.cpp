/*
 * Supplies the About pane's view state and carries out its actions. `viewState` puts together what
 * the shared update model reports with two observed values held here, the last feed read and the
 * selected acknowledgement; `perform` either passes an action on to the update model or changes
 * those two values. The static helpers turn their sources into display form and keep nothing but
 * the summary text.
 */
#include "AppFeature/Settings/AboutSettingsModel.h"

#include "AppFeature/Settings/Acknowledgement.h"

#include <algorithm>

namespace mirelund::app {

using Line = AboutSettings::UpdatesLine;
using AboutAction = AboutSettings::ViewAction;

const std::string& AboutSettingsModel::acknowledgementsSummary() {
    static const std::string summary =
        std::to_string(Acknowledgement::shown().size()) + " components, with their licence texts";
    return summary;
}

Line AboutSettingsModel::line(const UpdatesModel& model) {
    const auto& status = model.status();
    switch (status.kind) {
    case UpdatesModel::Status::Kind::available:
        // An available update without waiting details has no headline to show, so the line falls
        // back to the never-checked case.
        if (const auto waiting = model.waiting()) return {Line::Case::available, std::nullopt, *waiting, {}};
        return {Line::Case::neverChecked, std::nullopt, {}, {}};
    case UpdatesModel::Status::Kind::failed: return {Line::Case::failed, std::nullopt, {}, status.text};
    case UpdatesModel::Status::Kind::neverChecked: return {Line::Case::neverChecked, std::nullopt, {}, {}};
    case UpdatesModel::Status::Kind::checking: return {Line::Case::checking, std::nullopt, {}, {}};
    case UpdatesModel::Status::Kind::upToDate: break;
    }
    return {Line::Case::upToDate, model.lastChecked(), {}, {}};
}

std::optional<std::string> AboutSettingsModel::feedNotice(const UpdateFeed& feed) {
    if (feed.kind == UpdateFeed::Kind::ours) return std::nullopt;
    return "Updates are read from a test feed on this Mac, " + feed.address +
           ", not from Mirelund. To switch back: defaults delete com.example.mirelund.app " +
           std::string(UpdateFeed::overrideKey);
}

std::optional<AcknowledgementsSheet::ViewState>
AboutSettingsModel::acknowledgementsSheet(const std::optional<std::string>& selecting) {
    const auto shown = Acknowledgement::shown();
    if (!selecting || shown.empty()) return std::nullopt;
    // A held name that matches no notice selects the first one, so the sheet still opens on
    // something; with no selection or no notices there is no sheet.
    const auto found = std::ranges::find(shown, *selecting, &Acknowledgement::name);
    return AcknowledgementsSheet::ViewState{{shown.begin(), shown.end()},
                                            found != shown.end() ? *found : shown.front()};
}

AboutSettings::ViewState AboutSettingsModel::viewState() const {
    mainQueueOnly_.check();
    // No feed is held until the pane first appears, so until then the update model is asked
    // directly.
    const auto& feed = feed_.get();
    return {
        .versionLine = updates_->versionLine(),
        .automaticallyChecks = updates_->automaticallyChecks(),
        .updates = line(*updates_),
        .canCheckNow = updates_->canCheckNow(),
        .feedNotice = feedNotice(feed ? *feed : updates_->feed()),
        .acknowledgementsSummary = acknowledgementsSummary(),
        .acknowledgementsSheet = acknowledgementsSheet(selection_.get()),
    };
}

void AboutSettingsModel::perform(const AboutAction& action) {
    mainQueueOnly_.check();
    switch (action.is) {
    case AboutAction::Case::setAutomaticallyChecks: updates_->setAutomaticallyChecks(action.on); break;
    case AboutAction::Case::acknowledgements:
        if (action.sheet.is == AcknowledgementsSheet::ViewAction::Case::done) selection_.set(std::nullopt);
        else if (selection_.get()) selection_.set(action.sheet.name);
        break;
    case AboutAction::Case::appeared:
        feed_.set(updates_->feed());
        // Coming on screen also closes a sheet left open from an earlier visit.
        selection_.set(std::nullopt);
        break;
    case AboutAction::Case::checkNow: updates_->checkNow(); break;
    case AboutAction::Case::showUpdate: updates_->showUpdate(); break;
    case AboutAction::Case::showAcknowledgements: {
        const auto shown = Acknowledgement::shown();
        // Selecting the first notice is what opens the sheet; with an empty list nothing is
        // selected and nothing opens.
        if (!shown.empty()) selection_.set(shown.front().name);
        break;
    }
    }
}

} // namespace mirelund::app
