#pragma once

// Where the updater offers an update the person asked for: a page of the scenes' web host, in a small browser
// window of its own that opens with the offer and closes with its answer; the person closing it puts it off.

#include "AppFeature/Updates/UpdateOffer.h"
#include "MirelundApp/SceneWindows.h"

#include <memory>

namespace mirelund::app {

inline constexpr SceneWindow kUpdateOfferWindow{"update", "Software Update", 600, 220};

// Serves the offer's page on `scenes`, before they start, and shows `offer` there; on the main queue.
void showUpdateOffers(SceneWindows& scenes, const std::shared_ptr<UpdateOffer>& offer);

} // namespace mirelund::app
