/*
 * Checks that encodeFrame and FrameReader agree on the bytes of a frame, and that the reader
 * bounds both what it accepts and what memory it keeps. Frames go through wireOf to become bytes,
 * and the bytes go back through append and next, often in pieces that ignore frame borders. After
 * each append, next is called until it gives an empty optional, which means more bytes are needed;
 * an error is a separate outcome and lasts. The memory tests measure the process itself, one of
 * them in a forked child.
 */
#include "Platform/Ipc/Frame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mirelund::platform {
namespace {

using namespace std::string_literals;

// A refused frame is recorded as a failure but does not end the test, since an ASSERT cannot
// return from a function with a value; the caller goes on with an empty string.
[[nodiscard]] std::string wireOf(const Frame& frame) {
    auto wire = encodeFrame(frame);
    EXPECT_TRUE(wire) << wire.error().problem;
    return wire.value_or("");
}

// Every frame the reader yields from `bytes` fed in pieces of `piece` bytes, up to the first error.
[[nodiscard]] std::expected<std::vector<Frame>, FrameError> readAll(std::string_view bytes, std::size_t piece) {
    FrameReader reader;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        reader.append(bytes.substr(at, piece));
        // One piece can complete several frames, so the reader is drained before more is fed.
        for (;;) {
            auto next = reader.next();
            if (!next) return std::unexpected(next.error());
            if (!*next) break;
            frames.push_back(std::move(**next));
        }
    }
    return frames;
}

TEST(IpcFrame, FramesRoundTripHoweverTheBytesArrive) {
    // The frames cover what an encoding easily loses: a NUL and a non-text byte in data, absent
    // data against present but empty data, the highest serial, and a negative error code.
    const std::vector<Frame> frames = {
        {FrameKind::request, 1, "startSessionWithRequest:reply:", R"({"duration":60})", std::nullopt},
        {FrameKind::request, 2, "currentSessionWithReply:", std::nullopt, std::nullopt},
        {FrameKind::message, 0, "report:", "\0\xff binary\n"s, std::nullopt},
        {FrameKind::reply, 1, "", std::nullopt, IpcError{"com.example.mirelund.daemon.error", 1, "Already on."}},
        {FrameKind::reply, 2, "", ""s, std::nullopt},
        {FrameKind::reply, ~std::uint64_t{0}, "", std::nullopt, IpcError{"d", -5, ""}},
    };
    std::string stream;
    for (const auto& frame : frames) stream += wireOf(frame);
    // Pieces of one byte split every header and field, seven cuts at shifting places, and the
    // whole stream at once puts six frames into one append.
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE(piece);
        auto read = readAll(stream, piece);
        ASSERT_TRUE(read) << read.error().problem;
        EXPECT_EQ(*read, frames);
    }
}

TEST(IpcFrame, BodiesUpToTheLimitPassAndLargerOnesAreRefusedByBothSides) {
    // A reply's body is 18 bytes of fields besides its data.
    Frame largest{FrameKind::reply, 9, "", std::string(kMaxFrameBytes - 18, 'x'), std::nullopt};
    auto read = readAll(wireOf(largest), 64 * 1024);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().data->size(), kMaxFrameBytes - 18);

    // One more byte makes the body 8388590 + 1 + 18 = 8388609.
    largest.data->push_back('x');
    auto refused = encodeFrame(largest);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().problem, "a frame of 8388609 bytes is over the limit of 8388608");

    // The reader refuses the header alone, before any of the body it announces.
    FrameReader reader;
    // The length is four bytes, highest first: 0x00800001 is 8388609, one over the limit.
    reader.append("\x00\x80\x00\x01"s);
    auto next = reader.next();
    ASSERT_FALSE(next);
    EXPECT_EQ(next.error().problem, "a frame of 8388609 bytes is over the limit of 8388608");
}

