/*
 * Puts an offered update before the user and waits for one answer. `ask` starts the coroutine in
 * `UpdateOfferAsking`, which publishes the words in `offered_`, leaves a one-shot in `pending_`
 * and opens the window. The page draws whatever `offered_` holds, and its buttons reach `answer`,
 * which settles the one-shot and so resumes the wait. The guard's destructor then clears both
 * fields and closes the window, leaving the offer ready for the next `ask`.
 */
#include "AppFeature/Updates/UpdateOffer.h"

#include "DesignSystem/Wrapping.h"
#include "Platform/Runtime/Within.h"

#include <fmt/format.h>

namespace mirelund::app {

using namespace platform::ui;
using platform::UpdateChoice;

// Whatever ends the wait (an answer, the limit, a cancelled check), the offer goes and its window closes.
struct UpdateOfferAsking {
    std::shared_ptr<UpdateOffer> owner;

    // `pending_` is cleared before the window closes, so a close that leads back into `answer`
    // finds nothing to settle.
    ~UpdateOfferAsking() {
        owner->pending_.reset();
        owner->offered_.set(std::nullopt);
        if (owner->window_) owner->window_->close();
    }

    static boost::asio::awaitable<UpdateChoice> run(std::shared_ptr<UpdateOffer> owner, UpdateOffer::Offered offered,
                                                    platform::Duration limit) {
        // This comes before the guard exists. A second offer that is turned away must not run the
        // destructor, which would clear the first offer's answer and close its window.
        if (owner->pending_ || !owner->window_) co_return UpdateChoice::later;
        const platform::OneShot<UpdateChoice> answer;
        // Stored before the window opens, so an answer given while it opens has somewhere to go.
        owner->pending_ = answer;
        owner->offered_.set(std::move(offered));
        // As a local of the coroutine it is destroyed on every way out from here, including when a
        // cancelled wait destroys the frame. A window that fails to open is therefore cleaned up
        // too.
        const UpdateOfferAsking asking{owner};
        if (!owner->window_->open()) co_return UpdateChoice::later;
        const auto answered = co_await platform::within(owner->tasks_, limit, answer.wait());
        co_return answered.value_or(UpdateChoice::later);
    }
};

UpdateOffer::UpdateOffer(const platform::TaskQueue& tasks) : tasks_(tasks) {}

boost::asio::awaitable<UpdateChoice> UpdateOffer::ask(Offered offered, platform::Duration limit) {
    mainQueueOnly_.check();
    // `ask` is no coroutine itself, so the queue check and `shared_from_this` happen at the call
    // and not at the first await. The pointer passed by value keeps the offer alive in the
    // coroutine's frame.
    return UpdateOfferAsking::run(shared_from_this(), std::move(offered), limit);
}

UpdateOffer::Offered UpdateOffer::words(const platform::AppcastItem& item, const std::string& runningVersion) {
    // A critical item shown as 2.1 gives "Security update 2.1 is available"; for others the
    // product's name stands in front.
    return {
        fmt::format("{} {} is available", item.isCritical ? "Security update" : "Mirelund", item.displayVersionString),
        fmt::format("You have {}. Installing asks for an administrator's password, then Mirelund opens again. A "
                    "running block goes on.",
                    runningVersion),
    };
}

void UpdateOffer::answer(UpdateChoice choice) {
    mainQueueOnly_.check();
    // Between offers there is nothing to settle, so a late answer is dropped and cannot carry over
    // to the next offer.
    if (pending_) pending_->settle(choice);
}

Node UpdateOfferView::body(ViewContext&) const {
    // Each button gets its own copy of `onAction`, since a press can come after this view value is
    // gone.
    const auto send = [onAction = onAction](ViewAction action) {
        return [onAction, action] {
            if (onAction) onAction(action);
        };
    };
    return vstack(
               HorizontalAlignment::leading, 12,
               {design::wrapping(text(viewState.headline).font(Font{TextStyle::headline}))
                    .accessibilityIdentifier("offer-headline"),
                design::wrapping(text(viewState.detail)), spacer(),
                hstack(VerticalAlignment::center, 8,
                       {button("Skip This Version", send(ViewAction::skipTapped)).accessibilityIdentifier("offer-skip"),
                        spacer(),
                        button("Remind Me Later", send(ViewAction::laterTapped), ButtonRole::cancel)
                            .keyboardShortcut(KeyboardShortcut::cancelAction())
                            .accessibilityIdentifier("offer-later"),
                        button("Install and Relaunch", send(ViewAction::installTapped))
                            .buttonStyle(ButtonStyle::borderedProminent)
                            .keyboardShortcut(KeyboardShortcut::defaultAction())
                            .accessibilityIdentifier("offer-install")})
                    .controlSize(ControlSize::large)})
        .padding(20)
        .frame(Frame::filling(Alignment::topLeading()));
}

Node UpdateOfferPage::body(ViewContext&) const {
    const auto offered = model->offered();
    if (!offered) return empty();
    // The handler holds the model weakly, so a handler that outlives the page does not keep the
    // offer alive; a press after the offer is gone does nothing.
    return view(UpdateOfferView{*offered, [weak = std::weak_ptr(model)](UpdateOfferView::ViewAction action) {
                                    const auto live = weak.lock();
                                    if (!live) return;
                                    switch (action) {
                                    case UpdateOfferView::ViewAction::laterTapped:
                                        live->answer(UpdateChoice::later);
                                        return;
                                    case UpdateOfferView::ViewAction::skipTapped:
                                        live->answer(UpdateChoice::skip);
                                        return;
                                    case UpdateOfferView::ViewAction::installTapped:
                                        live->answer(UpdateChoice::install);
                                        return;
                                    }
                                }});
}

} // namespace mirelund::app
