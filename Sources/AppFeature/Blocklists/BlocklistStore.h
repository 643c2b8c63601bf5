#pragma once

// Owns the user's block lists for the whole application: loads "lists.json" from its folder at construction,
// seeds the built-in lists on a first run or after an unreadable file, applies the one-time list additions
// once per install, saves every change, and keeps "list-additions.json" (the additions applied and whether
// the schedules owe a relink). One store per process, used on the main thread only; file access is
// synchronous.
//
// Files are written atomically (temporary file, flush, rename, folder flush) as pretty JSON with sorted keys.
// A failed save keeps the change in memory and logs it; callers of add, update and remove are not told.
//
// An unreadable "lists.json" is set aside as "lists.json.broken" (moved, or else copied byte for byte) before
// anything is written over it; `loadFailure` says why it could not be read. While it cannot be set aside the
// built-in lists are kept in memory only and every save is refused, so the user's only copy is never lost.
//
// An observable model (main thread only): a view or derived value that reads `lists` or `loadFailure` is
// evaluated again after an assignment that changes the value; add, remove and an update that found its list
// are always heard. `relinkOwed` and the rest are not observed.

#include "AppFeature/Blocklists/Blocklist.h"
#include "AppFeature/Blocklists/ListAdditions.h"
#include "MirelundCore/Files/FileSystem.h"
#include "Platform/Log/Logger.h"
#include "Platform/Observation/ObservationTracking.h"
#include "Platform/Observation/Observed.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

class BlocklistStore {
public:
    static constexpr std::string_view fileName = "lists.json";
    static constexpr std::string_view brokenFileName = "lists.json.broken";
    static constexpr std::string_view additionsFileName = "list-additions.json";

    // Loads from `directory`; never fails. Logs to `logSink` under the application's subsystem, category
    // "lists".
    BlocklistStore(std::filesystem::path directory, std::shared_ptr<platform::LogSink> logSink);
    BlocklistStore(const BlocklistStore&) = delete;
    BlocklistStore& operator=(const BlocklistStore&) = delete;

    // The application's folder inside the user's Application Support folder, under the sandbox root the
    // environment names (MIRELUND_ROOT), if any.
    [[nodiscard]] static std::filesystem::path defaultDirectory();

    [[nodiscard]] const std::vector<Blocklist>& lists() const {
        listsSource_.accessed();
        return lists_;
    }
    void setLists(std::vector<Blocklist> lists);
    // Why "lists.json" could not be read at start; never cleared while the store lives.
    [[nodiscard]] const std::optional<std::string>& loadFailure() const { return loadFailure_.get(); }
    [[nodiscard]] bool relinkOwed() const { return relinkOwed_.value; }

    [[nodiscard]] const std::filesystem::path& directory() const { return directory_; }
    [[nodiscard]] std::filesystem::path fileURL() const { return directory_ / fileName; }
    [[nodiscard]] std::filesystem::path brokenFileURL() const { return directory_ / brokenFileName; }
    [[nodiscard]] std::filesystem::path additionsURL() const { return directory_ / additionsFileName; }

    // Appends the list, then saves.
    void add(Blocklist list);
    // Replaces the first list with the same id, then saves; without such a list nothing changes or is saved.
    void update(Blocklist list);
    // Removes every list with that id, then saves, also when none matched. (`delete` is a keyword.)
    void remove(const Uuid& id);
    // Records that the schedules must be sent again; writes the record only when it was not owed yet.
    void oweRelink();
    // Records that the schedules were sent again.
    void relinked();

private:
    void load();
    void loadUnreadable(std::string description, std::optional<std::string> bytes);
    [[nodiscard]] bool setAsideUnreadable();
    // After a change in the folder; a failure is logged, since the change itself stands.
    void flushFolder() const;
    [[nodiscard]] bool save();
    void recordAdditionsAsSeeded();
    void applyAdditions();
    void write(ListAdditionsRecord record);
    [[nodiscard]] std::optional<ListAdditionsRecord> readRecord() const;
    void assignLists(std::vector<Blocklist> lists);
    void listsChanged();

    std::filesystem::path directory_;
    platform::Logger log_;
    // Not an Observed<>: an edit is heard even when it leaves the lists as they were.
    std::vector<Blocklist> lists_;
    mutable platform::ObservationSource listsSource_;
    platform::Observed<std::optional<std::string>> loadFailure_;
    platform::Unobserved<bool> relinkOwed_;
    ListAdditionsRecord record_;
    // The unreadable file, while it is still in place and must be set aside before a save; its bytes when
    // they could be read, so that it can be copied where it cannot be moved.
    struct Unreadable {
        std::optional<std::string> bytes;
    };
    std::optional<Unreadable> unreadable_;
};

} // namespace mirelund::app
