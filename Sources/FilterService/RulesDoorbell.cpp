/*
 * Ties both ways of noticing a rules change, a listener that calls back and a check that is
 * polled, to one notification under the given root. The two closures share one `Doorbells`, which
 * lives as long as either does, and reduce its errors to bare codes.
 */
#include "FilterService/RulesConnection.h"

#include "MirelundCore/Identities.h"

namespace mirelund::filter {

RulesDoorbell RulesDoorbell::live(platform::SystemRoot root) {
    auto doorbells = std::make_shared<platform::Doorbells>(std::move(root));
    return {
        .listen = [doorbells](platform::SerialQueue& queue,
                              std::function<void()> onRing) -> std::expected<Registration, int> {
            auto listener = doorbells->listen(FilterIdentity::rulesChangedNotification(), queue,
                                              [onRing = std::move(onRing)] { onRing(); });
            if (!listener) return std::unexpected(listener.error().code);
            // Held as `shared_ptr<void>`, the listener is still destroyed as its own type when the
            // last copy goes.
            return std::make_shared<platform::DoorbellListener>(std::move(*listener));
        },
        .registerCheck = [doorbells]() -> std::expected<Check, int> {
            auto check = doorbells->registerCheck(FilterIdentity::rulesChangedNotification());
            if (!check) return std::unexpected(check.error().code);
            // `std::function` must be copyable, so copies of the check share this one
            // registration.
            auto shared = std::make_shared<platform::DoorbellCheck>(std::move(*check));
            return Check([shared]() -> std::expected<bool, int> {
                auto rang = shared->check();
                if (!rang) return std::unexpected(rang.error().code);
                return *rang;
            });
        },
    };
}

} // namespace mirelund::filter
