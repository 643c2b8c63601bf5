#include "PfTool/NftListing.h"

#include "PfTool/NftScript.h"

#include <nlohmann/json.hpp>

namespace mirelund::pftool {

namespace {

using nlohmann::json;

// The member `kind` of one listed object when it is an object of our table, else null.
const json* ours(const json& entry, std::string_view kind) {
    const auto found = entry.find(kind);
    if (found == entry.end() || !found->is_object()) return nullptr;
    const auto family = found->find("family");
    const auto table = found->find(kind == "table" ? "name" : "table");
    if (family == found->end() || table == found->end() || *family != "inet" || *table != NftScript::table)
        return nullptr;
    return &*found;
}

void addElements(const json& set, std::vector<std::string>& addresses) {
    const auto elements = set.find("elem");
    if (elements == set.end() || !elements->is_array()) return;
    for (const auto& element : *elements)
        if (element.is_string()) addresses.push_back(element.get<std::string>());
}

} // namespace

std::expected<std::optional<AnchorContents>, Failure> anchorContents(std::string_view nftJson) {
    const auto listing = json::parse(nftJson, nullptr, false);
    const auto entries = listing.is_object() ? listing.find("nftables") : listing.end();
    if (entries == listing.end() || !entries->is_array())
        return std::unexpected(Failure{"nft printed no ruleset listing"});

    bool exists = false;
    AnchorContents contents;
    std::vector<std::string> ipv6;
    for (const auto& entry : *entries) {
        if (ours(entry, "table")) exists = true;
        if (const auto set = ours(entry, "set")) {
            const auto name = set->value("name", "");
            if (name == NftScript::ipv4Set) addElements(*set, contents.addresses);
            if (name == NftScript::ipv6Set) addElements(*set, ipv6);
        }
        if (const auto rule = ours(entry, "rule"); rule && rule->value("chain", "") == NftScript::rulesChain) {
            const auto comment = rule->find("comment");
            if (comment == rule->end() || !comment->is_string()) continue;
            if (contents.rules.empty() || contents.rules.back() != *comment) contents.rules.push_back(*comment);
        }
    }
    if (!exists) return std::nullopt;
    contents.addresses.insert(contents.addresses.end(), ipv6.begin(), ipv6.end());
    return contents;
}

} // namespace mirelund::pftool
