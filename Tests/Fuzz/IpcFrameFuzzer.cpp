// A byte stream cut into frames, arriving in pieces as a peer may send it. Every frame the reader returns must
// be exactly the bytes it came from, written again.

#include "Platform/Ipc/Frame.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund::platform;
    if (size == 0) return 0;
    // The first byte picks how the rest arrives: in pieces of 1 to 256 bytes.
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    FrameReader reader;
    std::size_t framed = 0;
    for (std::size_t offset = 0; offset < stream.size(); offset += piece) {
        reader.append(stream.substr(offset, piece));
        while (true) {
            const auto next = reader.next();
            if (!next) {
                if (reader.next() != next) std::abort(); // a broken stream stays broken with the same error
                return 0;
            }
            if (!*next) break;
            const auto wire = encodeFrame(**next);
            if (!wire || stream.substr(framed, wire->size()) != *wire) std::abort();
            framed += wire->size();
        }
    }
    return 0;
}
