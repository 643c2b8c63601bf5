/*
 * Ties the update offer to its browser window: the offer opens and closes the window through the
 * callbacks set here, and the window closing answers `later`.
 */
#include "MirelundApp/UpdateOfferWindow.h"

namespace mirelund::app {

void showUpdateOffers(SceneWindows& scenes, const std::shared_ptr<UpdateOffer>& offer) {
    // The window reaches the offer only weakly: the offer owns it.
    const std::weak_ptr<UpdateOffer> held = offer;
    // These callbacks hold `scenes` by reference, so it must outlive their use.
    offer->showIn({
        .open =
            [&scenes, held] {
                return scenes.openServed(kUpdateOfferWindow, [held] {
                    if (auto live = held.lock()) live->answer(platform::UpdateChoice::later);
                });
            },
        .close = [&scenes] { scenes.close(kUpdateOfferWindow); },
    });
    scenes.serve(std::string(kUpdateOfferWindow.id), std::string(kUpdateOfferWindow.title),
                 platform::ui::view(UpdateOfferPage{offer}));
}

} // namespace mirelund::app
