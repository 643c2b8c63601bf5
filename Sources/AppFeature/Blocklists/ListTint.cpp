/*
 * Converts tints to and from their stored names through the EnumCases table.
 */
#include "AppFeature/Blocklists/ListTint.h"

namespace mirelund::app {

std::string_view rawValue(ListTint tint) { return caseName(tint); }

std::optional<ListTint> listTint(std::string_view rawValue) { return caseNamed<ListTint>(rawValue); }

} // namespace mirelund::app
