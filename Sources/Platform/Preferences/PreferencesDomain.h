#pragma once

// A preferences domain: named keys, each holding one JSON value, kept for a program between runs.
//
//     FilePreferencesDomain app(file, lockFile, watchQueue, logSink);   // or InMemoryPreferencesDomain
//     app.setValue("showsCountdownInMenuBar", Json(true));
//     auto shown = app.value("showsCountdownInMenuBar");               // Json(true): a Boolean, never 1
//
// - Values keep their JSON type: a Boolean is not a number, an integer not a real with a fraction. Readers
//   decide what a value of the wrong type means (a shared value reads its default).
// - `value` and `setValue` may be called from any thread. A write is seen by this domain's readers as soon as
//   `setValue` returns.
// - Listeners hear changes that did not come through this object's own `setValue`: writes of another
//   process, or of another domain object on the same file. They are called with the changed keys, one call at
//   a time, never under a lock of the domain, so they may read the domain again. A listener that outlives its
//   handle is not called again once the handle is cancelled on the listener's thread.

#include "MirelundCore/Coding/JsonCodec.h"
#include "MirelundCore/Files/FileSystem.h"
#include "Platform/Runtime/Cancellable.h"

#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

class PreferencesDomain {
public:
    using Listener = std::function<void(const std::vector<std::string>& changedKeys)>;

    virtual ~PreferencesDomain() = default;

    // The value under `key`; nothing while the key holds nothing.
    [[nodiscard]] virtual std::optional<Json> value(std::string_view key) const = 0;
    // Stores `value` under `key`, or removes the key for nothing. On failure the domain is unchanged and the
    // error names the failed step.
    [[nodiscard]] virtual std::expected<void, FileError> setValue(std::string_view key, std::optional<Json> value) = 0;
    [[nodiscard]] virtual Cancellable subscribe(Listener listener) = 0;
};

} // namespace mirelund::platform
