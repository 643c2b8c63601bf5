#include "Platform/NetFilter/QueueNetFilter.h"

#include "Platform/NetFilter/FilterTableLive.h"
#include "Platform/NetFilter/HostnameSyntax.h"
#include "Platform/NetFilter/SharedSocketProvider.h"
#include "Platform/NetFilter/SourceLanes.h"

#include <netinet/in.h>

#include <arpa/inet.h>
#include <libmnl/libmnl.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

namespace mirelund::platform {
namespace {

// Room for the kernel's answers to configuration.
constexpr std::size_t kReadBuffer = 8192;
// Room for one whole segmentation-offloaded packet (copied up to 64 KiB) and its attributes.
constexpr std::size_t kPacketBuffer = 68 * 1024;
constexpr std::size_t kPacketsPerRead = 16;
constexpr std::size_t kMessageBuffer = 8192;
// Verdicts go back to the kernel many to a send; one verdict with its replacement packet takes far less.
constexpr std::size_t kVerdictBatch = 64 * 1024;
constexpr std::size_t kLongestVerdict = 512;
// Reads taken one after another before the verdicts go out and the clock is looked at again.
constexpr int kReadsPerRound = 4;
constexpr std::uint32_t kQueueLength = 4096;
constexpr int kSocketBuffer = 8 * 1024 * 1024;

std::string failedStep(const char* step) { return std::string(step) + ": " + std::strerror(errno); }

std::optional<std::string> refusal(const FilterSettings& settings) {
    for (const auto& rule : settings.rules) {
        if (const auto* host = std::get_if<HostEndpoint>(&rule.destination)) {
            if (!isHostname(host->hostname)) return "not a host name: " + host->hostname;
            continue;
        }
        const auto& network = std::get<NetworkEndpoint>(rule.destination);
        unsigned char raw[16];
        const bool v4 = ::inet_pton(AF_INET, network.address.c_str(), raw) == 1;
        const bool v6 = !v4 && ::inet_pton(AF_INET6, network.address.c_str(), raw) == 1;
        if (!v4 && !v6) return "not an address: " + network.address;
        if (network.prefixLength < 0 || network.prefixLength > (v4 ? 32 : 128))
            return "prefix length out of range: " + std::to_string(network.prefixLength);
    }
    return std::nullopt;
}

Duration monotonicNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

} // namespace

struct QueueNetFilter::Reader {
    Reader(QueueNetFilter& filter, FilterProvider& provider)
        : owner(filter), sharing(provider),
          flows(
              sharing, [this](const FlowEndpoints& flow, std::uint64_t ticket) { return lookUp(flow, ticket); },
              [this] { return identifier(); }, filter.options_.limits),
          buffer(kReadBuffer), packets(kPacketBuffer * kPacketsPerRead), batch(kVerdictBatch) {}

    ~Reader() {
        stopSources();
        if (socket) mnl_socket_close(socket);
        if (wake >= 0) ::close(wake);
        if (sourcedEvent >= 0) ::close(sourcedEvent);
    }

    QueuedFlows::SourceAnswer lookUp(const FlowEndpoints& flow, std::uint64_t ticket) {
        using Answer = QueuedFlows::SourceAnswer;
        const auto& options = owner.options_;
        auto known = options.knownSource ? options.knownSource(flow) : KnownSource{};
        // A flow found at once is handed over before this returns; one found later brings its sharers along.
        sharing.setSharers(known.source ? std::move(known.source->sharers) : std::vector<std::vector<std::byte>>{});
        if (known.source) return {Answer::Kind::found, std::move(known.source->token)};
        if (!options.sourceToken || sourceThreads.empty()) return {Answer::Kind::found, std::nullopt};
        {
            const std::scoped_lock lock(sourceMutex);
            if (!requests.push(known.user, {flow, ticket, monotonicNow()})) return {Answer::Kind::busy, std::nullopt};
        }
        sourceWanted.notify_one();
        return {Answer::Kind::started, std::nullopt};
    }

