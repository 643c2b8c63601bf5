/*
 * Keeps the block lists in memory in step with two JSON files. `load` sorts what it finds into
 * missing, unreadable, damaged or read, and leaves `pending_` set when the file on disk must not
 * simply be written over; `save` obeys it. The edits run in a fixed order: `catchUp`, change
 * `lists_`, tell observers, save. The additions record follows the lists: it is written only after
 * lists changed by an addition or by seeding have been saved, so an interruption between the two
 * leads to a repeat rather than a lost addition. All writing of the record goes through `write`,
 * which merges in the ids already on disk.
 */
#include "AppFeature/Blocklists/BlocklistStore.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Files/PersonalFile.h"
#include "MirelundCore/Identities.h"
#include "Platform/Paths/SystemPaths.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace mirelund::app {
namespace {

constexpr JsonStyle kFileStyle{KeyOrder::sorted, Layout::pretty};

} // namespace

// `load` is called in the body because it uses the log, `pending_` and the observed members, all
// of which must be constructed first.
BlocklistStore::BlocklistStore(std::filesystem::path directory, std::shared_ptr<platform::LogSink> logSink)
    : directory_(std::move(directory)), log_(std::move(logSink), std::string(AppIdentity::bundleID), "lists") {
    load();
}

std::filesystem::path BlocklistStore::defaultDirectory() {
    // A root the environment names wrongly falls back to the real system rather than to a relative folder.
    const auto root =
        platform::SystemRoot::fromEnvironmentValue(std::getenv(std::string(platform::kSystemRootVariable).c_str()))
            .value_or(platform::SystemRoot::system());
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME is replaced by the home from the user database. If that has
    // no entry either, `home` keeps its unusable value. The string from `getpwuid` lives in
    // storage that a later call may overwrite, so it is used at once.
    if (home == nullptr || home[0] != '/')
        if (const auto* entry = getpwuid(getuid())) home = entry->pw_dir;
    auto folder = platform::userApplicationSupport(root, std::getenv("XDG_DATA_HOME"), home);
    // With no home at all, a folder that does not exist, so saves fail and are logged rather than land elsewhere.
    return folder.value_or(root.place("/nonexistent")) / std::string(AppIdentity::bundleID);
}

// Changes the lists in memory only: nothing is saved, and equal lists notify nobody.
void BlocklistStore::setLists(std::vector<Blocklist> lists) { assignLists(std::move(lists)); }

void BlocklistStore::add(Blocklist list) {
    // Must come before the change, since a successful retry replaces `lists_` with the file's
    // lists plus those in memory. If the retry fails, the edit still stands in memory and `save`
    // logs its refusal.
    catchUp();
    lists_.push_back(std::move(list));
    listsChanged();
    (void)save();
}

void BlocklistStore::update(Blocklist list) {
    catchUp();
    // The search follows `catchUp` because a reload can reallocate `lists_` and invalidate an
    // iterator, and because the wanted list may only just have arrived from the file.
    auto found = std::ranges::find(lists_, list.id, &Blocklist::id);
    if (found == lists_.end()) return;
    *found = std::move(list);
    listsChanged();
    (void)save();
}

void BlocklistStore::remove(const Uuid& id) {
    // Merging first means the id is erased from the file's lists as well; otherwise a later read
    // would bring the list back.
    catchUp();
    std::erase_if(lists_, [&](const Blocklist& list) { return list.id == id; });
    listsChanged();
    (void)save();
}

void BlocklistStore::oweRelink() {
    if (relinkOwed_.value) return;
    // The flag is set before the write, so the debt is remembered for this run even when the
    // record cannot be saved.
    relinkOwed_.value = true;
    write({record_.done, true});
}

void BlocklistStore::relinked() {
    relinkOwed_.value = false;
    // Written each time, even when nothing was owed.
    write({record_.done, false});
}

void BlocklistStore::load() {
    auto found = readPersonalFile(fileURL());
    if (!found) return loadUnreadable(found.error());
    // The file could be examined this time, so the earlier block and its message are lifted. Both
    // are cleared before the switch because `loadDamaged` sets them again.
    pending_.reset();
    loadFailure_.set(std::nullopt);
    switch (found->state) {
    case PersonalFileRead::State::missing:
        assignLists(withMemory(Blocklist::curatedDefaults()));
        // The additions are marked as done without being applied to these built-in lists, and only
        // once the lists are on disk.
        if (save()) recordAdditionsAsSeeded();
        return;
    case PersonalFileRead::State::damaged: return loadDamaged(found->damage->describe(), std::nullopt);
    case PersonalFileRead::State::read: break;
    }
    auto decoded = decodeJsonText<std::vector<Blocklist>>(found->bytes);
    // The bytes go along so that the damaged content can still be copied where the file cannot be
    // moved.
    if (!decoded) return loadDamaged(decoded.error().describe(), std::move(found->bytes));
    assignLists(withMemory(std::move(*decoded)));
    applyAdditions();
}

