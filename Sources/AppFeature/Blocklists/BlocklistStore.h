#pragma once

// Owns the user's block lists for the whole application: loads "lists.json" from its folder at construction,
// seeds the built-in lists on a first run or after a damaged file, applies the one-time list additions
// once per install, saves every change, and keeps "list-additions.json" (the additions applied and whether
// the schedules owe a relink). One store per process, used on the main thread only; file access is
// synchronous.
//
// Files are written atomically (temporary file, flush, rename, folder flush) as pretty JSON with sorted keys,
// through a link at their name to the file it leads to (which must be the person's own), so the link stays.
// A failed save keeps the change in memory and logs it; callers of add, update and remove are not told.
//
// Only a missing "lists.json" is a first run. One that cannot be read now (a failing disk, a link to a file
// that is not the person's) is never written over: the lists stay as they are in memory (none at start),
// `loadFailure` says why, every save is refused, and the file is read again at the next edit, whose lists are
// kept beside the file's. One that is damaged (not JSON, not lists, not a file) is set aside under the first
// free name of "lists.json.broken", "lists.json.broken.2" and on, never over an earlier copy (`keptAs` names it),
// and the built-in lists take its place; while it cannot be set aside they are kept in memory only and every
// save is refused.
//
// "list-additions.json" that cannot be read runs no addition and is not written until it can be; a damaged one
// is set aside the same way and counts every addition as done, since running one again could put back a
// domain the person removed.
//
// An observable model (main thread only): a view or derived value that reads `lists`, `loadFailure` or `keptAs` is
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
    // The first name a damaged "lists.json" is set aside under.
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
    // Why "lists.json" could not be read; cleared only when a later read of a file that could not be read
    // succeeds.
    [[nodiscard]] const std::optional<std::string>& loadFailure() const { return loadFailure_.get(); }
    // The name a damaged "lists.json" was set aside under, once it was.
    [[nodiscard]] const std::optional<std::string>& keptAs() const { return keptAs_.get(); }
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
    // Reads "lists.json" into the lists, or records why it could not.
    void load();
    // Before an edit: the file that could not be read is tried again.
    void catchUp();
    void loadUnreadable(const FileError& error);
    void loadDamaged(std::string description, std::optional<std::string> bytes);
    // The lists read, followed by those in memory that they lack, so that an edit made meanwhile is kept.
    [[nodiscard]] std::vector<Blocklist> withMemory(std::vector<Blocklist> read) const;
    [[nodiscard]] bool setAsideLists();
    // After a change in the folder; a failure is logged, since the change itself stands.
    void flushFolder() const;
    [[nodiscard]] bool save();
    void recordAdditionsAsSeeded();
    void applyAdditions();
    void write(ListAdditionsRecord record);
    // What "list-additions.json" holds: nothing when it is missing or was damaged and has just been set aside
    // (`setAside`); an error when it cannot be read or set aside.
    struct RecordOnDisk {
        std::optional<ListAdditionsRecord> record;
        bool setAside = false;
    };
    [[nodiscard]] std::expected<RecordOnDisk, std::string> readRecord();
    void assignLists(std::vector<Blocklist> lists);
    void listsChanged();

    std::filesystem::path directory_;
    platform::Logger log_;
    // Not an Observed<>: an edit is heard even when it leaves the lists as they were.
    std::vector<Blocklist> lists_;
    mutable platform::ObservationSource listsSource_;
    platform::Observed<std::optional<std::string>> loadFailure_;
    platform::Observed<std::optional<std::string>> keptAs_;
    platform::Unobserved<bool> relinkOwed_;
    ListAdditionsRecord record_;
    // Why nothing may be saved yet: the file could not be read, or a damaged file is still in place and must be
    // set aside first (its bytes, when they could be read, so that it can be copied where it cannot be moved).
    struct Pending {
        enum class Kind { unread, damaged };
        Kind kind;
        std::optional<std::string> bytes;
    };
    std::optional<Pending> pending_;
};

} // namespace mirelund::app