    void startSources() {
        for (std::size_t index = 0; index < owner.options_.sourceThreads; ++index)
            sourceThreads.emplace_back([this] { serveSources(); });
    }

    void serveSources() {
        for (;;) {
            SourceLanes::Request request;
            {
                std::unique_lock lock(sourceMutex);
                sourceWanted.wait(lock, [this] { return stoppingSources || !requests.empty(); });
                if (stoppingSources) return;
                request = *requests.pop();
            }
            // Its flow has gone on without it: the work would be for nothing.
            if (monotonicNow() - request.queued > owner.options_.limits.sourceTime) continue;
            auto source = owner.options_.sourceToken(request.flow);
            {
                const std::scoped_lock lock(sourceMutex);
                results.push_back({request.flow, request.ticket, std::move(source)});
            }
            const std::uint64_t one = 1;
            (void)!::write(sourcedEvent, &one, sizeof(one));
        }
    }

    void stopSources() {
        {
            const std::scoped_lock lock(sourceMutex);
            stoppingSources = true;
        }
        sourceWanted.notify_all();
        sourceThreads.clear(); // joins them
    }

    void takeSources() {
        std::uint64_t count = 0;
        (void)!::read(sourcedEvent, &count, sizeof(count));
        std::vector<SourceResult> found;
        {
            const std::scoped_lock lock(sourceMutex);
            found.swap(results);
        }
        for (auto& result : found) {
            if (result.source.undetermined) {
                sendVerdicts(flows.unsourced(result.flow, result.ticket, monotonicNow()));
                continue;
            }
            sharing.setSharers(std::move(result.source.sharers));
            sendVerdicts(flows.sourced(result.flow, result.ticket, std::move(result.source.token), monotonicNow()));
            sharing.setSharers({});
        }
    }

    std::array<unsigned char, 16> identifier() {
        std::array<unsigned char, 16> bytes{};
        for (std::size_t index = 0; index < bytes.size(); index += 8) {
            const auto value = random();
            std::memcpy(bytes.data() + index, &value, 8);
        }
        // A version-4 UUID, so that the provider's records read it as one.
        bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
        bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
        return bytes;
    }

