/*
 * Puts a yes-or-no question in a window and suspends the asking coroutine until it is settled.
 * `ask` starts the wait; a button or the closing window reaches `answer`, which settles the
 * pending one-shot; the guard's destructor then clears the state so that the next question can be
 * asked. The page observes the question and draws nothing once it is cleared.
 */
#include "AppFeature/Intents/DesktopQuestion.h"

#include "DesignSystem/Wrapping.h"
#include "Platform/Runtime/Within.h"

namespace mirelund::app {

using namespace platform::ui;

// Whatever ends the wait (an answer, the limit, a cancelled run), the question goes and its window closes.
struct DesktopQuestionAsking {
    std::shared_ptr<DesktopQuestion> owner;

    ~DesktopQuestionAsking() {
        // The pending one-shot goes first, so a `windowClosed` set off by closing the window finds
        // nothing to settle.
        owner->pending_.reset();
        owner->question_.set(std::nullopt);
        owner->window_.close();
    }

    static boost::asio::awaitable<bool> run(std::shared_ptr<DesktopQuestion> owner, std::string question,
                                            platform::Duration limit) {
        // Returns before the guard exists; otherwise its destructor would clear and close the
        // question already waiting.
        if (owner->pending_) co_return false;
        const platform::OneShot<bool> answer;
        owner->pending_ = answer;
        owner->question_.set(std::move(question));
        const DesktopQuestionAsking asking{owner};
        // The guard is in place by now, so a window that fails to open leaves no pending question
        // behind.
        if (!owner->window_.open()) co_return false;
        const auto answered = co_await platform::within(owner->tasks_, limit, answer.wait());
        // No value means the limit passed, which counts as a no.
        co_return answered.value_or(false);
    }
};

DesktopQuestion::DesktopQuestion(const platform::TaskQueue& tasks, Window window)
    : tasks_(tasks), window_(std::move(window)) {}

boost::asio::awaitable<bool> DesktopQuestion::ask(std::string question, platform::Duration limit) {
    mainQueueOnly_.check();
    // The object must be held by a `shared_ptr`, or this throws; the pointer handed over keeps it
    // alive for the whole wait.
    return DesktopQuestionAsking::run(shared_from_this(), std::move(question), limit);
}

void DesktopQuestion::answer(bool goAhead) {
    mainQueueOnly_.check();
    if (pending_) pending_->settle(goAhead);
}

Node DesktopQuestionView::body(ViewContext&) const {
    const auto send = [onAction = onAction](ViewAction action) {
        return [onAction, action] {
            if (onAction) onAction(action);
        };
    };
    return vstack(HorizontalAlignment::leading, 16,
                  {design::wrapping(text(viewState.question).font(Font{TextStyle::headline})), spacer(),
                   hstack(VerticalAlignment::center, 8,
                          {spacer(),
                           button("Cancel", send(ViewAction::cancelTapped), ButtonRole::cancel)
                               .keyboardShortcut(KeyboardShortcut::cancelAction()),
                           button("Start", send(ViewAction::startTapped))
                               .buttonStyle(ButtonStyle::borderedProminent)
                               .keyboardShortcut(KeyboardShortcut::defaultAction())})
                       .controlSize(ControlSize::large)})
        .padding(20)
        .frame(Frame::filling(Alignment::topLeading()));
}

Node DesktopQuestionPage::body(ViewContext&) const {
    const auto question = model->question();
    if (!question) return empty();
    // The button handlers hold the model weakly, so they alone do not keep it alive.
    return view(DesktopQuestionView{{*question}, [weak = std::weak_ptr(model)](DesktopQuestionView::ViewAction action) {
                                        if (auto live = weak.lock())
                                            live->answer(action == DesktopQuestionView::ViewAction::startTapped);
                                    }});
}

} // namespace mirelund::app
