/*
 * Fits the list column's width to its pane and turns drag movements into widths.
 */
#include "AppFeature/Blocklists/ListColumn.h"

#include <algorithm>

namespace mirelund::app {

double ListColumn::shown(double width, double paneWidth) {
    // A pane 400 wide leaves 100 beside the editor, so the floor of 180 is shown.
    return std::max(minimum, std::min({width, maximum, paneWidth - editorMinimum}));
}

void ListColumn::drag(double translation, double paneWidth) {
    if (!widthAtDragStart) widthAtDragStart = shownWidth(paneWidth);
    width = shown(*widthAtDragStart + translation, paneWidth);
}

} // namespace mirelund::app
