/*
 * Keeps the last daemon health and session read in observed fields and derives what the pane shows
 * from them and from the installer's own state. refresh() is the one place that fills those two
 * fields; the getters compute from what it left and do not ask the daemon themselves. Turning off
 * ends in another refresh(), whether it comes straight from the tap or through confirm(), while
 * removal is only handed to the installer.
 */
#include "AppFeature/Coverage/CoverageSettingsModel.h"

namespace mirelund::app {

std::shared_ptr<CoverageSettingsModel> CoverageSettingsModel::make(const platform::DependencyValues& values) {
    return std::make_shared<CoverageSettingsModel>(
        Dependencies{values[daemonSession], values[daemonRegistrar], values[filterInstaller]});
}

bool CoverageSettingsModel::sessionRunning() const {
    mainQueueOnly_.check();
    return session_.get().kind != SessionRead::Kind::none;
}

FilterControls CoverageSettingsModel::controls() const {
    mainQueueOnly_.check();
    const auto& installer = *dependencies_.installer;
    return FilterControls::make(installer.step(), installer.configuration(), sessionRunning());
}

FilterCoverage CoverageSettingsModel::filter() const {
    mainQueueOnly_.check();
    // An unknown read holds no session, so the break flag is false and filterCoverage is given no
    // session, while sessionRunning() still answers true.
    const auto& session = session_.get().session;
    return filterCoverage(configuration() == FilterConfiguration::on, health_.get(), session,
                          session && session->isOnBreak());
}

SafariCoverage CoverageSettingsModel::safari(const PrivateRelayStatus& relay) const {
    mainQueueOnly_.check();
    return SafariCoverage::make(relay, filter());
}

boost::asio::awaitable<void> CoverageSettingsModel::refresh() {
    mainQueueOnly_.check();
    co_await dependencies_.installer->refresh();
    // Decided only after the installer's refresh, which may just have changed the configuration.
    const bool asks =
        configuration() == FilterConfiguration::on && dependencies_.registrar.currentStatus().isInstalled();
    if (asks) {
        auto reading = dependencies_.daemon.healthCheck();
        auto health = co_await std::move(reading);
        health_.set(health ? std::optional(std::move(*health)) : std::nullopt);
        auto asking = dependencies_.daemon.currentSession();
        auto session = co_await std::move(asking);
        // Two layers: the outer one is empty when the read failed, the inner one when the daemon
        // answered that nothing runs.
        if (!session) session_.set({SessionRead::Kind::unknown, std::nullopt});
        else if (*session) session_.set({SessionRead::Kind::running, std::move(*session)});
        else session_.set({SessionRead::Kind::none, std::nullopt});
    } else {
        // Clears what an earlier refresh found, so that old health is not shown once the daemon is
        // no longer asked.
        health_.set(std::nullopt);
        session_.set({SessionRead::Kind::none, std::nullopt});
    }
}

void CoverageSettingsModel::perform(const FilterStep::Action& action) {
    mainQueueOnly_.check();
    dependencies_.installer->perform(action);
}

boost::asio::awaitable<void> CoverageSettingsModel::turnOffTapped() {
    mainQueueOnly_.check();
    const auto question = controls().turnOffConfirmation;
    if (question) pendingConfirmation_.set(question);
    else co_await turnOff();
}

void CoverageSettingsModel::removeTapped() {
    mainQueueOnly_.check();
    pendingConfirmation_.set(controls().removeConfirmation);
}

boost::asio::awaitable<void> CoverageSettingsModel::confirm(FilterControls::Confirmation confirmation) {
    mainQueueOnly_.check();
    // Cleared before the wait in turnOff(), so the question is gone while filtering is still being
    // switched.
    pendingConfirmation_.set(std::nullopt);
    if (confirmation.is == FilterControls::Confirmation::Case::remove) dependencies_.installer->remove();
    else co_await turnOff();
}

boost::asio::awaitable<void> CoverageSettingsModel::turnOff() {
    co_await dependencies_.installer->turnOff();
    co_await refresh();
}

} // namespace mirelund::app
