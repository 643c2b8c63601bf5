#include "MirelundApp/UpdateOfferWindow.h"

namespace mirelund::app {

void showUpdateOffers(SceneWindows& scenes, std::shared_ptr<platform::BrowserWindows> windows,
                      const std::shared_ptr<UpdateOffer>& offer, platform::Logger log) {
    const auto id = std::string(kUpdateOfferWindow.id);
    // The window reaches the offer only weakly: the offer owns it.
    const std::weak_ptr<UpdateOffer> held = offer;
    offer->showIn({
        .open = [&scenes, windows, id, held, log] {
            const auto url = scenes.pageURL(id);
            if (!url) return false;
            const platform::BrowserWindowRequest request{
                .identifier = id,
                .url = *url,
                .size = platform::WindowSize{kUpdateOfferWindow.width, kUpdateOfferWindow.height},
                .position = std::nullopt,
            };
            const auto opened = windows->open(request, [held] {
                if (auto live = held.lock()) live->answer(platform::UpdateChoice::later);
            });
            if (!opened) log.error("could not open " + id + ": " + opened.error().describe());
            return opened.has_value();
        },
        .close = [windows, id] { windows->close(id); },
    });
    scenes.serve(id, std::string(kUpdateOfferWindow.title), platform::ui::view(UpdateOfferPage{offer}));
}

} // namespace mirelund::app
