#include "MirelundApp/DesktopQuestionWindow.h"

namespace mirelund::app {

std::shared_ptr<DesktopQuestion> desktopQuestion(SceneWindows& scenes, std::shared_ptr<platform::BrowserWindows> windows,
                                                 const platform::TaskQueue& tasks, platform::Logger log) {
    const auto id = std::string(kDesktopQuestionWindow.id);
    // The window's operations reach the question only weakly: it owns them.
    auto held = std::make_shared<std::weak_ptr<DesktopQuestion>>();
    auto question = std::make_shared<DesktopQuestion>(
        tasks, DesktopQuestion::Window{
                   .open = [&scenes, windows, id, held, log] {
                       const auto url = scenes.pageURL(id);
                       if (!url) return false;
                       const platform::BrowserWindowRequest request{
                           .identifier = id,
                           .url = *url,
                           .size = platform::WindowSize{kDesktopQuestionWindow.width, kDesktopQuestionWindow.height},
                           .position = std::nullopt,
                       };
                       const auto opened = windows->open(request, [held, log, id] {
                           log.notice("window " + id + " closed");
                           if (auto live = held->lock()) live->windowClosed();
                       });
                       if (!opened) {
                           log.error("could not open " + id + ": " + opened.error().describe());
                           return false;
                       }
                       log.notice("window " + id + " opened");
                       return true;
                   },
                   .close = [windows, id] { windows->close(id); },
               });
    *held = question;
    scenes.serve(id, std::string(kDesktopQuestionWindow.title), platform::ui::view(DesktopQuestionPage{question}));
    return question;
}

} // namespace mirelund::app