    std::optional<std::string> open() {
        wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) return failedStep("eventfd");
        sourcedEvent = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (sourcedEvent < 0) return failedStep("eventfd");
        socket = mnl_socket_open2(NETLINK_NETFILTER, SOCK_CLOEXEC);
        if (!socket) return failedStep("netlink socket");
        if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) return failedStep("netlink bind");
        port = mnl_socket_get_portid(socket);
        const int fd = mnl_socket_get_fd(socket);
        int one = 1;
        ::setsockopt(fd, SOL_NETLINK, NETLINK_NO_ENOBUFS, &one, sizeof(one));
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kSocketBuffer, sizeof(kSocketBuffer)) < 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kSocketBuffer, sizeof(kSocketBuffer));

        std::vector<char> message(kMessageBuffer);
        auto* header = nfq_nlmsg_put(message.data(), NFQNL_MSG_CONFIG, owner.options_.queue);
        nfq_nlmsg_cfg_put_cmd(header, AF_UNSPEC, NFQNL_CFG_CMD_BIND);
        if (auto error = send(header, "queue bind")) return error;

        header = nfq_nlmsg_put(message.data(), NFQNL_MSG_CONFIG, owner.options_.queue);
        nfq_nlmsg_cfg_put_params(header, NFQNL_COPY_PACKET, 0xffff);
        nfq_nlmsg_cfg_put_qmaxlen(header, kQueueLength);
        // GSO: large packets arrive whole, not cut up for us. The queue does not fail open: a flood must not
        // open a way around the filter.
        const std::uint32_t flags = htonl(NFQA_CFG_F_GSO);
        mnl_attr_put_u32(header, NFQA_CFG_FLAGS, flags);
        mnl_attr_put_u32(header, NFQA_CFG_MASK, flags);
        return send(header, "queue parameters");
    }

    // Sends one configuration message and waits for its acknowledgement.
    std::optional<std::string> send(nlmsghdr* header, const char* step) {
        header->nlmsg_flags |= NLM_F_ACK;
        header->nlmsg_seq = ++sequence;
        if (mnl_socket_sendto(socket, header, header->nlmsg_len) < 0) return failedStep(step);
        // The kernel acknowledges within the call; the bound only guards against one that never does.
        pollfd ready{mnl_socket_get_fd(socket), POLLIN, 0};
        if (::poll(&ready, 1, 2000) <= 0) return std::string(step) + ": no acknowledgement";
        const auto length = mnl_socket_recvfrom(socket, buffer.data(), buffer.size());
        if (length < 0) return failedStep(step);
        if (mnl_cb_run(buffer.data(), static_cast<std::size_t>(length), sequence, port, nullptr, nullptr) < 0)
            return failedStep(step);
        return std::nullopt;
    }

    void run() {
        const int fd = mnl_socket_get_fd(socket);
        for (;;) {
            const auto next = flows.nextExpiry();
            int timeout = -1;
            if (next) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - monotonicNow()).count();
                timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
            }
            pollfd ready[3] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}, {sourcedEvent, POLLIN, 0}};
            if (::poll(ready, 3, timeout) < 0 && errno != EINTR) {
                log(failedStep("poll"));
                return;
            }
            if (ready[1].revents != 0) {
                // Packets still held would be dropped with the queue: decide them as their time would have.
                // A flow whose name wait ends may then wait for its source: each wait is ended in turn.
                while (const auto due = flows.nextExpiry()) sendVerdicts(flows.expire(*due));
                flush();
                return;
            }
            refreshSettings();
            if (ready[2].revents != 0) takeSources();
            if (ready[0].revents != 0) readPackets();
            sendVerdicts(flows.expire(monotonicNow()));
            flush();
        }
    }

    void refreshSettings() {
        const auto version = owner.settingsVersion_.load();
        if (version == settingsSeen) return;
        std::shared_ptr<const FilterSettings> settings;
        {
            const std::scoped_lock lock(owner.mutex_);
            settings = owner.settings_;
        }
        settingsSeen = version;
        if (!settings) return;
        flows.setSettings(*settings);
        refusesUnread = settings->defaultAction == FilterAction::filterData;
    }

    // Each packet comes as a datagram of its own: many are taken in one call, as many as are waiting.
    void readPackets() {
        const int fd = mnl_socket_get_fd(socket);
        for (int round = 0; round < kReadsPerRound; ++round) {
            for (std::size_t index = 0; index < kPacketsPerRead; ++index) {
                pieces[index] = {packets.data() + index * kPacketBuffer, kPacketBuffer};
                messages[index] = {};
                messages[index].msg_hdr.msg_iov = &pieces[index];
                messages[index].msg_hdr.msg_iovlen = 1;
            }
            const int count = ::recvmmsg(fd, messages.data(), kPacketsPerRead, MSG_DONTWAIT, nullptr);
            if (count < 0) {
                if (errno != EAGAIN && errno != EINTR && errno != ENOBUFS) log(failedStep("queue read"));
                return;
            }
            for (int index = 0; index < count; ++index) {
                // Walked here rather than by mnl_cb_run, which stops at the first error message (a verdict the
                // kernel refused) and would leave the packets after it unjudged.
                auto remaining = static_cast<int>(messages[index].msg_len);
                for (auto* header = static_cast<const nlmsghdr*>(pieces[index].iov_base);
                     mnl_nlmsg_ok(header, remaining); header = mnl_nlmsg_next(header, &remaining)) {
                    if (header->nlmsg_type == ((NFNL_SUBSYS_QUEUE << 8) | NFQNL_MSG_PACKET)) onMessage(header, this);
                }
            }
            if (static_cast<std::size_t>(count) < kPacketsPerRead) return;
        }
    }

    static int onMessage(const nlmsghdr* header, void* context) {
        auto& reader = *static_cast<Reader*>(context);
        nlattr* attributes[NFQA_MAX + 1] = {};
        if (nfq_nlmsg_parse(header, attributes) < 0 || !attributes[NFQA_PACKET_HDR]) return MNL_CB_OK;
        const auto* packetHeader =
            static_cast<const nfqnl_msg_packet_hdr*>(mnl_attr_get_payload(attributes[NFQA_PACKET_HDR]));
        const auto id = ntohl(packetHeader->packet_id);
        const std::uint32_t mark = attributes[NFQA_MARK] ? ntohl(mnl_attr_get_u32(attributes[NFQA_MARK])) : 0;
        std::span<const std::byte> bytes;
        if (attributes[NFQA_PAYLOAD]) {
            bytes = {static_cast<const std::byte*>(mnl_attr_get_payload(attributes[NFQA_PAYLOAD])),
                     mnl_attr_get_payload_len(attributes[NFQA_PAYLOAD])};
        }
        const bool outbound = packetHeader->hook == NF_INET_LOCAL_OUT;
        const auto packet = QueuedPacket::parse(bytes, outbound);
        if (!packet) {
            reader.verdict(id, mark,
                           reader.refusesUnread ? PacketVerdict::Kind::dropFlow : PacketVerdict::Kind::allowFlow);
            return MNL_CB_OK;
        }
        const auto verdicts = reader.flows.packet(id, *packet, monotonicNow());
        const bool held =
            std::none_of(verdicts.begin(), verdicts.end(), [id](const auto& v) { return v.packet == id; });
        // Only a packet held back needs its mark remembered; one judged now has it at hand.
        if (held) reader.marks[id] = {mark, packet->flow};
        // A TCP flow cut on data coming in: the app waiting for that data gets a reset in its place.
        const bool cutsIn = !outbound && packet->flow.protocol == FlowEndpoints::Protocol::tcp && !packet->reset;
        const auto cut = std::find(verdicts.begin(), verdicts.end(), PacketVerdict{id, PacketVerdict::Kind::dropFlow});
        for (const auto& verdict : verdicts) {
            if (verdict.packet != id) {
                reader.sendVerdict(verdict);
            } else if (cutsIn && cut != verdicts.end()) {
                reader.verdict(id, mark, PacketVerdict::Kind::dropFlow, &packet->flow,
                               QueuedPacket::resetInPlaceOf(bytes));
            } else {
                reader.verdict(id, mark, verdict.kind, &packet->flow);
            }
        }
        return MNL_CB_OK;
    }

    void sendVerdicts(const std::vector<PacketVerdict>& verdicts) {
        for (const auto& verdict : verdicts) sendVerdict(verdict);
    }

    // A verdict for a packet held back earlier, with the mark it came with.
    void sendVerdict(const PacketVerdict& verdict) {
        const auto found = marks.find(verdict.packet);
        if (found == marks.end()) {
            this->verdict(verdict.packet, 0, verdict.kind);
            return;
        }
        const auto [mark, flow] = found->second;
        marks.erase(found);
        this->verdict(verdict.packet, mark, verdict.kind, &flow);
    }

    void flush() {
        if (batched == 0) return;
        if (mnl_socket_sendto(socket, batch.data(), batched) < 0) log(failedStep("verdict"));
        batched = 0;
    }

    // No kind: let the packet go as it is. Otherwise the packet goes round the chain again carrying the bits
    // that the table copies into the flow's mark.
    void verdict(std::uint32_t id, std::uint32_t mark, std::optional<PacketVerdict::Kind> kind,
                 const FlowEndpoints* flow = nullptr,
                 const std::optional<std::vector<std::byte>>& replacement = std::nullopt) {
        if (batched + kLongestVerdict > batch.size()) flush();
        auto* header = nfq_nlmsg_put(batch.data() + batched, NFQNL_MSG_VERDICT, owner.options_.queue);
        if (!kind) {
            nfq_nlmsg_verdict_put(header, static_cast<int>(id), NF_ACCEPT);
        } else {
            // A flow that waits for its name or source, or whose provider watches only what goes out, is spared
            // the round trip of each packet coming in.
            std::uint32_t bits =
                flow && !flows.watchesInbound(*flow) ? FilterTable::outboundMark : FilterTable::inspectMark;
            if (*kind == PacketVerdict::Kind::allowFlow) bits = FilterTable::allowMark;
            if (*kind == PacketVerdict::Kind::dropFlow) bits = FilterTable::dropMark;
            nfq_nlmsg_verdict_put(header, static_cast<int>(id), NF_REPEAT);
            nfq_nlmsg_verdict_put_mark(header, (mark & ~FilterTable::markMask) | bits);
            if (replacement)
                nfq_nlmsg_verdict_put_pkt(header, replacement->data(), static_cast<std::uint32_t>(replacement->size()));
        }
        batched += header->nlmsg_len;
    }

    void log(const std::string& line) const {
        if (owner.options_.log) owner.options_.log(line);
    }

    QueueNetFilter& owner;
    SharedSocketProvider sharing;
    QueuedFlows flows;
    // While the settings hand flows to the provider, which judges their apps.
    bool refusesUnread = false;
    std::vector<char> buffer;
    std::vector<char> packets;
    std::array<iovec, kPacketsPerRead> pieces{};
    std::array<mmsghdr, kPacketsPerRead> messages{};
    // Verdicts not yet sent, `batched` bytes of them.
    std::vector<char> batch;
    std::size_t batched = 0;
    // The mark and flow of each packet held back.
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, FlowEndpoints>> marks;
    mnl_socket* socket = nullptr;
    unsigned int port = 0;
    std::uint32_t sequence = 0;
    int wake = -1;
    std::uint64_t settingsSeen = ~std::uint64_t{0};
    std::mt19937_64 random{std::random_device{}()};

    struct SourceResult {
        FlowEndpoints flow;
        std::uint64_t ticket = 0;
        Source source;
    };
    std::mutex sourceMutex;
    std::condition_variable sourceWanted;
    SourceLanes requests{owner.options_.pendingSources, owner.options_.pendingSourcesPerUser};
    std::vector<SourceResult> results;
    bool stoppingSources = false;
    // Rung by a source thread when it has put a result in.
    int sourcedEvent = -1;
    // Declared after what they use, so that they are joined before it goes.
    std::vector<std::jthread> sourceThreads;
    std::jthread thread;
};

