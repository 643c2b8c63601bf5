/*
 * Downloads a small body over HTTPS into memory, within limits on size, time and redirects.
 * fetchBody vets the address, sets up a curl handle and blocks until the transfer ends; meanwhile
 * curl calls keep with data and progress with byte counts. Both callbacks work on one Transfer,
 * whose flags record why they stopped, since curl's result code alone cannot tell. The cancel flag
 * is atomic, so another thread may set it during the download.
 */
#include "Platform/Updates/HttpsFetch.h"

#include "Platform/Updates/UrlComponents.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <mutex>

namespace mirelund::platform {

namespace {

struct Transfer {
    std::string body;
    std::uint64_t maxBytes = 0;
    bool tooLarge = false;
    const std::atomic<bool>* cancel = nullptr;
    // curl's own low-speed check averages over several seconds, so a server that sent a little and then
    // nothing would hold on longer than the limit says; the last time bytes came is watched here instead.
    std::chrono::steady_clock::duration stallTime{};
    // The stall clock starts when the Transfer is made, so time spent connecting before the first
    // byte counts as well.
    std::chrono::steady_clock::time_point lastBytes = std::chrono::steady_clock::now();
    curl_off_t bytesSeen = 0;
    bool stalled = false;
};

std::size_t keep(char* data, std::size_t size, std::size_t count, void* context) {
    auto& transfer = *static_cast<Transfer*>(context);
    const auto bytes = size * count;
    // Catches a body whose size the server did not announce. With a limit of 10 and 8 bytes held,
    // 2 more are kept and 3 are refused; returning 0 for a non-empty piece makes curl fail with a
    // write error.
    if (transfer.body.size() + bytes > transfer.maxBytes) {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.body.append(data, bytes);
    return bytes;
}

int progress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto& transfer = *static_cast<Transfer*>(context);
    if (transfer.cancel && transfer.cancel->load()) return 1;
    const auto now = std::chrono::steady_clock::now();
    // Any change counts as activity, even a total that drops. When nothing moves, curl may call
    // this only about once a second, so a stall can be noticed that much late.
    if (downloaded + uploaded != transfer.bytesSeen) {
        transfer.bytesSeen = downloaded + uploaded;
        transfer.lastBytes = now;
    } else if (now - transfer.lastBytes > transfer.stallTime) {
        transfer.stalled = true;
        return 1;
    }
    return 0;
}

// https, or http to a loopback host.
[[nodiscard]] bool mayFetch(const std::string& url) {
    const auto parts = UrlComponents::parse(url);
    // Also guards the dereferences below. An address that carries a user name or password is
    // refused whatever its scheme.
    if (!parts || !parts->scheme || !parts->host || parts->user || parts->password) return false;
    auto scheme = *parts->scheme;
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "https" || (scheme == "http" && isLoopbackHost(*parts->host));
}

void initialiseOnce() {
    static std::once_flag once;
    // curl's global setup has to be done before any handle is made, and call_once makes concurrent
    // first callers wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

bool namesReservedHost(const std::string& url) {
    const auto parts = UrlComponents::parse(url);
    if (!parts || !parts->host) return false;
    auto host = *parts->host;
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    if (host.ends_with('.')) host.pop_back();
    return std::ranges::any_of(
        std::array{std::string_view("example"), std::string_view("invalid")}, [&host](std::string_view reserved) {
            // Matches whole labels only: "feed.example" is reserved, "myexample" and "example.com"
            // are not. The size test comes before the index, which would otherwise wrap when both
            // are equally long.
            return host == reserved || (host.ends_with(reserved) && host.size() > reserved.size() &&
                                        host[host.size() - reserved.size() - 1] == '.');
        });
}

std::expected<std::string, UpdateError> fetchBody(const std::string& url, const FetchLimits& limits,
                                                  const FetchSettings& settings, UpdateError::Code failure,
                                                  const std::atomic<bool>* cancel) {
    const auto failed = [failure](std::string why) { return std::unexpected(UpdateError{failure, std::move(why)}); };
    if (!mayFetch(url)) return failed("The update's address is not a secure web address, so it was not downloaded.");
    if (namesReservedHost(url))
        return failed("This build has no update address of its own, so it does not look for updates.");
    initialiseOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) return failed("The download could not be started.");
    auto* curl = handle.get();
    Transfer transfer{.maxBytes = limits.maxBytes, .cancel = cancel, .stallTime = limits.stallTime};
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps curl from using signals for its timeouts, which would disturb a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https,http");
    // Plain http is open to the first address only, where mayFetch has limited it to loopback; a
    // redirect must lead to https.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (settings.certificateAuthorities)
        curl_easy_setopt(curl, CURLOPT_CAINFO, settings.certificateAuthorities->c_str());
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.maxBytes));
    // curl reads this and the total timeout as seconds, and takes a total of 0 as no limit.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectTime.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(limits.totalTime.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    // Without this curl never calls progress, and both cancelling and the stall limit would stop
    // working.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Mirelund");
    const auto result = curl_easy_perform(curl);
    // The flags must be read before the general failure below, as a refused piece arrives there as
    // a mere write error.
    if (result == CURLE_FILESIZE_EXCEEDED || transfer.tooLarge)
        return std::unexpected(UpdateError{UpdateError::Code::tooLarge,
                                           "The download is larger than any update could be, so it was stopped."});
    // Has to precede the cancelled case: a stall also ends through progress returning 1, so curl
    // reports both with the same code.
    if (result == CURLE_OPERATION_TIMEDOUT || transfer.stalled)
        return std::unexpected(
            UpdateError{UpdateError::Code::stalled, "The download stopped making progress. Try again later."});
    if (result == CURLE_ABORTED_BY_CALLBACK)
        return std::unexpected(UpdateError{UpdateError::Code::cancelled, "The download was cancelled."});
    if (result != CURLE_OK)
        return failed(fmt::format("The server could not be reached securely ({}).", curl_easy_strerror(result)));
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // curl counts a 404 page as a successful transfer, so the status is checked separately. It is
    // that of the last response, after any redirects.
    if (status != 200) return failed(fmt::format("The server answered with status {}.", status));
    // A member of a local is not moved by a plain return, so without std::move the whole body
    // would be copied.
    return std::move(transfer.body);
}

} // namespace mirelund::platform
