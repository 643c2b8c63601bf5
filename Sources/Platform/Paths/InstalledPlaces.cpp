/*
 * Expands one table of base and file pairs into the paths an installation takes up under a root.
 * The files come out in table order; the folders are found by walking up from each file to its
 * base, without duplicates, deepest first. The bundle and the command's link have fixed places of
 * their own outside the table. Paths are only computed here; the disk is not touched.
 */
#include "Platform/Paths/InstalledPlaces.h"

#include <algorithm>
#include <string_view>

namespace mirelund::platform {
namespace {

// Where the installer places each file from the bundle's Resources, with its name, below a folder that is not
// ours: the folders in between were made for these files.
struct Placed {
    // The split decides what counts as a folder in between: the base itself is never listed by
    // placedFolders, only what lies below it.
    std::string_view base;
    std::string_view file;
};
constexpr Placed kPlaced[] = {
    {"/usr/share/polkit-1/actions", "com.example.mirelund.services.policy"},
    {"/usr/local/share", "applications/com.example.mirelund.app.desktop"},
    {"/usr/local/share", "icons/hicolor/scalable/apps/com.example.mirelund.app.svg"},
    {"/usr/local/share", "icons/hicolor/scalable/apps/com.example.mirelund.app-symbolic.svg"},
    {"/usr/local/share", "icons/hicolor/16x16/apps/com.example.mirelund.app.png"},
    {"/usr/local/share", "icons/hicolor/22x22/apps/com.example.mirelund.app.png"},
    {"/usr/local/share", "icons/hicolor/24x24/apps/com.example.mirelund.app.png"},
    {"/usr/local/share", "icons/hicolor/32x32/apps/com.example.mirelund.app.png"},
    {"/usr/local/share", "icons/hicolor/48x48/apps/com.example.mirelund.app.png"},
    {"/usr/local/share", "icons/hicolor/64x64/apps/com.example.mirelund.app.png"},
    {"/usr/local/share", "icons/hicolor/128x128/apps/com.example.mirelund.app.png"},
    {"/usr/local/share", "icons/hicolor/256x256/apps/com.example.mirelund.app.png"},
    {"/usr/local/share", "icons/hicolor/512x512/apps/com.example.mirelund.app.png"},
    {"/usr/local/share", "metainfo/com.example.mirelund.app.metainfo.xml"},
    {"/usr/local/share/man", "man1/mirelund.1"},
    {"/usr/local/share/man", "man1/Mirelund.1"},
    {"/usr/share", "bash-completion/completions/mirelund"},
};

} // namespace

std::filesystem::path installedBundle(const SystemRoot& root) { return applicationsFolder(root) / "Mirelund.app"; }

std::vector<std::filesystem::path> placedFiles(const SystemRoot& root) {
    std::vector<std::filesystem::path> files;
    for (const auto& [base, file] : kPlaced) files.push_back(root.place(base) / file);
    return files;
}

std::vector<std::filesystem::path> placedFolders(const SystemRoot& root) {
    std::vector<std::filesystem::path> folders;
    for (const auto& [base, file] : kPlaced) {
        // "icons/hicolor/16x16/apps/x.png" gives "icons/hicolor/16x16/apps",
        // "icons/hicolor/16x16", "icons/hicolor" and "icons", then an empty parent ends the walk.
        // `file` must be relative: the parent of "/" is "/" again, so an absolute one would never
        // end.
        for (auto folder = std::filesystem::path(file).parent_path(); !folder.empty(); folder = folder.parent_path()) {
            const auto place = root.place(base) / folder;
            // The icon rows share ancestors such as "icons/hicolor", which must be listed once.
            if (std::find(folders.begin(), folders.end(), place) == folders.end()) folders.push_back(place);
        }
    }
    // A folder inside another is longer than it.
    std::stable_sort(folders.begin(), folders.end(),
                     [](const auto& a, const auto& b) { return a.native().size() > b.native().size(); });
    return folders;
}

std::filesystem::path commandLink(const SystemRoot& root) { return root.place("/usr/local/bin/mirelund"); }

} // namespace mirelund::platform
