#pragma once

// The Lists pane of the app window: on the left a resizable column with a note, one row per list (selecting a
// row selects its list), a note while the saved lists could not be read, and the "New list" and "Delete list"
// buttons; a drag handle; on the right the editor of the selected list, or "No list selected". It also presents
// the add-an-app sheet and the app-filter prompt while the model asks for them.
//
// It keeps nothing of its own: selection, the column's width, the open sheet and the prompt are the model's, so
// they outlast the pane while the model lives. The editor is identified by its list, so its own state (text
// being typed, an open face picker) starts afresh whenever another list is shown. Each time the pane appears
// with nothing selected it selects the first list. The prompt's answers run on `tasks`, to their end even when
// the pane has gone.

#include "AppFeature/Blocklists/ListsSettingsModel.h"
#include "Platform/Runtime/TaskGroup.h"
#include "Platform/Ui/View.h"

#include <memory>

namespace mirelund::app {

struct ListsSettings {
    std::shared_ptr<ListsSettingsModel> model;
    std::shared_ptr<platform::TaskGroup> tasks;

    static constexpr std::string_view columnNote = "Each list blocks websites, apps, or both.";

    bool operator==(const ListsSettings&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
