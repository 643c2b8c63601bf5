#include "AppFeature/Now/MinuteTimeline.h"

#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Ui/View.h"
#include "Platform/Ui/ViewTask.h"

#include <algorithm>
#include <chrono>

namespace mirelund::app {

using namespace platform::ui;

Node MinuteTimeline::body(ViewContext& context) const {
    const auto drawn = context.state("drawn", 0);
    const Date shown = minute();
    // Each wake draws anew and so starts the next wait, planned from the clock as it then reads.
    return content(shown).task(withTask(
        drawn.get(), TaskPriority::medium, [shown, now = now, queue = queue, drawn]() -> boost::asio::awaitable<void> {
            const double left = std::max(shown.sinceReferenceDate + 60 - now().sinceReferenceDate, 1.0);
            co_await queue->sleep(std::chrono::duration_cast<platform::Duration>(std::chrono::duration<double>(left)));
            drawn.set(drawn.get() + 1);
        }));
}

} // namespace mirelund::app
