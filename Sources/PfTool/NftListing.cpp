/*
 * Reads nft's JSON listing into AnchorContents in one pass over the "nftables" array. ours() picks
 * the entries that belong to our table, member() reads the text that names a set or a rule's
 * chain, and that text decides whether the entry's elements or comment are gathered. Other entries
 * are passed over, while a listing of the wrong shape ends the reading with a Failure.
 */
#include "PfTool/NftListing.h"

#include "MirelundCore/Coding/Json.h"
#include "PfTool/NftScript.h"

namespace mirelund::pftool {

namespace {

// The member `kind` of one listed object when it is an object of our table, else null.
const Json* ours(const Json& entry, std::string_view kind) {
    const auto found = entry.find(kind);
    if (found == entry.end() || !found->is_object()) return nullptr;
    const auto family = found->find("family");
    // A table entry gives its own name under "name"; a set or rule gives its table under "table",
    // and a set's "name" is the set's own.
    const auto table = found->find(kind == "table" ? "name" : "table");
    if (family == found->end() || table == found->end() || *family != "inet" || *table != NftScript::table)
        return nullptr;
    // The pointer leads into the parsed listing, so it holds only while that listing lives
    // unchanged.
    return &*found;
}

// The text of `key` in one of our objects, empty when it has none. Text is all nft ever prints there, so
// anything else means the listing is not nft's, and it is refused rather than guessed at.
std::expected<std::string, Failure> member(const Json& object, std::string_view kind, std::string_view key) {
    const auto found = object.find(key);
    if (found == object.end()) return std::string();
    if (!found->is_string())
        return std::unexpected(
            Failure{"nft listed a " + std::string(kind) + " whose " + std::string(key) + " is not text"});
    return found->get<std::string>();
}

void addElements(const Json& set, std::vector<std::string>& addresses) {
    const auto elements = set.find("elem");
    if (elements == set.end() || !elements->is_array()) return;
    for (const auto& element : *elements)
        if (element.is_string()) addresses.push_back(element.get<std::string>());
}

} // namespace

std::expected<std::optional<AnchorContents>, Failure> anchorContents(std::string_view nftJson) {
    const auto listing = parseJsonText(nftJson);
    if (!listing && listing.error().problem != "malformed JSON")
        return std::unexpected(Failure{"nft printed an unreadable ruleset listing: " + listing.error().describe()});
    if (!listing) return std::unexpected(Failure{"nft printed no ruleset listing"});
    // A root that is no object takes end() as its result, so the next check refuses it together
    // with a missing member.
    const auto entries = listing->is_object() ? listing->find("nftables") : listing->end();
    if (entries == listing->end() || !entries->is_array())
        return std::unexpected(Failure{"nft printed no ruleset listing"});

    bool exists = false;
    AnchorContents contents;
    // Kept apart until the end so that IPv4 comes first whichever set is listed first.
    std::vector<std::string> ipv6;
    for (const auto& entry : *entries) {
        if (ours(entry, "table")) exists = true;
        if (const auto set = ours(entry, "set")) {
            const auto name = member(*set, "set", "name");
            if (!name) return std::unexpected(name.error());
            if (*name == NftScript::ipv4Set) addElements(*set, contents.addresses);
            if (*name == NftScript::ipv6Set) addElements(*set, ipv6);
        }
        if (const auto rule = ours(entry, "rule")) {
            const auto chain = member(*rule, "rule", "chain");
            if (!chain) return std::unexpected(chain.error());
            if (*chain != NftScript::rulesChain) continue;
            const auto comment = rule->find("comment");
            if (comment == rule->end() || !comment->is_string()) continue;
            const auto& line = comment->get_ref<const std::string&>();
            // Only neighbours are compared: the lines A, A, B become A, B, while A, B, A stays as
            // it is.
            if (contents.rules.empty() || contents.rules.back() != line) contents.rules.push_back(line);
        }
    }
    // The table's own entry decides this, so a table with empty sets and no rules gives empty
    // contents, not nullopt.
    if (!exists) return std::nullopt;
    contents.addresses.insert(contents.addresses.end(), ipv6.begin(), ipv6.end());
    return contents;
}

} // namespace mirelund::pftool
