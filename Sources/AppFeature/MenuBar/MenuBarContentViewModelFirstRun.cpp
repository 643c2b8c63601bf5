/*
 * Links the model to onboarding and to the two cards that follow a person's first block. State is
 * computed from the neighbours on each read, while actions go either to the model's own handlers
 * or to the neighbour that owns them.
 */
#include "AppFeature/MenuBar/MenuBarContentViewModel.h"

namespace mirelund::app {

OnboardingView::ViewState MenuBarContentViewModel::onboardingViewState(bool explainsInstall) const {
    mainQueueOnly_.check();
    return {neighbours_.onboarding.step(), explainsInstall};
}

boost::asio::awaitable<void> MenuBarContentViewModel::perform(OnboardingView::ViewAction action) {
    mainQueueOnly_.check();
    // Holding a shared pointer keeps the model alive while this coroutine is suspended in
    // installTapped(); the model must already be owned by a shared_ptr.
    auto self = shared_from_this();
    using Kind = OnboardingView::ViewAction::Kind;
    if (action.kind == Kind::installTapped) co_return co_await installTapped();
    if (action.kind == Kind::openLoginItemsTapped) co_return openLoginItemsTapped();
    // The two kinds handled above have returned by now, so the onboarding neighbour's own install
    // and settings cases do not run from here.
    neighbours_.onboarding.perform(action);
}

std::optional<FirstBlockPointerState> MenuBarContentViewModel::firstBlockPointer() const {
    mainQueueOnly_.check();
    return app::firstBlockPointer(firstBlockEnd(), monitor_->session().has_value());
}

std::optional<FirstBlockEndCardState> MenuBarContentViewModel::firstBlockEndCard() const {
    mainQueueOnly_.check();
    return app::firstBlockEndCard(firstBlockEnd(), schedulesEmpty(), neighbours_.loginItem.status(),
                                  neighbours_.loginItem.viewState());
}

void MenuBarContentViewModel::perform(FirstBlockEndAction action) {
    mainQueueOnly_.check();
    switch (action.kind) {
    case FirstBlockEndAction::Kind::loginItem: neighbours_.loginItem.perform(action.loginItem); break;
    case FirstBlockEndAction::Kind::addScheduleTapped: addScheduleTapped(); break;
    case FirstBlockEndAction::Kind::doneTapped: firstBlockDoneTapped(); break;
    }
}

} // namespace mirelund::app
