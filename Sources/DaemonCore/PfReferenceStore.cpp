/*
 * Keeps the enable reference as one JSON object in a file handled by RootOwnedFile. Saving encodes
 * and writes, loading reads and decodes, and the codec at the end sets the keys for both
 * directions. Whether a loaded reference belongs to the current boot is left to the caller.
 */
#include "DaemonCore/PfReferenceStore.h"

#include "MirelundCore/Files/FileSystem.h"
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/Identities.h"

namespace mirelund::daemon {

// file_ is built from directory_, so directory_ must stay declared before it: members are
// initialised in declaration order.
PfReferenceStore::PfReferenceStore(std::filesystem::path directory, std::shared_ptr<platform::LogSink> logSink,
                                   RootOwnedFile::Syscalls syscalls)
    : directory_(std::move(directory)), file_{directory_ / fileName, std::move(syscalls),
                                              platform::Logger(std::move(logSink), LogSubsystem::daemon(), "cut")} {}

std::optional<PfReference> PfReferenceStore::load() const {
    const auto bytes = file_.read(maxFileSize);
    if (!bytes) return std::nullopt;
    auto reference = decodeJsonText<PfReference>(*bytes);
    if (!reference) return std::nullopt;
    return std::move(*reference);
}

std::expected<void, RootFileError> PfReferenceStore::save(const PfReference& reference) const {
    return file_.write(encodeJsonText(reference));
}

void PfReferenceStore::remove() const { (void)file_.remove(); }

} // namespace mirelund::daemon

namespace mirelund {

// The keys must match those in decode, or a saved reference would load as none.
Json JsonCodec<daemon::PfReference>::encode(const daemon::PfReference& reference) {
    return ObjectWriter().field("token", reference.token).field("bootID", reference.bootID).done();
}

Decoded<daemon::PfReference> JsonCodec<daemon::PfReference>::decode(const Json& json) {
    ObjectReader reader(json);
    daemon::PfReference reference{
        .token = reader.required<std::string>("token"),
        .bootID = reader.required<std::string>("bootID"),
    };
    return reader.finish(std::move(reference));
}

} // namespace mirelund
