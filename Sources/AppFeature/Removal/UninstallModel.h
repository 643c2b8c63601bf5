#pragma once

// Drives the uninstall sheet from the moment it is shown until the application quits or the sheet is closed:
// preparation, the confirmation with everything the person should know first, the ordered run with the step
// under way, and then where the run stopped and what it had done, or what the finished uninstall did. It owns
// every sentence the sheet shows (`Words`).
//
// One model per sheet: its owner makes a new one each time the person asks to uninstall and drops it when the
// sheet closes (`dismiss`). A refused or stopped uninstall is never retried from the same model. Main queue
// only; `perform` returns when the action's work is done (for `uninstallTapped`, when the whole run is over).
// Only one run can start, since pressing Uninstall leaves `confirming` before the run's first wait; a step
// announced after the model is gone is dropped.

#include "AppFeature/Removal/UninstallClient.h"
#include "AppFeature/Removal/UninstallOutcome.h"
#include "AppFeature/Removal/UninstallPlan.h"
#include "AppFeature/Removal/UninstallSheet.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/Date.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/Observed.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirelund::app {

// Owned through a std::shared_ptr (std::make_shared): what a wait brings back is dropped once the owner has let
// the model go.
class UninstallModel : public std::enable_shared_from_this<UninstallModel> {
public:
    struct Phase {
        enum class Case { reading, refused, confirming, running, stopped, finished };

        Case is = Case::reading;
        RemovalRefusal refusal;                     // of refused
        UninstallPlan plan;                         // of confirming, running, finished
        UninstallStep step = UninstallStep::filter; // of running
        UninstallStop stop;                         // of stopped
        UninstallProgress progress;                 // of stopped
        UninstallReport report;                     // of finished

        [[nodiscard]] static Phase reading() { return {}; }
        [[nodiscard]] static Phase refusedWith(RemovalRefusal refusal);
        [[nodiscard]] static Phase confirming(UninstallPlan plan);
        [[nodiscard]] static Phase running(UninstallStep step, UninstallPlan plan);
        [[nodiscard]] static Phase stopped(UninstallStop stop, UninstallProgress after);
        [[nodiscard]] static Phase finished(UninstallReport report, UninstallPlan plan);

        bool operator==(const Phase&) const = default;
    };

    // What the model reads from the registry.
    struct Settings {
        UninstallClient client;
        // The current time, read afresh at each use.
        std::function<Date()> now;
        // The person's calendar (with its time zone) and locale, at each use.
        std::function<Calendar()> calendar;
        std::function<std::string()> locale;
        // The home folder, for the paths the sheet names.
        std::string home;
    };

    UninstallModel(Settings settings, std::function<void()> dismiss);
    // The client under `uninstall`, the time source's wall clock, and the current calendar and locale.
    UninstallModel(const platform::DependencyValues& values, std::function<void()> dismiss);

    [[nodiscard]] const Phase& phase() const { return phase_.get(); }
    [[nodiscard]] UninstallSheet::ViewState viewState() const;
    [[nodiscard]] boost::asio::awaitable<void> perform(UninstallSheet::ViewAction action);

    // The sentences, by the records they describe. Pure.
    struct Words {
        using Lines = std::vector<UninstallSheet::Line>;

        // "at 14:05" on `now`'s day, else "on Friday at 14:05", in the locale's short time style.
        [[nodiscard]] static std::string when(Date date, Date now, const Calendar& calendar, std::string_view locale);
        [[nodiscard]] static Lines confirmation(const UninstallPlan& plan, Date now, const Calendar& calendar,
                                                std::string_view locale);
        // Paths the person reads are written with `home` as "~".
        [[nodiscard]] static Lines stopped(const UninstallStop& stop, const UninstallProgress& after,
                                           const Calendar& calendar, std::string_view locale, const std::string& home);
        [[nodiscard]] static Lines finished(const UninstallReport& report, const UninstallPlan& plan,
                                            const std::string& home);
        // The progress words of a running step.
        [[nodiscard]] static std::string progress(UninstallStep step);
        // `path` with the home folder `home` written "~".
        [[nodiscard]] static std::string abbreviated(const std::filesystem::path& path, const std::string& home);
    };

private:
    [[nodiscard]] static boost::asio::awaitable<void> prepared(std::weak_ptr<UninstallModel> weak,
                                                               UninstallClient client, Date now, Calendar calendar);
    [[nodiscard]] static boost::asio::awaitable<void> ranToItsEnd(std::weak_ptr<UninstallModel> weak,
                                                                  UninstallClient client, UninstallPlan plan);
    [[nodiscard]] static boost::asio::awaitable<void> announced(std::weak_ptr<UninstallModel> weak, UninstallPlan plan,
                                                                UninstallStep step);

    Settings settings_;
    std::function<void()> dismiss_;
    platform::Observed<Phase> phase_;
};

} // namespace mirelund::app
