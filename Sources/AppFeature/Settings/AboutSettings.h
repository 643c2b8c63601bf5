#pragma once

// The app window's About pane: the version, the automatic-check switch, where update checking stands with
// "Show…" and "Check Now", the notice of a test feed on this machine, the terms and privacy links, and the
// acknowledgements with the sheet that shows them. A plain view of one value; every action goes to its owner.
// It sends `appeared` each time it comes on screen, and `acknowledgements(done)` when the sheet is dismissed
// by other means than its own buttons (Escape).

#include "AppFeature/Settings/AcknowledgementsSheet.h"
#include "AppFeature/Updates/UpdatesModel.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "Platform/Ui/View.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

struct AboutSettings {
    struct UpdatesLine {
        enum class Case { upToDate, available, failed, neverChecked, checking };
        Case is = Case::neverChecked;
        std::optional<Date> lastChecked; // of upToDate
        UpdatesModel::Waiting waiting;   // of available
        std::string text;                // of failed

        bool operator==(const UpdatesLine&) const = default;
    };
    struct ViewState {
        std::string versionLine;
        bool automaticallyChecks = true;
        UpdatesLine updates;
        bool canCheckNow = true;
        std::optional<std::string> feedNotice;
        std::string acknowledgementsSummary;
        std::optional<AcknowledgementsSheet::ViewState> acknowledgementsSheet;

        // The status line; a last-check time in the locale's abbreviated date and short time styles, in the
        // calendar's time zone.
        [[nodiscard]] std::string updatesText(std::string_view locale, const Calendar& calendar) const;
        bool operator==(const ViewState&) const = default;
    };
    struct ViewAction {
        enum class Case {
            setAutomaticallyChecks,
            acknowledgements,
            appeared,
            checkNow,
            showUpdate,
            showAcknowledgements
        };
        Case is = Case::appeared;
        bool on = false;                         // of setAutomaticallyChecks
        AcknowledgementsSheet::ViewAction sheet; // of acknowledgements

        bool operator==(const ViewAction&) const = default;
    };

    static constexpr std::string_view termsURL = "https://mirelund.example.com/terms";
    static constexpr std::string_view privacyURL = "https://mirelund.example.com/privacy";
    static constexpr std::string_view acknowledgementsFooter =
        "Open-source software in Mirelund's app: the packages it links and the code it copies in. The background "
        "component and the network filter link only Apple's frameworks.";

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const AboutSettings& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
