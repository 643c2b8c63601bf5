#pragma once

// Where a desktop action's question shows: a page of the scenes' web host, in a small browser window of its own
// that opens with the question and closes with its answer; the person closing it says no.

#include "AppFeature/Intents/DesktopQuestion.h"
#include "MirelundApp/SceneWindows.h"
#include "Platform/Log/Logger.h"
#include "Platform/Runtime/TaskQueue.h"

#include <memory>

namespace mirelund::app {

inline constexpr SceneWindow kDesktopQuestionWindow{"question", "Mirelund", 420, 190};

// Serves the question's page on `scenes`, before they start; on the main queue.
[[nodiscard]] std::shared_ptr<DesktopQuestion> desktopQuestion(SceneWindows& scenes, const platform::TaskQueue& tasks,
                                                               platform::Logger log);

} // namespace mirelund::app
