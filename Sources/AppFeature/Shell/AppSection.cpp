/*
 * Converts sections to text and back through the one EnumCases table, so both directions agree.
 */
#include "AppFeature/Shell/AppSection.h"

namespace mirelund::app {

std::string_view rawValue(AppSection section) { return caseName(section); }

std::optional<AppSection> appSectionNamed(std::string_view text) { return caseNamed<AppSection>(text); }

} // namespace mirelund::app
