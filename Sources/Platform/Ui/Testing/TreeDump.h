#pragma once

// The canonical text of a shown tree, for the few golden checks of views: one line per node, indented two
// spaces per level, with its kind, its own text or value, and then its settings in a fixed order, only where
// they differ from the default. Closures, identities and recorded drawings are left out; the same tree always
// gives the same bytes.
//
//     vstack alignment=leading spacing=6
//       text "25 minutes" font=headline weight=semibold
//       button disabled help="Start a block"
//         text "Start"
//     sheet
//       text "Details"

#include "Platform/Ui/ViewHost.h"

#include <string>

namespace mirelund::platform::ui::testing {

[[nodiscard]] std::string dumpTree(const Node& node);
// The tree, then each presentation shown.
[[nodiscard]] std::string dumpHost(const ViewHost& host);

} // namespace mirelund::platform::ui::testing