QueueNetFilter::QueueNetFilter(Options options) : options_(std::move(options)) {}

QueueNetFilter::~QueueNetFilter() { end(); }

void QueueNetFilter::apply(FilterSettings settings, FilterCompletion completion) {
    if (auto refused = refusal(settings)) {
        completion(FilterError{*refused});
        return;
    }
    auto inForce = std::make_shared<const FilterSettings>(std::move(settings));
    {
        const std::scoped_lock lock(mutex_);
        settings_ = inForce;
    }
    if (options_.onApplied) options_.onApplied(*inForce);
    // The reader looks for new settings before it judges the packets of each read.
    ++settingsVersion_;
    completion(std::nullopt);
}

std::optional<FilterError> QueueNetFilter::begin(FilterProvider& provider) {
    if (reader_) return std::nullopt;
    auto reader = std::make_unique<Reader>(*this, provider);
    if (auto error = reader->open()) return FilterError{*error};
    if (auto installed = FilterTableLive::install(options_.queue); !installed) return FilterError{installed.error()};
    reader->refreshSettings();
    reader->startSources();
    reader_ = std::move(reader);
    reader_->thread = std::jthread([reader = reader_.get()] { reader->run(); });
    return std::nullopt;
}

void QueueNetFilter::end() {
    if (!reader_) return;
    if (auto removed = FilterTableLive::remove(); !removed && options_.log) options_.log(removed.error());
    const std::uint64_t stop = 1;
    (void)!::write(reader_->wake, &stop, sizeof(stop));
    reader_->thread.join();
    reader_.reset();
}

} // namespace mirelund::platform
