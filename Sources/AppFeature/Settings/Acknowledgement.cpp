/*
 * Holds the licence notices built into the program and works out how a notice's address is shown.
 * The notice table is turned into three lists once, on the first request, and `all`, `copiedIn`
 * and `shown` hand out spans over those same lists for the rest of the run. `linkTitle` and
 * `hasLink` share one small address parser, so they agree on what counts as a link.
 */
#include "AppFeature/Settings/Acknowledgement.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <string_view>

namespace mirelund::app {
namespace {

struct NoticeText {
    bool copied;
    std::string_view name;
    std::string_view package;
    std::string_view version;
    std::string_view url;
    std::string_view licence;
};

// Written by the build from the licence files themselves.
constexpr NoticeText kNoticeTexts[] = {
#include "AcknowledgementTexts.inc"
};

// By name, letters of either case together ("curl" between "Boost" and "FreeType").
bool acknowledgementOrder(const Acknowledgement& a, const Acknowledgement& b) {
    const auto lower = [](std::string text) {
        for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    // The original spelling breaks ties, so names differing only in case still have a fixed order:
    // "CURL" comes before "curl".
    return std::pair(lower(a.name), a.name) < std::pair(lower(b.name), b.name);
}

struct NoticeLists {
    std::vector<Acknowledgement> all;
    std::vector<Acknowledgement> copiedIn;
    std::vector<Acknowledgement> shown;
};

const NoticeLists& noticeLists() {
    static const NoticeLists lists = [] {
        NoticeLists made;
        for (const auto& notice : kNoticeTexts) {
            Acknowledgement acknowledgement{
                std::string(notice.name),
                notice.version.empty() ? std::nullopt : std::optional<std::string>(notice.version),
                std::string(notice.url), std::string(notice.licence), std::string(notice.package)};
            (notice.copied ? made.copiedIn : made.all).push_back(std::move(acknowledgement));
        }
        // Sorting comes before the copy, so `shown` has the sorted notices first, then the
        // copied-in ones in table order.
        std::ranges::sort(made.all, acknowledgementOrder);
        made.shown = made.all;
        made.shown.insert(made.shown.end(), made.copiedIn.begin(), made.copiedIn.end());
        return made;
    }();
    return lists;
}

struct AddressParts {
    bool parses = false;
    std::string_view host;
};

// scheme ":" ["//" authority] …, where the scheme is a letter followed by letters, digits, "+", "-" or ".".
AddressParts addressParts(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!isAlpha(url[0])) return {};
    for (const char c : url.substr(0, colon)) {
        if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
    }
    if (url.find_first_of(" \t\n\"<>") != std::string_view::npos) return {};
    auto rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return {true, {}};
    rest.remove_prefix(2);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // Everything up to the last `@` is user information and is dropped, and a port goes too:
    // `me@host:80` gives `host`.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // The brackets of an IPv6 host stay, as its own colons would otherwise be taken for the
    // port's. Without a closing bracket `npos + 1` wraps to 0, which gives an empty host and so
    // the whole address as the title.
    if (authority.starts_with('[')) return {true, authority.substr(0, authority.find(']') + 1)};
    return {true, authority.substr(0, authority.find(':'))};
}

} // namespace

std::string Acknowledgement::linkTitle() const {
    const auto parts = addressParts(url);
    return parts.parses && !parts.host.empty() ? std::string(parts.host) : url;
}

bool Acknowledgement::hasLink() const { return addressParts(url).parses; }

std::span<const Acknowledgement> Acknowledgement::all() { return noticeLists().all; }
std::span<const Acknowledgement> Acknowledgement::copiedIn() { return noticeLists().copiedIn; }
std::span<const Acknowledgement> Acknowledgement::shown() { return noticeLists().shown; }

} // namespace mirelund::app
