/*
 * Turns the sheet's presses into uninstall phases and each phase into what the sheet shows.
 * `perform` checks an action against the current phase and hands the long work to static
 * coroutines that hold the client by value and the model only weakly. When a wait ends, they lock
 * the model and store the result as its next phase, from which `viewState` builds the title, lines
 * and buttons. Reading leads to refused or confirming, and running to stopped or finished.
 */
#include "AppFeature/Removal/UninstallModel.h"

#include "DaemonClient/TimeSourceKey.h"
#include "MirelundCore/Text/Collation.h"
#include "MirelundCore/TimeSource.h"

#include <cstdlib>

namespace mirelund::app {
namespace {

using UninstallButtons = UninstallSheet::Buttons;
using UninstallViewAction = UninstallSheet::ViewAction;

// An unset variable gives an empty string, since a std::string must not be built from a null
// pointer. `Words::abbreviated` then leaves paths unshortened.
[[nodiscard]] std::string uninstallEnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

// Like the factories below, sets only the fields that belong to its case. The defaulted
// `operator==` compares every field, so a stray value would make two otherwise equal phases
// differ.
UninstallModel::Phase UninstallModel::Phase::refusedWith(RemovalRefusal refusal) {
    Phase phase{.is = Case::refused};
    phase.refusal = std::move(refusal);
    return phase;
}

UninstallModel::Phase UninstallModel::Phase::confirming(UninstallPlan plan) {
    Phase phase{.is = Case::confirming};
    phase.plan = std::move(plan);
    return phase;
}

UninstallModel::Phase UninstallModel::Phase::running(UninstallStep step, UninstallPlan plan) {
    Phase phase{.is = Case::running};
    phase.step = step;
    phase.plan = std::move(plan);
    return phase;
}

UninstallModel::Phase UninstallModel::Phase::stopped(UninstallStop stop, UninstallProgress after) {
    Phase phase{.is = Case::stopped};
    phase.stop = std::move(stop);
    phase.progress = std::move(after);
    return phase;
}

// The plan comes along because `Words::finished` reads its kind to say whether the schedules stay
// on disk.
UninstallModel::Phase UninstallModel::Phase::finished(UninstallReport report, UninstallPlan plan) {
    Phase phase{.is = Case::finished};
    phase.report = std::move(report);
    phase.plan = std::move(plan);
    return phase;
}

UninstallModel::UninstallModel(Settings settings, std::function<void()> dismiss)
    : settings_(std::move(settings)), dismiss_(std::move(dismiss)) {}

// The clock, calendar and locale are closures that look the value up at each call, while the
// client and the home folder are read once, here.
UninstallModel::UninstallModel(const platform::DependencyValues& values, std::function<void()> dismiss)
    : UninstallModel(
          Settings{
              .client = values[uninstall],
              .now = [source = values[timeSource]] { return source->wallClock(); },
              .calendar =
                  [] {
                      return Calendar::current().withLocale(
                          collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")));
                  },
              .locale =
                  [] { return collationLocale(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG")); },
              .home = uninstallEnvironmentValue("HOME"),
          },
          std::move(dismiss)) {}

UninstallSheet::ViewState UninstallModel::viewState() const {
    const auto& current = phase();
    using Case = Phase::Case;
    // Reading and running both show no button, but only running and finished refuse dismissal: the
    // sheet can be closed while it is still checking, not once removal has begun.
    switch (current.is) {
    case Case::reading:
        return {"Uninstall Mirelund?", {}, "Checking what's running\u2026", UninstallButtons::none, true};
    case Case::refused:
        return {"Mirelund can't be uninstalled now",
                {{current.refusal.sentence(settings_.calendar(), settings_.locale()), false}},
                std::nullopt,
                UninstallButtons::close,
                true};
    case Case::confirming:
        return {"Uninstall Mirelund?",
                Words::confirmation(current.plan, settings_.now(), settings_.calendar(), settings_.locale()),
                std::nullopt, UninstallButtons::confirm, true};
    case Case::running:
        return {"Uninstalling Mirelund\u2026", {}, Words::progress(current.step), UninstallButtons::none, false};
    case Case::stopped:
        return {
            "Uninstalling stopped",
            Words::stopped(current.stop, current.progress, settings_.calendar(), settings_.locale(), settings_.home),
            std::nullopt, UninstallButtons::close, true};
    case Case::finished:
        return {"Mirelund is uninstalled", Words::finished(current.report, current.plan, settings_.home), std::nullopt,
                UninstallButtons::quit, false};
    }
    // Each case returns above; this covers a value outside the enumeration.
    return {};
}

// The awaits sit outside any switch and no coroutine here returns early (Platform/Runtime/CoroutineShape.h).
boost::asio::awaitable<void> UninstallModel::perform(UninstallViewAction action) {
    using Case = Phase::Case;
    // Apart from cancel and close, a branch pairs its action with the one phase it is valid in, so
    // a late press does nothing. The coroutines get copies, and this function touches no member
    // after a wait, so the owner may drop the model meanwhile.
    if (action == UninstallViewAction::appeared && phase().is == Case::reading) {
        auto preparing = prepared(weak_from_this(), settings_.client, settings_.now(), settings_.calendar());
        co_await std::move(preparing);
    } else if (action == UninstallViewAction::uninstallTapped && phase().is == Case::confirming) {
        // A copy, because the next line replaces the phase that holds the plan.
        const auto plan = phase().plan;
        phase_.set(Phase::running(UninstallStep::filter, plan));
        auto running = ranToItsEnd(weak_from_this(), settings_.client, plan);
        co_await std::move(running);
    } else if (action == UninstallViewAction::cancelTapped || action == UninstallViewAction::closeTapped) {
        // Accepted in any phase; during a run it is held back by the missing buttons and
        // `isDismissible`.
        if (dismiss_) dismiss_();
    } else if (action == UninstallViewAction::quitTapped && phase().is == Case::finished) {
        // Reveals before quitting, because the finished words promise that Finder shows the app
        // when it did not reach the Trash.
        if (!phase().report.recycled && settings_.client.revealApp) settings_.client.revealApp();
        if (settings_.client.quit) settings_.client.quit();
    }
}

boost::asio::awaitable<void> UninstallModel::prepared(std::weak_ptr<UninstallModel> weak, UninstallClient client,
                                                      Date now, Calendar calendar) {
    auto preparing = client.prepare(now, calendar);
    auto preparation = co_await std::move(preparing);
    // Locked only after the wait, so a pending preparation does not keep the model of a closed
    // sheet alive.
    if (const auto model = weak.lock()) {
        model->phase_.set(preparation.refusal ? Phase::refusedWith(std::move(*preparation.refusal))
                                              : Phase::confirming(std::move(preparation.plan)));
    }
}

boost::asio::awaitable<void> UninstallModel::ranToItsEnd(std::weak_ptr<UninstallModel> weak, UninstallClient client,
                                                         UninstallPlan plan) {
    // The steps come on the task that runs the model, the main queue's.
    const UninstallClient::Progress announce = [weak, plan](UninstallStep step) { return announced(weak, plan, step); };
    auto running = client.uninstall(plan, announce);
    auto outcome = co_await std::move(running);
    if (const auto model = weak.lock()) {
        // A set `stop` decides: a run halted at the schedules becomes `stopped` with its progress,
        // and one without a stop becomes `finished` with its report and the plan it started from.
        model->phase_.set(outcome.stop ? Phase::stopped(std::move(*outcome.stop), std::move(outcome.progress))
                                       : Phase::finished(std::move(outcome.report), plan));
    }
}

boost::asio::awaitable<void> UninstallModel::announced(std::weak_ptr<UninstallModel> weak, UninstallPlan plan,
                                                       UninstallStep step) {
    if (auto model = weak.lock()) model->phase_.set(Phase::running(step, std::move(plan)));
    co_return;
}

} // namespace mirelund::app
