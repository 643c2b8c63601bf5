#pragma once

namespace mirelund::app {

// The system's content-filter configuration of this application: not read yet, none saved, saved and switched
// off, saved and switched on. Only the filter installer reads it from the system; everyone else reads the
// installer's value.
enum class FilterConfiguration { unknown, absent, off, on };

} // namespace mirelund::app
