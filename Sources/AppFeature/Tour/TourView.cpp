/*
 * Turns the tour model's current page into the state of one card, and the card's buttons and
 * switch back into calls on the models behind it. `body` asks `card()` what to show and hands
 * every action to `perform`, which never alters a card: it turns the tour's page or drives the
 * login item, the same two objects `card()` reads from.
 */
#include "AppFeature/Tour/TourView.h"

#include "AppFeature/Window/ViewModelSlot.h"
#include "AppFeature/Tour/TourCards.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

#include <algorithm>

namespace mirelund::app {

using namespace platform::ui;

std::optional<design::TourCard::ViewState> TourViewModel::card() const {
    mainQueueOnly_.check();
    const auto& shown = settings_.tour->presentation();
    const int count = static_cast<int>(shown.announcements.size());
    if (count == 0) return std::nullopt;
    // The stored page may lie outside the list: with 3 announcements, page 5 shows index 2. The
    // empty list has to be gone by now, since `std::clamp` is undefined when its upper bound, here
    // -1, is below the lower.
    const int index = std::clamp(shown.page, 0, count - 1);
    const auto& announcement = shown.announcements[static_cast<std::size_t>(index)];
    auto content = TourCards::content(announcement.feature, settings_.duration(), settings_.locale,
                                      TourCards::toggle(settings_.loginItem->viewState()));
    design::TourCard::ViewState card;
    card.id = index;
    card.tag = "New in " + announcement.version;
    if (count > 1) card.dots = design::TourCard::Dots{count, index, TourCards::dotsLabel(index, count)};
    card.title = std::move(content.title);
    card.paragraphs = std::move(content.paragraphs);
    card.note = std::move(content.note);
    card.toggle = std::move(content.toggle);
    if (index > 0) card.secondary = design::TourCard::Secondary{"Previous", false};
    card.primary = index < count - 1 ? "Next" : "Got it";
    card.drawing = std::move(content.drawing);
    card.drawingLabel = std::move(content.label);
    return card;
}

void TourViewModel::perform(design::TourCard::ViewAction action, const std::function<void()>& dismiss) {
    mainQueueOnly_.check();
    using Kind = design::TourCard::ViewAction::Kind;
    switch (action.kind) {
    case Kind::primaryTapped: {
        const auto& shown = settings_.tour->presentation();
        // The size becomes an int before 1 is taken off, so an empty list gives -1 and not a huge
        // unsigned number. With 3 announcements pages 0 and 1 turn, and page 2 or beyond
        // dismisses.
        if (shown.page >= static_cast<int>(shown.announcements.size()) - 1) {
            if (dismiss) dismiss();
        } else {
            settings_.tour->turn(1);
        }
        break;
    }
    case Kind::secondaryTapped: settings_.tour->turn(-1); break;
    case Kind::toggleChanged:
        settings_.loginItem->perform(LoginItemSettingsSection::ViewAction::setOpensAtLogin(action.isOn));
        break;
    case Kind::toggleButtonTapped:
        settings_.loginItem->perform(LoginItemSettingsSection::ViewAction::openLoginItemsTapped());
        break;
    }
}

Node TourView::body(ViewContext& context) const {
    const auto model = context.state("model", ViewModelSlot<TourViewModel>::make(makeModel)).get()->model();
    const auto dismiss = context.environment().dismiss;
    std::vector<Node> shown;
    if (auto card = model->card()) {
        shown.push_back(design::tourCard(std::move(*card), [model, dismiss](design::TourCard::ViewAction action) {
            model->perform(action, dismiss);
        }));
    }
    // Without a card the stack is empty but still carries the task, so the login item is followed
    // either way.
    return vstack(HorizontalAlignment::center, std::nullopt, std::move(shown))
        .frame(Frame::filling())
        .task(
            withTask(0, TaskPriority::userInitiated, [login = model->loginItem()] { return login->observeStatus(); }));
}

} // namespace mirelund::app
