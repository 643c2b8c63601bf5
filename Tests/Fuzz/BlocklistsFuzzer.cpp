// The lists file, the list-additions record, and the rules that read what a user types into a site field or
// a stored site name: any text gives an answer, and a name the entry rules accept is one the daemon accepts.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/DomainEntry.h"
#include "AppFeature/Blocklists/ListAdditions.h"
#include "AppFeature/Blocklists/SiteIcon.h"
#include "Fuzz/RecordFuzzing.h"
#include "MirelundCore/DomainValidator.h"

#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund;
    using namespace mirelund::app;
    const auto text = fuzz::textOf(data, size);
    fuzz::checkJsonText(text);
    fuzz::checkRecord<std::vector<Blocklist>>(text);
    fuzz::checkRecord<ListAdditionsRecord>(text);

    const auto entry = DomainEntry::parse(text, {});
    if (const auto* valid = std::get_if<DomainEntry::Valid>(&entry)) {
        const std::string one[] = {valid->domain};
        const auto accepted = DomainValidator::validate(one);
        if (!accepted || accepted->front() != valid->domain) std::abort();
    }
    if (SiteIcons::candidates(text).empty() || SiteIcons::letter(text).empty()) std::abort();
    return 0;
}