void BlocklistStore::catchUp() {
    // Only an unread file is tried again here. A damaged one needs no new read, since `save`
    // retries setting it aside.
    if (pending_ && pending_->kind == Pending::Kind::unread) load();
}

void BlocklistStore::loadUnreadable(const FileError& error) {
    const auto description = error.describe();
    loadFailure_.set(description);
    log_.error(fmt::format("lists.json unreadable: {}", description));
    // From here `save` refuses to write, and the next edit reads the file again.
    pending_ = Pending{Pending::Kind::unread, std::nullopt};
}

void BlocklistStore::loadDamaged(std::string description, std::optional<std::string> bytes) {
    assignLists(withMemory(Blocklist::curatedDefaults()));
    loadFailure_.set(description);
    log_.error(fmt::format("lists.json unreadable: {}", description));
    // Has to be set before `save` is called, because `save` learns from it that the old file must
    // be moved away first.
    pending_ = Pending{Pending::Kind::damaged, std::move(bytes)};
    // save() sets the file aside first, and writes nothing over it when that fails.
    if (save()) recordAdditionsAsSeeded();
}

// For a list in both places the file's version wins. If the file holds A and B and memory holds B
// and C, the result is A, the file's B, then C. At construction memory is empty, so the result is
// just what was read.
std::vector<Blocklist> BlocklistStore::withMemory(std::vector<Blocklist> read) const {
    for (const auto& list : lists_)
        if (std::ranges::find(read, list.id, &Blocklist::id) == read.end()) read.push_back(list);
    return read;
}

void BlocklistStore::flushFolder() const {
    if (auto flushed = syncDirectory(directory_); !flushed) log_.error(unflushedFolderMessage(flushed.error()));
}

bool BlocklistStore::setAsideLists() {
    // Requires `pending_` to hold a value; `save` checks that before calling.
    auto moved = setAsideDamaged(fileURL(), pending_->bytes);
    // A file that has vanished in the meantime counts as success, since nothing is left to
    // preserve. Any other failure leaves `pending_` set, so the next save tries again.
    if (!moved && !moved.error().isMissingFile()) {
        log_.error(
            fmt::format("could not save lists: lists.json could not be set aside ({})", moved.error().describe()));
        return false;
    }
    if (moved) keptAs_.set(moved->filename().string());
    flushFolder();
    pending_.reset();
    return true;
}

bool BlocklistStore::save() {
    if (pending_ && pending_->kind == Pending::Kind::unread) {
        log_.error("could not save lists: lists.json could not be read, and is not written over");
        return false;
    }
    if (pending_ && !setAsideLists()) return false;
    std::error_code created;
    // A folder that already exists is not an error here, so this can run on every save.
    std::filesystem::create_directories(directory_, created);
    if (created) {
        log_.error(fmt::format("could not save lists: {}: {}", directory_.string(), created.message()));
        return false;
    }
    // The whole text is encoded before the file is touched, so an encoding failure leaves the
    // previous file as it was.
    auto text = encodeFiniteJsonText(lists_, kFileStyle);
    if (!text) {
        log_.error(fmt::format("could not save lists: {}", text.error().describe()));
        return false;
    }
    if (auto written = writePersonalFile(fileURL(), *text); !written) {
        log_.error(fmt::format("could not save lists: {}", written.error().describe()));
        return false;
    }
    flushFolder();
    return true;
}

// Reading can change the folder: a damaged record is set aside on the spot. `setAside` is
// therefore reported once, and the next call finds the file missing.
std::expected<BlocklistStore::RecordOnDisk, std::string> BlocklistStore::readRecord() {
    auto found = readPersonalFile(additionsURL());
    if (!found) return std::unexpected(found.error().describe());
    std::optional<std::string> bytes;
    std::string damage;
    switch (found->state) {
    case PersonalFileRead::State::missing: return RecordOnDisk{};
    case PersonalFileRead::State::damaged: damage = found->damage->describe(); break;
    case PersonalFileRead::State::read:
        auto record = decodeJsonText<ListAdditionsRecord>(found->bytes);
        if (record) return RecordOnDisk{std::move(*record), false};
        damage = record.error().describe();
        bytes = std::move(found->bytes);
        break;
    }
    auto moved = setAsideDamaged(additionsURL(), bytes);
    if (!moved)
        return std::unexpected(fmt::format("{}, and it could not be set aside ({})", damage, moved.error().describe()));
    log_.error(fmt::format("list-additions.json unreadable: {}; kept as {}", damage, moved->filename().string()));
    return RecordOnDisk{std::nullopt, true};
}

