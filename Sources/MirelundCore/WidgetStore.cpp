/*
 * Reads and writes the two widget records through one pair of templates, so both files follow the
 * same rules for absence, damage and failure. A read goes from path to bytes to decoded record,
 * and falls back to the empty record at each step except a failed file read. A write encodes first
 * and touches the disk last.
 */
#include "MirelundCore/WidgetStore.h"

#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Files/PersonalFile.h"

#include <cerrno>

namespace mirelund {
namespace {

// `Record` needs a JSON codec and a static `empty`, which is the answer whenever there is nothing
// usable to decode.
template <class Record>
std::expected<Record, FileError> readRecord(const std::optional<std::filesystem::path>& directory,
                                            std::string_view file) {
    if (!directory) return Record::empty;
    auto found = readPersonalFile(*directory / file);
    // The one outcome passed on as an error, so that a caller about to write can tell it from an
    // empty record.
    if (!found) return std::unexpected(std::move(found.error()));
    if (found->state != PersonalFileRead::State::read) return Record::empty;
    auto record = decodeJsonText<Record>(found->bytes);
    if (!record) return Record::empty;
    return std::move(*record);
}

template <class Record>
std::expected<void, WidgetStoreError> writeRecord(const std::optional<std::filesystem::path>& directory,
                                                  std::string_view file, const Record& record) {
    // Encoding comes before the folder check and the write: a number that is not finite ends here,
    // with the earlier file untouched.
    auto text = encodeFiniteJsonText(record, {.keys = KeyOrder::sorted});
    if (!text) return std::unexpected(text.error());
    if (!directory) return std::unexpected(FileError{"open", std::string(file), ENOENT});
    auto written = writeAtomically(*directory / file, *text);
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

} // namespace

std::expected<WidgetSnapshot, FileError> WidgetStore::readSnapshot() const {
    return readRecord<WidgetSnapshot>(directory, snapshotFile);
}

std::expected<WidgetPress, FileError> WidgetStore::readPress() const {
    return readRecord<WidgetPress>(directory, pressFile);
}

// Folds a failed read into the empty record, so the result must not be the basis of a write;
// `readSnapshot` keeps the two apart.
WidgetSnapshot WidgetStore::snapshot() const { return readSnapshot().value_or(WidgetSnapshot::empty); }

WidgetPress WidgetStore::press() const { return readPress().value_or(WidgetPress::empty); }

std::expected<void, WidgetStoreError> WidgetStore::write(const WidgetSnapshot& snapshot) const {
    return writeRecord(directory, snapshotFile, snapshot);
}

std::expected<void, WidgetStoreError> WidgetStore::write(const WidgetPress& press) const {
    return writeRecord(directory, pressFile, press);
}

} // namespace mirelund
