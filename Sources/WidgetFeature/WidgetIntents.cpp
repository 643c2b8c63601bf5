/*
 * Forwards each intent to the press client; the start intent first turns its text parameter back
 * into an identifier.
 */
#include "WidgetFeature/WidgetIntents.h"

namespace mirelund::widget {

void WidgetArmIntent::perform(const WidgetPressClient& client) const { arm(client); }

boost::asio::awaitable<std::optional<std::string>> WidgetStartIntent::perform(WidgetPressClient client) const {
    const auto id = Uuid::parse(armID);
    // Text that is not an identifier ends here with the empty result, before the client is asked
    // to start anything.
    if (!id) co_return std::nullopt;
    co_return co_await client.start(*id);
}

void WidgetOpenIntent::perform(const WidgetPressClient& client) const { client.open(); }

} // namespace mirelund::widget
