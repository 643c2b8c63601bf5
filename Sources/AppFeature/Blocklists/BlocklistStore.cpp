#include "AppFeature/Blocklists/BlocklistStore.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Files/FileSystem.h"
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

BlocklistStore::BlocklistStore(std::filesystem::path directory, std::shared_ptr<platform::LogSink> logSink)
    : directory_(std::move(directory)), log_(std::move(logSink), std::string(AppIdentity::bundleID), "lists") {
    load();
}

std::filesystem::path BlocklistStore::defaultDirectory() {
    // A root the environment names wrongly falls back to the real system rather than to a relative folder.
    const auto root = platform::SystemRoot::fromEnvironmentValue(std::getenv(std::string(platform::kSystemRootVariable).c_str()))
                          .value_or(platform::SystemRoot::system());
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/')
        if (const auto* entry = getpwuid(getuid())) home = entry->pw_dir;
    auto folder = platform::userApplicationSupport(root, std::getenv("XDG_DATA_HOME"), home);
    // With no home at all, a folder that does not exist, so saves fail and are logged rather than land elsewhere.
    return folder.value_or(root.place("/nonexistent")) / std::string(AppIdentity::bundleID);
}

void BlocklistStore::setLists(std::vector<Blocklist> lists) { assignLists(std::move(lists)); }

void BlocklistStore::add(Blocklist list) {
    lists_.push_back(std::move(list));
    listsChanged();
    (void)save();
}

void BlocklistStore::update(Blocklist list) {
    auto found = std::ranges::find(lists_, list.id, &Blocklist::id);
    if (found == lists_.end()) return;
    *found = std::move(list);
    listsChanged();
    (void)save();
}

void BlocklistStore::remove(const Uuid& id) {
    std::erase_if(lists_, [&](const Blocklist& list) { return list.id == id; });
    listsChanged();
    (void)save();
}

void BlocklistStore::oweRelink() {
    if (relinkOwed_.value) return;
    relinkOwed_.value = true;
    write({record_.done, true});
}

void BlocklistStore::relinked() {
    relinkOwed_.value = false;
    write({record_.done, false});
}

void BlocklistStore::load() {
    if (!entryExists(fileURL())) {
        assignLists(Blocklist::curatedDefaults());
        if (save()) recordAdditionsAsSeeded();
        return;
    }
    auto bytes = readWholeFile(fileURL());
    if (!bytes) return loadUnreadable(bytes.error().describe(), std::nullopt);
    auto decoded = decodeJsonText<std::vector<Blocklist>>(*bytes);
    if (!decoded) return loadUnreadable(decoded.error().describe(), std::move(*bytes));
    assignLists(std::move(*decoded));
    applyAdditions();
}

void BlocklistStore::loadUnreadable(std::string description, std::optional<std::string> bytes) {
    assignLists(Blocklist::curatedDefaults());
    loadFailure_.set(description);
    log_.error(fmt::format("lists.json unreadable: {}", description));
    unreadable_ = Unreadable{std::move(bytes)};
    // save() sets the file aside first, and writes nothing over it when that fails.
    if (save()) recordAdditionsAsSeeded();
}

void BlocklistStore::flushFolder() const {
    if (auto flushed = syncDirectory(directory_); !flushed) log_.error(unflushedFolderMessage(flushed.error()));
}

bool BlocklistStore::setAsideUnreadable() {
    (void)removeFile(brokenFileURL());
    auto moved = renameFile(fileURL(), brokenFileURL());
    if (!moved && unreadable_->bytes && !moved.error().isMissingFile()) {
        // The folder may refuse a rename that a fresh file beside it still gets through; the file's bytes are
        // all that must survive.
        if (writeAtomically(brokenFileURL(), *unreadable_->bytes)) moved = std::expected<void, FileError>();
    }
    if (!moved && !moved.error().isMissingFile()) {
        log_.error(fmt::format("could not save lists: lists.json could not be set aside ({})", moved.error().describe()));
        return false;
    }
    flushFolder();
    unreadable_.reset();
    return true;
}

bool BlocklistStore::save() {
    if (unreadable_ && !setAsideUnreadable()) return false;
    std::error_code created;
    std::filesystem::create_directories(directory_, created);
    if (created) {
        log_.error(fmt::format("could not save lists: {}: {}", directory_.string(), created.message()));
        return false;
    }
    auto text = encodeFiniteJsonText(lists_, kFileStyle);
    if (!text) {
        log_.error(fmt::format("could not save lists: {}", text.error().describe()));
        return false;
    }
    if (auto written = writeAtomically(fileURL(), *text); !written) {
        log_.error(fmt::format("could not save lists: {}", written.error().describe()));
        return false;
    }
    flushFolder();
    return true;
}

std::optional<ListAdditionsRecord> BlocklistStore::readRecord() const {
    auto bytes = readWholeFile(additionsURL());
    if (!bytes) return std::nullopt;
    auto record = decodeJsonText<ListAdditionsRecord>(*bytes);
    if (!record) return std::nullopt;
    return std::move(*record);
}

void BlocklistStore::recordAdditionsAsSeeded() {
    auto record = readRecord().value_or(ListAdditionsRecord{});
    for (const auto& addition : ListAdditions::all()) record.done.insert(addition.id);
    relinkOwed_.value = record.relinkOwed;
    write(std::move(record));
}

void BlocklistStore::applyAdditions() {
    record_ = readRecord().value_or(ListAdditionsRecord{});
    relinkOwed_.value = record_.relinkOwed;
    std::vector<ListAddition> pending;
    for (const auto& addition : ListAdditions::all())
        if (!record_.done.contains(addition.id)) pending.push_back(addition);
    if (pending.empty()) return;

    auto outcome = ListAdditions::apply(pending, lists_);
    if (outcome.lists != lists_) {
        long changed = 0;
        for (std::size_t index = 0; index < lists_.size(); ++index) changed += outcome.lists[index] != lists_[index];
        assignLists(std::move(outcome.lists));
        // Unrecorded, so the same additions are tried again at the next start.
        if (!save()) return;
        std::string domains;
        for (const auto& addition : pending) domains += (domains.empty() ? "" : ", ") + addition.domain;
        log_.notice(fmt::format("added {} to {} list(s)", domains, changed));
    }
    relinkOwed_.value = outcome.relinkOwed || record_.relinkOwed;
    auto record = record_;
    for (const auto& addition : pending) record.done.insert(addition.id);
    record.relinkOwed = relinkOwed_.value;
    write(std::move(record));
}

void BlocklistStore::write(ListAdditionsRecord record) {
    // Ids already on disk are never dropped: a newer build may have recorded additions this one does not know.
    if (auto onDisk = readRecord()) record.done.insert(onDisk->done.begin(), onDisk->done.end());
    record_ = record;
    auto text = encodeFiniteJsonText(record, kFileStyle);
    if (!text) return log_.error(fmt::format("could not save the list additions: {}", text.error().describe()));
    if (auto written = writeAtomically(additionsURL(), *text); !written)
        return log_.error(fmt::format("could not save the list additions: {}", written.error().describe()));
    flushFolder();
}

void BlocklistStore::assignLists(std::vector<Blocklist> lists) {
    if (lists == lists_) return;
    lists_ = std::move(lists);
    listsChanged();
}

void BlocklistStore::listsChanged() { listsSource_.changed(); }

} // namespace mirelund::app
