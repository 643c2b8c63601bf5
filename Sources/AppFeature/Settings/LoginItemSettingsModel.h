#pragma once

// Whether the application opens at login, and the switch that changes it. The registration is the system's
// (here the user's autostart entry); the model reads it afresh when its owner starts following it, after every
// switch, and each time the application becomes active, so a change made in the desktop's startup settings
// shows at the next activation. A failed switch is kept as its sentence until the next successful switch or
// the next read of `observeStatus()`. Main queue only; `status()` and `failure()` are observed reads.
//
// Several owners (the app window, the popover, the tour) each hold a model of their own over the same
// registration; each shows what it last read.

#include "AppFeature/Settings/LoginItemSettingsSection.h"
#include "DaemonClient/ApplicationClient.h"
#include "DaemonClient/LoginItemClient.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

enum class LoginItemStatus {
    on,
    off,
    needsApproval,
    // Not registered, and the application runs from elsewhere than the Applications folder.
    notInApplications,
};

class LoginItemSettingsModel : public std::enable_shared_from_this<LoginItemSettingsModel> {
public:
    struct Dependencies {
        LoginItemClient loginItem;
        ApplicationClient application;
    };

    static constexpr std::string_view failurePrefix = "Mirelund couldn't change this: ";
    static constexpr std::string_view approvalNote = "Allow Mirelund under Open at Login in System Settings.";
    static constexpr std::string_view moveNote = "Move Mirelund to the Applications folder to open it at login.";

    explicit LoginItemSettingsModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}
    [[nodiscard]] static std::shared_ptr<LoginItemSettingsModel> make(const platform::DependencyValues& values);

    [[nodiscard]] const std::optional<LoginItemStatus>& status() const { return status_.get(); }
    [[nodiscard]] const std::optional<std::string>& failure() const { return failure_.get(); }
    [[nodiscard]] LoginItemSettingsSection::ViewState viewState() const;

    // Reads now and at every activation, until the activations end or the task is cancelled.
    [[nodiscard]] boost::asio::awaitable<void> observeStatus();
    void perform(LoginItemSettingsSection::ViewAction action);
    // Reads the registration now; the first block's end card reads it after each of its status reads.
    void readStatus();
    void clearFailure() { failure_.set(std::nullopt); }

private:
    Dependencies dependencies_;
    platform::Observed<std::optional<LoginItemStatus>> status_;
    platform::Observed<std::optional<std::string>> failure_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
