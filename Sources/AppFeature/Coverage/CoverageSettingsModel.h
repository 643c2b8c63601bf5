#pragma once

#include "AppFeature/Coverage/FilterControls.h"
#include "AppFeature/Coverage/SafariCoverage.h"
#include "AppFeature/Filter/FilterInstaller.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/SessionMonitor.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>

namespace mirelund::app {

// The Coverage pane's model: it reads the filter installer and, only while filtering is on and the daemon's
// registration is enabled, the daemon's health and session; it builds what the pane shows from them, and asks
// before a turn-off during a session and before every removal.
//
// A session read that fails is kept as unknown, not as "none": a block may be running, so turning off is asked
// first and removal is not offered, as for a running session. Main queue only.
class CoverageSettingsModel {
public:
    struct Dependencies {
        DaemonSessionClient daemon;
        DaemonRegistrarClient registrar;
        std::shared_ptr<FilterInstaller> installer;
    };

    explicit CoverageSettingsModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}
    [[nodiscard]] static std::shared_ptr<CoverageSettingsModel> make(const platform::DependencyValues& values);

    [[nodiscard]] const std::shared_ptr<FilterInstaller>& installer() const { return dependencies_.installer; }
    // Running, or perhaps running: the daemon could not say.
    [[nodiscard]] bool sessionRunning() const;
    [[nodiscard]] FilterConfiguration configuration() const { return dependencies_.installer->configuration(); }
    [[nodiscard]] const std::optional<std::string>& failure() const {
        return dependencies_.installer->configurationError();
    }
    [[nodiscard]] FilterControls controls() const;
    [[nodiscard]] FilterCoverage filter() const;
    [[nodiscard]] SafariCoverage safari(const PrivateRelayStatus& relay) const;
    [[nodiscard]] const std::optional<FilterControls::Confirmation>& pendingConfirmation() const {
        return pendingConfirmation_.get();
    }

    // The installer's reads, then the daemon's health and session when it is safe to ask.
    [[nodiscard]] boost::asio::awaitable<void> refresh();
    // Hands the step's action to the installer and returns at once.
    void perform(const FilterStep::Action& action);
    // Turns off at once, or asks first during a session.
    [[nodiscard]] boost::asio::awaitable<void> turnOffTapped();
    void removeTapped();
    // The dialog went away without an answer.
    void dismissConfirmation() { pendingConfirmation_.set(std::nullopt); }
    [[nodiscard]] boost::asio::awaitable<void> confirm(FilterControls::Confirmation confirmation);

private:
    [[nodiscard]] boost::asio::awaitable<void> turnOff();

    Dependencies dependencies_;
    platform::Observed<std::optional<DaemonHealth>> health_;
    // Nothing known (the daemon was not asked) reads as no session.
    platform::Observed<SessionRead> session_{SessionRead{SessionRead::Kind::none, std::nullopt}};
    platform::Observed<std::optional<FilterControls::Confirmation>> pendingConfirmation_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
