/*
 * Builds new quoted copies, since the names arrive read-only, and leaves the joining and any
 * "more" count to phrase.
 */
#include "AppFeature/Blocklists/QuotedListNames.h"

#include "MirelundCore/ListNames.h"

#include <vector>

namespace mirelund {

std::string ListNames::quoted(std::span<const std::string> names) {
    std::vector<std::string> quotedNames;
    quotedNames.reserve(names.size());
    for (const auto& name : names) quotedNames.push_back("\u201C" + name + "\u201D");
    return phrase(quotedNames);
}

} // namespace mirelund
