/*
 * Runs the two widget presses as read, apply a rule, write back, over whatever operations the
 * client holds; the rules themselves are WidgetPressFlow's. `arm` stores a press, and `wake` later
 * confirms it by its identifier, putting one token both in the record and in the link it returns.
 * Both stop before writing when the store is absent or a read fails.
 */
#include "WidgetFeature/WidgetPressClient.h"

#include "MirelundCore/Identities.h"
#include "Platform/Dependencies/IssueReporter.h"
#include "WidgetFeature/WidgetLink.h"
#include "WidgetFeature/WidgetPressFlow.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace mirelund::widget {

namespace {

boost::asio::awaitable<std::optional<std::string>> noLink() { co_return std::nullopt; }

} // namespace

WidgetPressClient WidgetPressClient::unimplemented(platform::IssueReporter reportIssue, platform::Logger log) {
    auto report = [reportIssue](const char* operation) { reportIssue(platform::unimplementedIssue(operation)); };
    return {
        .store = [report]() -> std::optional<WidgetStore> {
            report("WidgetPressClient.store");
            return std::nullopt;
        },
        .start =
            [report](Uuid) {
                report("WidgetPressClient.start");
                return noLink();
            },
        .open = [report] { report("WidgetPressClient.open"); },
        .reload = [report] { report("WidgetPressClient.reload"); },
        .now = [] { return Date{}; },
        .newID = [] { return Uuid::random(); },
        .randomBytes = systemRandomBytes,
        .log = std::move(log),
    };
}

WidgetPressClient WidgetPressClient::liveValue(const platform::DependencyValues& values) {
    // The live form needs the app group's place, which only a program's wiring knows; it puts it in place.
    return unimplemented(values.issueReporter(), platform::Logger(nullptr, LogSubsystem::widget(), "press"));
}

void arm(const WidgetPressClient& client) {
    const auto store = client.store();
    if (!store) return;
    const auto press = readToRewrite(client.log, store->readPress());
    const auto snapshot = readToRewrite(client.log, store->readSnapshot());
    if (!press || !snapshot) return;
    const auto armed = WidgetPressFlow::arm(*snapshot, *press, client.newID(), client.now());
    // Skipping an unchanged record keeps a press that alters nothing from overwriting what the
    // other process wrote since the read.
    if (armed == *press) return;
    (void)store->write(armed);
}

std::optional<std::string> wake(const WidgetPressClient& client, Uuid armID) {
    client.log.notice("widget start ran in the extension");
    const auto store = client.store();
    if (!store) return std::nullopt;
    auto token = WidgetPressFlow::tokenOf(client.randomBytes());
    // Built before the record is touched, so a link that cannot be written leaves no wake record
    // behind.
    auto url = WidgetLink::start(token, armID).url();
    if (!url) return std::nullopt;
    const auto press = readToRewrite(client.log, store->readPress());
    if (!press) return std::nullopt;
    const auto woken = WidgetPressFlow::wake(*press, armID, std::move(token), client.now());
    // The link is given only once the wake is stored, because `useWake` refuses a token the record
    // does not hold.
    if (!woken || !store->write(*woken)) return std::nullopt;
    return url;
}

std::array<std::uint8_t, 16> systemRandomBytes() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A call may give fewer bytes than asked: after 10 of 16, the next asks for 6 at offset
        // 10. An interrupted call is repeated; a result of 0 ends the process, so the loop cannot
        // spin.
        const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) std::abort();
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace mirelund::widget
