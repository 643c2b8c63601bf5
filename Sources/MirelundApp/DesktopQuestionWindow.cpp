/*
 * Joins a desktop question to its browser window: the question asks for the window through two
 * callbacks, and a window closed by any route is reported back to it. The page is served on the
 * same `scenes` that open and close the window, so `scenes` has to outlive the question.
 */
#include "MirelundApp/DesktopQuestionWindow.h"

namespace mirelund::app {

std::shared_ptr<DesktopQuestion> desktopQuestion(SceneWindows& scenes, const platform::TaskQueue& tasks,
                                                 platform::Logger log) {
    // The window's operations reach the question only weakly: it owns them.
    auto held = std::make_shared<std::weak_ptr<DesktopQuestion>>();
    // The callbacks are needed to build the question but must also refer to it, so they share an
    // empty weak pointer that is filled just after construction.
    auto question =
        std::make_shared<DesktopQuestion>(tasks, DesktopQuestion::Window{
                                                     .open =
                                                         [&scenes, held, log] {
                                                             // False, when no page address exists yet or the
                                                             // browser fails to open, goes back to the question.
                                                             const auto opened =
                                                                 scenes.openServed(kDesktopQuestionWindow, [held, log] {
                                                                     log.notice("window question closed");
                                                                     if (auto live = held->lock()) live->windowClosed();
                                                                 });
                                                             if (opened) log.notice("window question opened");
                                                             return opened;
                                                         },
                                                     .close = [&scenes] { scenes.close(kDesktopQuestionWindow); },
                                                 });
    *held = question;
    scenes.serve(std::string(kDesktopQuestionWindow.id), std::string(kDesktopQuestionWindow.title),
                 platform::ui::view(DesktopQuestionPage{question}));
    return question;
}

} // namespace mirelund::app
