/*
 * Turns the system's login registration and the outcome of the last switch into the section's view
 * state, and carries the section's actions back. Reads land in `status_` and failures in
 * `failure_`; `viewState()` only combines the two and does not query the registration. Until a
 * first read has run, through `observeStatus()`, `readStatus()` or a switch, the section shows off
 * and cannot be switched.
 */
#include "AppFeature/Settings/LoginItemSettingsModel.h"

namespace mirelund::app {

namespace {

// The location matters only without a registration: an enabled entry is `on` even outside
// Applications, so it can still be switched off.
[[nodiscard]] LoginItemStatus loginItemStatus(LoginItemRegistration registration, bool inApplications) {
    switch (registration) {
    case LoginItemRegistration::enabled: return LoginItemStatus::on;
    case LoginItemRegistration::requiresApproval: return LoginItemStatus::needsApproval;
    case LoginItemRegistration::notRegistered:
    case LoginItemRegistration::notFound: break;
    }
    return inApplications ? LoginItemStatus::off : LoginItemStatus::notInApplications;
}

} // namespace

std::shared_ptr<LoginItemSettingsModel> LoginItemSettingsModel::make(const platform::DependencyValues& values) {
    return std::make_shared<LoginItemSettingsModel>(Dependencies{values[loginItem], values[application]});
}

LoginItemSettingsSection::ViewState LoginItemSettingsModel::viewState() const {
    mainQueueOnly_.check();
    const auto& failure = failure_.get();
    // A failure displaces the status's own note: with approval pending and a failed switch, the
    // failure sentence shows in place of `approvalNote`, while the button stays.
    const auto noteOr = [&failure](std::optional<std::string> fallback) { return failure ? failure : fallback; };
    const auto& status = status_.get();
    if (!status) return {false, false, noteOr(std::nullopt), false};
    switch (*status) {
    case LoginItemStatus::on: return {true, true, noteOr(std::nullopt), false};
    case LoginItemStatus::off: return {false, true, noteOr(std::nullopt), false};
    case LoginItemStatus::needsApproval: return {true, true, noteOr(std::string(approvalNote)), true};
    case LoginItemStatus::notInApplications: return {false, false, noteOr(std::string(moveNote)), false};
    }
    return {};
}

void LoginItemSettingsModel::readStatus() {
    mainQueueOnly_.check();
    const auto registration = dependencies_.loginItem.registration();
    status_.set(loginItemStatus(registration, dependencies_.loginItem.isInApplications()));
}

boost::asio::awaitable<void> LoginItemSettingsModel::observeStatus() {
    mainQueueOnly_.check();
    // Holds the model through the waits, so it lives until this coroutine ends even if its owner
    // lets go.
    const auto self = shared_from_this();
    failure_.set(std::nullopt);
    readStatus();
    auto activations = dependencies_.application.activations();
    while (auto activation = co_await activations.next()) {
        failure_.set(std::nullopt);
        readStatus();
    }
}

void LoginItemSettingsModel::perform(LoginItemSettingsSection::ViewAction action) {
    mainQueueOnly_.check();
    if (action.is == LoginItemSettingsSection::ViewAction::Case::openLoginItemsTapped) {
        dependencies_.loginItem.openLoginItems();
        return;
    }
    const auto done = action.opensAtLogin ? dependencies_.loginItem.register_() : dependencies_.loginItem.unregister();
    if (done) failure_.set(std::nullopt);
    else failure_.set(std::string(failurePrefix) + done.error().description);
    // Runs after a failure too, so the switch shows what the system holds, not what was asked.
    readStatus();
}

} // namespace mirelund::app
