#pragma once

// What may be said on the application's control socket, one line each way. A request is one of five words,
// the link's or the intent's after a space; an answer is "ok" and the answering process's identifier, except
// for an intent, which is answered as a conversation (ControlConversation.h). Decoding trusts nothing:
// a line that is not exactly one of these forms is refused with the reason, for the log.

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace mirelund::platform {

struct ControlRequest {
    enum class Kind {
        // A second launch with nothing to open: the running instance shows itself as a reopen would.
        open,
        // A second launch given a "mirelund:" link.
        openLink,
        // Whether the application runs; the answer's process identifier says which process it is.
        isRunning,
        // Bring the running instance to the front.
        comeForward,
        // Run an intent (`mirelund start`, `mirelund time-left`): the words that say which, in `intent`.
        intent,
    };

    Kind kind = Kind::isRunning;
    // Only for openLink: printable ASCII, of the "mirelund" scheme, at most `kMaxLinkBytes`. The channel checks
    // only that much; the application reads the link strictly itself.
    std::string link;

    static constexpr std::size_t kMaxLinkBytes = 2048;
    // Only for intent: printable ASCII and spaces, at most `kMaxIntentBytes`; read strictly by the application.
    std::string intent;
    static constexpr std::size_t kMaxIntentBytes = 3072;

    bool operator==(const ControlRequest&) const = default;
};

struct ControlCodingError {
    std::string reason;

    bool operator==(const ControlCodingError&) const = default;
};

// The request's line, with its newline.
[[nodiscard]] std::string encodeControlRequest(const ControlRequest& request);
// `line` without its newline.
[[nodiscard]] std::expected<ControlRequest, ControlCodingError> decodeControlRequest(std::string_view line);

// The answer's line, with its newline, and back; `line` without its newline.
[[nodiscard]] std::string encodeControlAnswer(pid_t answering);
[[nodiscard]] std::expected<pid_t, ControlCodingError> decodeControlAnswer(std::string_view line);

} // namespace mirelund::platform
