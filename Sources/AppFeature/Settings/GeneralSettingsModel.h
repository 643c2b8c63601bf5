#pragma once

// The General pane's state for the background component: whether it is installed, its last health answer,
// where an update handover stands and what the pane says about it, the diagnostics line support may ask for,
// the session-length limits in words, the removal of the component from confirmation to outcome, and the
// entry to the uninstall sheet.
//
// Reads: `refresh()` reads the registration and, while it is enabled, the daemon's health; it hands every
// answer (and every refused connection) to the session monitor's handover clock and plans at most one look of
// its own (30 s and 60 s into a handover, once past its grace for a late first sight, once 30 s after a failed
// read). Refreshes may overlap; each is numbered when it starts, and only the latest started applies its
// answer, so an older read that finishes last can neither overwrite a newer one nor report its old answer to
// the handover clock with a new time.
//
// Removal: asking reads a fresh snapshot and asks the removal guard, then shows the confirmation or the notice
// for its verdict. A confirmed removal checks again and removes only when the verdict still allows the kind the
// person confirmed (with the same silence); otherwise it shows the new verdict's dialog. From the confirmation
// until the removal's outcome (the check again included) both destructive buttons are busy: a second removal or
// an uninstall cannot start beside it. Every confirmed removal ends with a refresh.
//
// Main queue only; the accessors are observed reads. The follow-up look holds the model weakly.

#include "AppFeature/Removal/ComponentRemovalClient.h"
#include "AppFeature/Removal/RemovalVerdict.h"
#include "AppFeature/Removal/UninstallModel.h"
#include "AppFeature/Shell/PasteboardClient.h"
#include "DaemonClient/DaemonHandover.h"
#include "DaemonClient/DaemonHealthState.h"
#include "DaemonClient/DaemonRegistrarClient.h"
#include "DaemonClient/DaemonSessionClient.h"
#include "DaemonClient/HandoverFollowUp.h"
#include "DaemonClient/SessionMonitor.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "MirelundCore/DaemonHealth.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/TaskQueue.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

class GeneralSettingsModel : public std::enable_shared_from_this<GeneralSettingsModel> {
public:
    struct ReadFailure {
        enum class Case { unanswered, refused };
        Case is = Case::unanswered;
        std::string reason; // of unanswered

        bool operator==(const ReadFailure&) const = default;
    };
    struct RemovalConfirmation {
        RemovalKind kind;
        std::string message;

        bool operator==(const RemovalConfirmation&) const = default;
    };
    struct RemovalNotice {
        std::string title;
        std::string message;

        bool operator==(const RemovalNotice&) const = default;
    };
    struct RemovalDialog {
        enum class Case { confirming, notice };
        Case is = Case::notice;
        RemovalConfirmation confirming; // of confirming
        RemovalNotice noticed;          // of notice

        [[nodiscard]] static RemovalDialog of(RemovalConfirmation confirmation) {
            return {Case::confirming, std::move(confirmation), {}};
        }
        [[nodiscard]] static RemovalDialog of(RemovalNotice notice) { return {Case::notice, {}, std::move(notice)}; }
        [[nodiscard]] std::optional<RemovalConfirmation> confirmation() const {
            return is == Case::confirming ? std::optional(confirming) : std::nullopt;
        }
        [[nodiscard]] std::optional<RemovalNotice> notice() const {
            return is == Case::notice ? std::optional(noticed) : std::nullopt;
        }
        bool operator==(const RemovalDialog&) const = default;
    };
    struct UpdateNotice {
        std::string text;
        bool needsAttention = false;

        bool operator==(const UpdateNotice&) const = default;
    };

    static constexpr std::string_view limitsFooter =
        "Set by the background component, not by this window. A session can't be shortened or cancelled once it "
        "starts. Time you add from the popover can't be taken back.";
    static constexpr std::string_view removalTitle = "Remove the background component?";
    static constexpr std::string_view removalWarning =
        "Schedules stop running and sessions can no longer be started. Mirelund can put it back at any time.";
    static constexpr std::string_view silentRemovalWarning =
        "Mirelund can't reach the background component, but no block is in place, so removing it leaves nothing "
        "blocked. Schedules stop running and sessions can no longer be started until it's set up again.";
    static constexpr std::string_view refusedTitle = "The background component can't be removed now";
    static constexpr std::string_view stoppedTitle = "Removal stopped";
    static constexpr std::string_view nothingToRemoveTitle = "Nothing to remove";
    static constexpr std::string_view nothingToRemove = "The background component isn't set up on this Mac.";
    static constexpr std::string_view removingComponent = "Removing the background component\u2026";

