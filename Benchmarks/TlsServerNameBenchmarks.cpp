// The live filter reads the server name of every new TLS flow before deciding it; these measure that read per
// ClientHello: one as a TLS library sends it, and a 16 KiB one split over eight records with the name last.

#include "Platform/NetFilter/TlsServerName.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

// Reads the whole corpus file in binary mode, so no byte is translated on the way. A file that
// cannot be opened gives an empty vector, with no error raised here.
std::vector<std::byte> libraryHello() {
    std::ifstream file(MIRELUND_FUZZ_CORPUS "/TlsServerNameFuzzer/client-hello", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::byte> bytes;
    for (const char c : text) bytes.push_back(std::byte(static_cast<unsigned char>(c)));
    return bytes;
}

// Writes the low `width` bytes of the value, highest first, the byte order TLS uses. 16000 is
// 0x3E80, so width 2 shifts by 8 and then 0 and appends 3E 80.
void append(std::vector<std::byte>& bytes, std::uint32_t value, int width) {
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8) bytes.push_back(std::byte(value >> shift & 0xff));
}

// Built from the inside out, since each enclosing length can be written only once its content's
// size is known.
std::vector<std::byte> paddedHelloInEightRecords() {
    const std::string name = "www.example.org";
    std::vector<std::byte> extensions;
    append(extensions, 21, 2);
    append(extensions, 16000, 2);
    extensions.resize(extensions.size() + 16000);
    // The lengths nest: a 15-byte name makes an 18-byte entry with its type and length, and a
    // 20-byte extension once the list length is added.
    append(extensions, 0, 2);
    append(extensions, static_cast<std::uint32_t>(name.size() + 5), 2);
    append(extensions, static_cast<std::uint32_t>(name.size() + 3), 2);
    append(extensions, 0, 1);
    append(extensions, static_cast<std::uint32_t>(name.size()), 2);
    for (const char c : name) extensions.push_back(std::byte(c));

    std::vector<std::byte> body;
    append(body, 0x0303, 2);
    body.resize(body.size() + 32);
    append(body, 0, 1);
    append(body, 2, 2);
    append(body, 0x1301, 2);
    append(body, 1, 1);
    append(body, 0, 1);
    append(body, static_cast<std::uint32_t>(extensions.size()), 2);
    body.insert(body.end(), extensions.begin(), extensions.end());
    std::vector<std::byte> handshake{std::byte{1}};
    append(handshake, static_cast<std::uint32_t>(body.size()), 3);
    handshake.insert(handshake.end(), body.begin(), body.end());

    std::vector<std::byte> records;
    // Adding one keeps the division's remainder out of a ninth record. The handshake has 16075
    // bytes, so this is 2010: seven full records and a last one of 2005, which holds the name.
    const std::size_t recordSize = handshake.size() / 8 + 1;
    for (std::size_t offset = 0; offset < handshake.size(); offset += recordSize) {
        const auto length = std::min(recordSize, handshake.size() - offset);
        append(records, 0x160301, 3);
        append(records, static_cast<std::uint32_t>(length), 2);
        records.insert(records.end(), handshake.begin() + static_cast<long>(offset),
                       handshake.begin() + static_cast<long>(offset + length));
    }
    return records;
}

void readHello(benchmark::State& state, const std::vector<std::byte>& hello) {
    // Checked once, outside the timing. After an error is set the loop below runs no iterations,
    // so a failed read reports no time.
    if (!serverNameOfClientHello(hello)) state.SkipWithError("the ClientHello names no server");
    for (auto _ : state) {
        auto name = serverNameOfClientHello(hello);
        benchmark::DoNotOptimize(name);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * hello.size()));
}

void serverNameOfLibraryHello(benchmark::State& state) { readHello(state, libraryHello()); }
BENCHMARK(serverNameOfLibraryHello);

void serverNameOfPaddedHelloInEightRecords(benchmark::State& state) { readHello(state, paddedHelloInEightRecords()); }
BENCHMARK(serverNameOfPaddedHelloInEightRecords);

} // namespace
} // namespace mirelund::platform
