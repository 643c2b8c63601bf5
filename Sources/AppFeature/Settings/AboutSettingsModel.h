#pragma once

// What the About pane shows, nearly all of it from the shared update model, and what its actions do. The model
// keeps only the feed it last read (read again each time the pane comes on screen, so a change of the test-feed
// preference shows then) and the name of the acknowledgement selected in the sheet, which is open exactly while
// a selection is held and there is a notice to show. A selection that arrives while no sheet is open is ignored,
// so a late choice cannot reopen a closed sheet. Main queue only; `viewState()` is an observed read.

#include "AppFeature/Settings/AboutSettings.h"
#include "AppFeature/Updates/UpdateFeed.h"
#include "AppFeature/Updates/UpdatesModel.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <memory>
#include <optional>
#include <string>

namespace mirelund::app {

class AboutSettingsModel {
public:
    explicit AboutSettingsModel(std::shared_ptr<UpdatesModel> model) : updates_(std::move(model)) {}

    [[nodiscard]] AboutSettings::ViewState viewState() const;
    void perform(const AboutSettings::ViewAction& action);

    [[nodiscard]] const std::optional<UpdateFeed>& feed() const { return feed_.get(); }
    [[nodiscard]] const std::optional<std::string>& acknowledgementsSelection() const { return selection_.get(); }

    // The count of `Acknowledgement::shown` and " components, with their licence texts"; made once.
    [[nodiscard]] static const std::string& acknowledgementsSummary();
    [[nodiscard]] static AboutSettings::UpdatesLine line(const UpdatesModel& model);
    [[nodiscard]] static std::optional<std::string> feedNotice(const UpdateFeed& feed);
    [[nodiscard]] static std::optional<AcknowledgementsSheet::ViewState>
    acknowledgementsSheet(const std::optional<std::string>& selecting);

private:
    std::shared_ptr<UpdatesModel> updates_;
    platform::Observed<std::optional<UpdateFeed>> feed_;
    platform::Observed<std::optional<std::string>> selection_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