    struct Dependencies {
        DaemonSessionClient daemon;
        DaemonRegistrarClient registrar;
        std::string appBuild;
        std::function<Date()> date;
        // Where the follow-up looks run and sleep, on a clock that counts through sleep.
        const platform::TaskQueue& main;
        std::function<Calendar()> calendar;
        std::function<std::string()> locale;
        ComponentRemovalClient removal;
        std::shared_ptr<SessionMonitor> monitor;
        // A new uninstall model whose sheet closes through `dismiss`.
        std::function<std::shared_ptr<UninstallModel>(std::function<void()> dismiss)> makeUninstall;
        PasteboardClient pasteboard;
    };

    explicit GeneralSettingsModel(Dependencies dependencies);
    ~GeneralSettingsModel();
    GeneralSettingsModel(const GeneralSettingsModel&) = delete;
    GeneralSettingsModel& operator=(const GeneralSettingsModel&) = delete;
    // From the registry, reading the person's calendar and `locale` at each use.
    [[nodiscard]] static std::shared_ptr<GeneralSettingsModel> make(const platform::DependencyValues& values,
                                                                    std::function<std::string()> locale);

    [[nodiscard]] const std::optional<DaemonHealth>& health() const { return health_.get(); }
    // Observed anew after every health read, changed or not.
    [[nodiscard]] const std::optional<ReadFailure>& failure() const;
    [[nodiscard]] bool isInstalled() const { return isInstalled_.get(); }
    [[nodiscard]] const std::optional<std::string>& removalError() const { return removalError_.get(); }
    [[nodiscard]] const std::optional<RemovalDialog>& removalDialog() const { return removalDialog_.get(); }
    void setRemovalDialog(std::optional<RemovalDialog> dialog) { removalDialog_.set(std::move(dialog)); }
    [[nodiscard]] std::shared_ptr<UninstallModel> uninstall() const { return uninstall_.get().model; }
    void setUninstall(std::shared_ptr<UninstallModel> model);
    // True exactly while the removal itself is waited for.
    [[nodiscard]] bool isRemovingComponent() const { return isRemovingComponent_.get(); }

    [[nodiscard]] DaemonHandover handover() const;
    [[nodiscard]] std::optional<UpdateNotice> updateNotice() const;
    [[nodiscard]] std::string noReplyLine() const;
    [[nodiscard]] std::optional<std::string> diagnostics() const;
    // Installed, and no confirmed removal under way.
    [[nodiscard]] bool canRemoveComponent() const;
    // No confirmed removal under way.
    [[nodiscard]] bool canUninstall() const;
    [[nodiscard]] bool canCopyDiagnostics() const { return dependencies_.pasteboard.canCopy; }
    [[nodiscard]] static std::string shortestSession();
    [[nodiscard]] static std::string longestSession();

    [[nodiscard]] boost::asio::awaitable<void> refresh();
    [[nodiscard]] boost::asio::awaitable<void> removeBackgroundComponentTapped();
    [[nodiscard]] boost::asio::awaitable<void> confirmRemoval(RemovalConfirmation confirmation);
    void uninstallButtonTapped();
    void copyDiagnostics();

private:
    // Held so that every write tells the sheet, even of the same model.
    struct UninstallSlot {
        std::shared_ptr<UninstallModel> model;
        std::uint64_t writes = 0;
        bool operator==(const UninstallSlot&) const = default;
    };

    [[nodiscard]] DaemonHealthState reading() const;
    [[nodiscard]] boost::asio::awaitable<RemovalVerdict> removalVerdict();
    [[nodiscard]] RemovalDialog dialogFor(const RemovalVerdict& verdict) const;
    void planNextLook(bool failed);
    [[nodiscard]] bool isBusy() const { return isRemovingComponent_.get() || isCheckingRemoval_.get(); }

    Dependencies dependencies_;
    platform::Observed<std::optional<DaemonHealth>> health_;
    platform::Observed<std::optional<ReadFailure>> failure_;
    platform::Observed<std::uint64_t> healthReads_{0};
    std::shared_ptr<HandoverFollowUp> followUp_ = std::make_shared<HandoverFollowUp>();
    platform::Observed<bool> isInstalled_{false};
    platform::Observed<std::optional<std::string>> removalError_;
    platform::Observed<std::optional<RemovalDialog>> removalDialog_;
    platform::Observed<UninstallSlot> uninstall_;
    platform::Observed<bool> isRemovingComponent_{false};
    // A confirmed removal's check again, before the removal itself.
    platform::Observed<bool> isCheckingRemoval_{false};
    // The number of the latest refresh started.
    std::uint64_t refreshes_ = 0;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
