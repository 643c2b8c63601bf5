#pragma once

// The question an intent run from a desktop action asks. A desktop action has no terminal, so the application
// shows the question in a window of its own and waits for the person: Start (or Return) goes ahead; Cancel (or
// Escape), closing the window, or leaving it unanswered for the limit is a no. The window closes once the
// question is answered either way.
//
// One question at a time: while one waits, another is answered no at once, as is a question whose window cannot
// open, so a run never waits on a window no one sees. Main queue only; a cancelled `ask` closes its window.

#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/OneShot.h"
#include "Platform/Runtime/SequenceChecker.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/View.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace mirelund::app {

class DesktopQuestion : public std::enable_shared_from_this<DesktopQuestion> {
public:
    struct Window {
        // Shows the question's page; false when it cannot be shown.
        std::function<bool()> open;
        std::function<void()> close;
    };

    DesktopQuestion(const platform::TaskQueue& tasks, Window window);

    // True when the person chose to go ahead.
    [[nodiscard]] boost::asio::awaitable<bool> ask(std::string question, platform::Duration limit);

    // The question waiting for the person; observed.
    [[nodiscard]] std::optional<std::string> question() const { return question_.get(); }
    void answer(bool goAhead);
    // The window went away without an answer: the person closed it.
    void windowClosed() { answer(false); }

private:
    friend struct DesktopQuestionAsking;

    const platform::TaskQueue& tasks_;
    Window window_;
    platform::Observed<std::optional<std::string>> question_;
    std::optional<platform::OneShot<bool>> pending_;
    platform::SequenceChecker mainQueueOnly_;
};

// What the question's window shows: the question, "Cancel" and "Start".
struct DesktopQuestionView {
    struct ViewState {
        std::string question;

        bool operator==(const ViewState&) const = default;
    };
    enum class ViewAction { cancelTapped, startTapped };

    ViewState viewState;
    std::function<void(ViewAction)> onAction;

    bool operator==(const DesktopQuestionView& other) const { return viewState == other.viewState; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

// The question's page: the waiting question, or nothing between questions.
struct DesktopQuestionPage {
    std::shared_ptr<DesktopQuestion> model;

    bool operator==(const DesktopQuestionPage& other) const { return model == other.model; }
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