void BlocklistStore::recordAdditionsAsSeeded() {
    auto onDisk = readRecord();
    // A read error is treated as an empty record here. That cannot overwrite the file, because
    // `write` reads it again and stops if it still fails.
    auto record = onDisk ? onDisk->record.value_or(ListAdditionsRecord{}) : ListAdditionsRecord{};
    for (const auto& addition : ListAdditions::all()) record.done.insert(addition.id);
    relinkOwed_.value = record.relinkOwed;
    write(std::move(record));
}

void BlocklistStore::applyAdditions() {
    auto onDisk = readRecord();
    if (!onDisk) {
        // Which additions already ran is unknown, and running one again could put back a domain the person
        // removed: none runs until the record can be read.
        return log_.error(fmt::format("list-additions.json unreadable: {}", onDisk.error()));
    }
    if (onDisk->setAside) {
        // The lost record may have held an owed relink, so one is assumed.
        ListAdditionsRecord record{{}, true};
        for (const auto& addition : ListAdditions::all()) record.done.insert(addition.id);
        relinkOwed_.value = true;
        return write(std::move(record));
    }
    // A missing record means nothing has been done yet, so every addition becomes pending.
    record_ = onDisk->record.value_or(ListAdditionsRecord{});
    relinkOwed_.value = record_.relinkOwed;
    std::vector<ListAddition> pending;
    for (const auto& addition : ListAdditions::all())
        if (!record_.done.contains(addition.id)) pending.push_back(addition);
    if (pending.empty()) return;

    auto outcome = ListAdditions::apply(pending, lists_);
    if (outcome.lists != lists_) {
        long changed = 0;
        // Each comparison adds 0 or 1, so two changed lists out of three give 2. This relies on
        // `apply` keeping the lists in the same order and number.
        for (std::size_t index = 0; index < lists_.size(); ++index) changed += outcome.lists[index] != lists_[index];
        assignLists(std::move(outcome.lists));
        // Unrecorded, so the same additions are tried again at the next start.
        if (!save()) return;
        std::string domains;
        for (const auto& addition : pending) domains += (domains.empty() ? "" : ", ") + addition.domain;
        log_.notice(fmt::format("added {} to {} list(s)", domains, changed));
    }
    // A relink still owed from before is kept even when these additions need none.
    relinkOwed_.value = outcome.relinkOwed || record_.relinkOwed;
    auto record = record_;
    // Additions that changed no list are marked too, so they are not tried again.
    for (const auto& addition : pending) record.done.insert(addition.id);
    record.relinkOwed = relinkOwed_.value;
    write(std::move(record));
}

void BlocklistStore::write(ListAdditionsRecord record) {
    // Ids already on disk are never dropped: a newer build may have recorded additions this one does not know.
    auto onDisk = readRecord();
    if (onDisk && onDisk->record) record.done.insert(onDisk->record->done.begin(), onDisk->record->done.end());
    // The copy in memory is updated before anything can fail, so later calls build on it. Only the
    // ids are merged from disk; `relinkOwed` is the caller's value.
    record_ = record;
    if (!onDisk) return log_.error(fmt::format("could not save the list additions: {}", onDisk.error()));
    auto text = encodeFiniteJsonText(record, kFileStyle);
    if (!text) return log_.error(fmt::format("could not save the list additions: {}", text.error().describe()));
    if (auto written = writePersonalFile(additionsURL(), *text); !written)
        return log_.error(fmt::format("could not save the list additions: {}", written.error().describe()));
    flushFolder();
}

void BlocklistStore::assignLists(std::vector<Blocklist> lists) {
    // Equal lists are not announced. The edit methods call `listsChanged` directly instead, so
    // their observers hear of every edit.
    if (lists == lists_) return;
    lists_ = std::move(lists);
    listsChanged();
}

void BlocklistStore::listsChanged() { listsSource_.changed(); }

} // namespace mirelund::app