TEST(IpcFrame, MalformedBodiesBreakTheStreamForGood) {
    struct Case {
        const char* name;
        std::string body;
        const char* problem;
    };
    const std::string header = "\x01"s + std::string(8, '\0'); // a request, serial 0
    // Past the nine header bytes come a four-byte selector length and a flags byte. The selector
    // case claims 9 bytes and has 3; its literal is split because "\x09abc" would read as one hex
    // escape.
    const Case cases[] = {
        {"unknown kind", "\x04"s + std::string(8, '\0') + std::string(4, '\0') + "\0"s, "unknown frame kind 4"},
        {"unknown flag", header + std::string(4, '\0') + "\x04"s, "unknown frame flags 4"},
        {"selector longer than the body",
         header + "\x00\x00\x00\x09"
                  "abc"s,
         "the frame ends inside a field"},
        {"data announced but missing", header + std::string(4, '\0') + "\x01"s, "the frame ends inside a field"},
        {"bytes after the last field", header + std::string(4, '\0') + "\0"s + "!",
         "the frame has bytes after its last field"},
        {"empty body", "", "the frame ends inside a field"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the lowest length byte is filled, so a case's body must stay under 256 bytes.
        std::string wire = {0, 0, 0, static_cast<char>(c.body.size())};
        FrameReader reader;
        reader.append(wire + c.body);
        auto next = reader.next();
        ASSERT_FALSE(next);
        EXPECT_EQ(next.error().problem, c.problem);
        // Good bytes after a broken frame do not mend the stream.
        reader.append(wireOf({FrameKind::reply, 1, "", std::nullopt, std::nullopt}));
        // An empty optional would convert to true here, so this demands a repeated error and not
        // merely the lack of a frame.
        EXPECT_FALSE(reader.next());
    }
}

// A reader that reserved what a header claims would fail here: the child may not grow by a gigabyte.
TEST(IpcFrame, AHugeClaimIsRefusedWithoutReservingIt) {
    // The address space limit is set in a child so that the test program keeps its own. Exit
    // status 0 means refused, 1 accepted, 2 no limit set, and 3 an exception such as a failed
    // allocation.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::size_t size = 0;
        // The first number in statm is the address space in pages. The limit leaves 256 MiB above
        // it, far less than the 4294967295 bytes claimed.
        std::ifstream status("/proc/self/statm");
        status >> size;
        const rlim_t limit = size * ::sysconf(_SC_PAGESIZE) + 256 * 1024 * 1024;
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_AS, &bound) != 0) ::_exit(2);
        try {
            FrameReader reader;
            reader.append("\xff\xff\xff\xff"s + std::string(1024, 'x'));
            ::_exit(reader.next() ? 1 : 0);
        } catch (...) { ::_exit(3); }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A connection that once sent a large record must not keep that much memory for the small ones that follow.
TEST(IpcFrame, TheMemoryOfALargeFrameIsGivenBackOnceItIsWhole) {
    // Large blocks that malloc maps on their own are counted in hblkhd, not uordblks, so both are
    // needed to see a buffer of megabytes.
    const auto inUse = [] {
        const auto info = ::mallinfo2();
        return static_cast<long long>(info.uordblks + info.hblkhd);
    };
    const auto wire = wireOf({FrameKind::request, 1, "saveSchedules:reply:", std::string(4 << 20, 's'), std::nullopt});
    FrameReader reader;
    const auto before = inUse();
    for (std::size_t at = 0; at < wire.size(); at += 64 * 1024) {
        reader.append(std::string_view(wire).substr(at, 64 * 1024));
        // The last piece is shorter than 64 KiB, so the count is compared only while the frame is
        // still incomplete.
        if (at + 64 * 1024 < wire.size()) { EXPECT_EQ(reader.held(), at + 64 * 1024); }
    }
    {
        // The frame owns its 4 MiB of data, so it must go out of scope before memory is measured;
        // the reader lives on and its buffer still counts.
        auto frame = reader.next();
        ASSERT_TRUE(frame && *frame);
    }
    EXPECT_EQ(reader.held(), 0u);
    EXPECT_LT(inUse() - before, 64 * 1024);
}

} // namespace
} // namespace mirelund::platform
