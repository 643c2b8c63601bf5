/*
 * Keeps what the pane knows of the background component and carries out its removal. `refresh`
 * turns a registration read and a health check into an answer, a failure or neither; the derived
 * values (`reading`, then `handover`, then the notice and status lines) are worked out from those
 * at each call, not stored. The same read feeds the session monitor and then plans a follow-up
 * look that calls `refresh` again. Removal goes from a verdict to a dialog, then through a second
 * verdict to the removal itself and back to `refresh`.
 */
#include "AppFeature/Settings/GeneralSettingsModel.h"

#include "AppFeature/Removal/RemovalGuard.h"
#include "AppFeature/Sessions/SessionDraft.h"
#include "DaemonClient/AppBuildKey.h"
#include "DaemonClient/TimeSourceKey.h"
#include "MirelundCore/SessionLimits.h"

namespace mirelund::app {

namespace {

[[nodiscard]] bool isRefusal(const DaemonRequestError& error) {
    const auto* connection = std::get_if<DaemonConnectionError>(&error);
    return connection && connection->kind == DaemonConnectionError::Kind::refused;
}

} // namespace

GeneralSettingsModel::GeneralSettingsModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

GeneralSettingsModel::~GeneralSettingsModel() { followUp_->cancelLook(); }

std::shared_ptr<GeneralSettingsModel> GeneralSettingsModel::make(const platform::DependencyValues& values,
                                                                 std::function<std::string()> locale) {
    // `main` is kept as a reference, so the queue behind `values` must outlive the model. The
    // clock and the calendar are closures, read anew at each use.
    return std::make_shared<GeneralSettingsModel>(Dependencies{
        .daemon = values[daemonSession],
        .registrar = values[daemonRegistrar],
        .appBuild = values[appBuild],
        .date = [source = values[timeSource]] { return source->wallClock(); },
        .main = values.main(),
        .calendar = [locale] { return Calendar::current().withLocale(locale()); },
        .locale = locale,
        .removal = values[componentRemoval],
        .monitor = values[sessionMonitor],
        .makeUninstall =
            [values](std::function<void()> dismiss) {
                return std::make_shared<UninstallModel>(values, std::move(dismiss));
            },
        .pasteboard = values[pasteboard],
    });
}

// Reading the counter ties the caller to it too: a second refusal in a row leaves `failure_`
// equal, yet the counter's change still has the handover judged again with the present time.
const std::optional<GeneralSettingsModel::ReadFailure>& GeneralSettingsModel::failure() const {
    mainQueueOnly_.check();
    (void)healthReads_.get();
    return failure_.get();
}

void GeneralSettingsModel::setUninstall(std::shared_ptr<UninstallModel> model) {
    mainQueueOnly_.check();
    uninstall_.set({std::move(model), uninstall_.get().writes + 1});
}

// Derived values.

DaemonHealthState GeneralSettingsModel::reading() const {
    // A failure wins over an answer, though `refresh` sets one and clears the other. With neither,
    // before the first read or when nothing is installed, the reading is the default state.
    if (const auto& failed = failure()) {
        if (failed->is == ReadFailure::Case::refused) return DaemonHealthState::refused();
        return DaemonHealthState::unreachable(failed->reason);
    }
    if (const auto& answer = health_.get()) return DaemonHealthState::ok(*answer);
    return {};
}

DaemonHandover GeneralSettingsModel::handover() const {
    mainQueueOnly_.check();
    const auto& answer = health_.get();
    return judgeHandover(reading(), dependencies_.appBuild, answer && answer->hasActiveSession,
                         dependencies_.monitor->handoverDueSince(), dependencies_.date());
}

std::optional<GeneralSettingsModel::UpdateNotice> GeneralSettingsModel::updateNotice() const {
    mainQueueOnly_.check();
    switch (handover()) {
    case DaemonHandover::finishing:
        return UpdateNotice{"An update is finishing: the background component is being replaced.", false};
    case DaemonHandover::restartNeeded:
        return UpdateNotice{"Restart your Mac to finish updating Mirelund. The background component running is from "
                            "the previous version.",
                            true};
    case DaemonHandover::waitingForSession:
        return UpdateNotice{"An update will finish when the running session ends.", false};
    case DaemonHandover::inStep:
    case DaemonHandover::unknown: break;
    }
    return std::nullopt;
}

std::string GeneralSettingsModel::noReplyLine() const {
    mainQueueOnly_.check();
    // Asked first, since a missing component is neither late nor silent; the handover can only
    // explain one that is registered.
    if (!isInstalled()) return "Not installed";
    switch (handover()) {
    case DaemonHandover::finishing: return "Being replaced";
    case DaemonHandover::restartNeeded: return "Needs a restart";
    default: return "Not responding";
    }
}

// Version "1.4", build "52" and uid 0 give "daemon 1.4 (52) · uid 0"; without a build the brackets
// go too.
std::optional<std::string> GeneralSettingsModel::diagnostics() const {
    mainQueueOnly_.check();
    const auto& answer = health_.get();
    if (!answer) return std::nullopt;
    std::string line = "daemon " + answer->version;
    if (answer->build) line += " (" + *answer->build + ")";
    return line + " \u00B7 uid " + std::to_string(answer->uid);
}

bool GeneralSettingsModel::canRemoveComponent() const {
    mainQueueOnly_.check();
    return isInstalled() && !isBusy();
}

bool GeneralSettingsModel::canUninstall() const {
    mainQueueOnly_.check();
    return !isBusy();
}

std::string GeneralSettingsModel::shortestSession() { return SessionDraft::spelled(SessionLimits::minimum); }

std::string GeneralSettingsModel::longestSession() { return SessionDraft::spelled(SessionLimits::maximum); }

// Reads.

boost::asio::awaitable<void> GeneralSettingsModel::refresh() {
    mainQueueOnly_.check();
    // Keeps the model alive across the wait below, even if its owners let go meanwhile.
    const auto self = shared_from_this();
    const auto number = ++refreshes_;
    isInstalled_.set(dependencies_.registrar.currentStatus().isInstalled());
    // Nothing installed means nothing to ask, so an old answer or failure is cleared. The number
    // was already raised, so a health check still waiting from an earlier refresh is discarded on
    // return and cannot put its answer back.
    if (!isInstalled()) {
        health_.set(std::nullopt);
        failure_.set(std::nullopt);
        co_return;
    }
    const auto answer = co_await dependencies_.daemon.healthCheck();
    // A later refresh started meanwhile: its answer is the newer one.
    if (number != refreshes_) co_return;
    const auto now = [date = dependencies_.date] { return date(); };
    if (answer) {
        health_.set(*answer);
        failure_.set(std::nullopt);
    } else if (isRefusal(answer.error())) {
        health_.set(std::nullopt);
        failure_.set(ReadFailure{ReadFailure::Case::refused, {}});
        // A refused connection is also news to the handover clock; a read merely unanswered is not
        // reported.
        dependencies_.monitor->daemonRefused(now);
    } else {
        health_.set(std::nullopt);
        failure_.set(ReadFailure{ReadFailure::Case::unanswered, describe(answer.error())});
    }
    healthReads_.set(healthReads_.get() + 1);
    // The monitor must hear the answer before the next look is planned, because the plan reads
    // `handoverDueSince` from it.
    if (answer) dependencies_.monitor->daemonReported(*answer, dependencies_.appBuild, now);
    planNextLook(!answer);
}

void GeneralSettingsModel::planNextLook(bool failed) {
    const HandoverFollowUp::Refresh look = [weak = weak_from_this()]() -> boost::asio::awaitable<void> {
        if (const auto model = weak.lock()) co_await model->refresh();
    };
    // The sleep refers to the queue, not to this model, so it stays usable after this call
    // returns.
    const auto& main = dependencies_.main;
    followUp_->plan(
        failed, dependencies_.monitor->handoverDueSince(), dependencies_.date(),
        [&main](platform::Duration delay) { return main.sleep(delay); }, look, main.executor());
}

// Removal.

boost::asio::awaitable<RemovalVerdict> GeneralSettingsModel::removalVerdict() {
    const auto snapshot = co_await dependencies_.removal.read();
    co_return RemovalGuard::assess(snapshot, *dependencies_.monitor, dependencies_.appBuild, dependencies_.date());
}

GeneralSettingsModel::RemovalDialog GeneralSettingsModel::dialogFor(const RemovalVerdict& verdict) const {
    if (verdict.refusal) {
        return RemovalDialog::of(RemovalNotice{
            std::string(refusedTitle), verdict.refusal->sentence(dependencies_.calendar(), dependencies_.locale())});
    }
    switch (verdict.allowedKind.is) {
    case RemovalKind::Case::nothingRegistered:
        return RemovalDialog::of(RemovalNotice{std::string(nothingToRemoveTitle), std::string(nothingToRemove)});
    case RemovalKind::Case::daemonAnswers:
        return RemovalDialog::of(RemovalConfirmation{verdict.allowedKind, std::string(removalWarning)});
    case RemovalKind::Case::daemonSilent: break;
    }
    return RemovalDialog::of(RemovalConfirmation{verdict.allowedKind, std::string(silentRemovalWarning)});
}

boost::asio::awaitable<void> GeneralSettingsModel::removeBackgroundComponentTapped() {
    mainQueueOnly_.check();
    const auto self = shared_from_this();
    // A confirmed removal under way decides on its own; a second verdict beside it would offer a second removal.
    if (isBusy()) co_return;
    removalError_.set(std::nullopt);
    const auto verdict = co_await removalVerdict();
    setRemovalDialog(dialogFor(verdict));
}

boost::asio::awaitable<void> GeneralSettingsModel::confirmRemoval(RemovalConfirmation confirmation) {
    mainQueueOnly_.check();
    const auto self = shared_from_this();
    setRemovalDialog(std::nullopt);
    if (isBusy()) co_return;
    // Set before the first wait: a second tap runs on the same queue and finds the model busy.
    isCheckingRemoval_.set(true);
    const auto verdict = co_await removalVerdict();
    // Things may have changed while the dialog stood open. Someone who confirmed with the
    // component silent, while it now answers, agreed to a different warning, so nothing is removed
    // and the new verdict's dialog is shown instead.
    if (verdict.kind() != confirmation.kind) {
        isCheckingRemoval_.set(false);
        setRemovalDialog(dialogFor(verdict));
        co_await refresh();
        co_return;
    }
    // Raised before the check flag is lowered, so `isBusy` does not read false between the two
    // phases.
    isRemovingComponent_.set(true);
    isCheckingRemoval_.set(false);
    const auto outcome = co_await dependencies_.removal.remove();
    isRemovingComponent_.set(false);
    switch (outcome.is) {
    case ComponentRemoval::Case::notRemoved: removalError_.set(outcome.sentence()); break;
    case ComponentRemoval::Case::removed: removalError_.set(std::nullopt); break;
    case ComponentRemoval::Case::putBack:
        setRemovalDialog(RemovalDialog::of(RemovalNotice{std::string(stoppedTitle), outcome.sentence().value_or("")}));
        break;
    }
    // The registration is read before this first waits, so the remove button follows the outcome
    // even while the health check is pending.
    co_await refresh();
}

void GeneralSettingsModel::uninstallButtonTapped() {
    mainQueueOnly_.check();
    if (isBusy()) return;
    // This model holds the uninstall model, which is given this closure; a strong capture could
    // keep both alive for good. Dismissing clears the slot, and with it the sheet.
    setUninstall(dependencies_.makeUninstall([weak = weak_from_this()] {
        if (const auto model = weak.lock()) model->setUninstall(nullptr);
    }));
}

void GeneralSettingsModel::copyDiagnostics() {
    mainQueueOnly_.check();
    if (const auto line = diagnostics()) dependencies_.pasteboard.setString(*line);
}

} // namespace mirelund::app
