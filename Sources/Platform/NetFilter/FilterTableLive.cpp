/*
 * Translates the rules of FilterTable::rules() into libnftnl objects and sends table, chains and
 * rules to the kernel as one nfnetlink batch. install and remove both fill a Transaction and end
 * with its commit, which sends the buffer and counts the acknowledgements; install may do so
 * twice, the second time with the other queue form. A kernel rule here is a list of small
 * expressions run in order: a matcher loads a value into register 1, may mask it there, and
 * compares it, so its later steps rely on what the earlier ones left in that register.
 */
#include "Platform/NetFilter/FilterTableLive.h"

#include "Platform/NetFilter/FilterTable.h"

#include <netinet/in.h>

#include <libmnl/libmnl.h>
#include <libnftnl/chain.h>
#include <libnftnl/common.h>
#include <libnftnl/expr.h>
#include <libnftnl/rule.h>
#include <libnftnl/table.h>
#include <linux/netfilter.h>
#include <linux/netfilter/nf_conntrack_common.h>
#include <linux/netfilter/nf_tables.h>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netfilter/xt_NFQUEUE.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::platform {
namespace {

// Selects the expression that ends a queue rule: nftables' own "queue", or the xtables NFQUEUE
// target wrapped in "target". The matches before it are the same in both forms.
enum class QueueForm { native, compat };

// A std::string because libnftnl takes C strings and a string_view does not promise a terminating
// null.
const std::string kTable(FilterTable::name);

// Freeing a rule also frees the expressions added to it, so one owner per rule is enough.
struct RuleFree {
    void operator()(nftnl_rule* rule) const { nftnl_rule_free(rule); }
};
using RulePtr = std::unique_ptr<nftnl_rule, RuleFree>;

// The rule owns the expression from here on; callers must not free it. Expressions run in the
// order they are added.
void addExpression(nftnl_rule* rule, nftnl_expr* expression) { nftnl_rule_add_expr(rule, expression); }

// The name picks the expression type, and with it which NFTNL_EXPR_ attributes may be set on the
// result.
nftnl_expr* expression(const char* name) { return nftnl_expr_alloc(name); }

// Loads a 32-bit mark (meta or ct) into register 1.
void loadMark(nftnl_rule* rule, bool flow) {
    auto* load = expression(flow ? "ct" : "meta");
    if (flow) {
        nftnl_expr_set_u32(load, NFTNL_EXPR_CT_KEY, NFT_CT_MARK);
        nftnl_expr_set_u32(load, NFTNL_EXPR_CT_DREG, NFT_REG_1);
    } else {
        nftnl_expr_set_u32(load, NFTNL_EXPR_META_KEY, NFT_META_MARK);
        nftnl_expr_set_u32(load, NFTNL_EXPR_META_DREG, NFT_REG_1);
    }
    addExpression(rule, load);
}

// register 1 = (register 1 & mask) ^ flip
void bitwise(nftnl_rule* rule, std::uint32_t mask, std::uint32_t flip) {
    // Mask and flip go in as host-order words, which suits marks and the conntrack state, since
    // the kernel holds those as native integers. Bytes taken from a packet are in network order
    // and get their own masking in matchReset and matchPayload.
    auto* bits = expression("bitwise");
    nftnl_expr_set_u32(bits, NFTNL_EXPR_BITWISE_SREG, NFT_REG_1);
    nftnl_expr_set_u32(bits, NFTNL_EXPR_BITWISE_DREG, NFT_REG_1);
    nftnl_expr_set_u32(bits, NFTNL_EXPR_BITWISE_LEN, sizeof(std::uint32_t));
    nftnl_expr_set(bits, NFTNL_EXPR_BITWISE_MASK, &mask, sizeof(mask));
    nftnl_expr_set(bits, NFTNL_EXPR_BITWISE_XOR, &flip, sizeof(flip));
    addExpression(rule, bits);
}

// Compares the first `length` bytes of register 1 with `data`, which must be in the byte order the
// load left there. When the comparison fails, the kernel abandons the rule for this packet, so
// nothing added after it runs.
void compare(nftnl_rule* rule, const void* data, std::uint32_t length, std::uint32_t op = NFT_CMP_EQ) {
    auto* cmp = expression("cmp");
    nftnl_expr_set_u32(cmp, NFTNL_EXPR_CMP_SREG, NFT_REG_1);
    nftnl_expr_set_u32(cmp, NFTNL_EXPR_CMP_OP, op);
    nftnl_expr_set(cmp, NFTNL_EXPR_CMP_DATA, data, length);
    addExpression(rule, cmp);
}

// Looks only at the bits under markMask, so marks that others keep in the remaining bits do not
// disturb the match: 0x20000005 & 0x70000000 gives 0x20000000, equal to inspectMark. `value` must
// lie within the mask, or the rule can never match; 0 matches a mark with none of the three bits
// set.
void matchMark(nftnl_rule* rule, bool flow, std::uint32_t value) {
    loadMark(rule, flow);
    bitwise(rule, FilterTable::markMask, 0);
    compare(rule, &value, sizeof(value));
}

// The kernel's own idea of the transport protocol is used rather than a header byte, so it holds
// for IPv4 and IPv6 alike, also behind IPv6 extension headers. It is one byte wide, hence the
// one-byte comparison.
void matchProtocol(nftnl_rule* rule, std::uint8_t protocol) {
    auto* load = expression("meta");
    nftnl_expr_set_u32(load, NFTNL_EXPR_META_KEY, NFT_META_L4PROTO);
    nftnl_expr_set_u32(load, NFTNL_EXPR_META_DREG, NFT_REG_1);
    addExpression(rule, load);
    compare(rule, &protocol, sizeof(protocol));
}

// TCP and UDP both begin with the source port, so offset 0 serves either. The port is compared as
// it travels: 53 becomes the bytes 0x00 0x35.
void matchSourcePort(nftnl_rule* rule, std::uint16_t port) {
    auto* load = expression("payload");
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_BASE, NFT_PAYLOAD_TRANSPORT_HEADER);
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_OFFSET, 0);
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_LEN, sizeof(std::uint16_t));
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_DREG, NFT_REG_1);
    addExpression(rule, load);
    const std::uint16_t wire = htons(port);
    compare(rule, &wire, sizeof(wire));
}

// Reads the flags byte of the TCP header, at offset 13, and keeps only RST. Nothing here checks
// that the packet is TCP, so the rule must also match the protocol.
void matchReset(nftnl_rule* rule, bool set) {
    auto* load = expression("payload");
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_BASE, NFT_PAYLOAD_TRANSPORT_HEADER);
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_OFFSET, 13);
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_LEN, 1);
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_DREG, NFT_REG_1);
    addExpression(rule, load);
    auto* bits = expression("bitwise");
    const std::uint8_t resetFlag = 0x04;
    const std::uint8_t zero = 0;
    nftnl_expr_set_u32(bits, NFTNL_EXPR_BITWISE_SREG, NFT_REG_1);
    nftnl_expr_set_u32(bits, NFTNL_EXPR_BITWISE_DREG, NFT_REG_1);
    nftnl_expr_set_u32(bits, NFTNL_EXPR_BITWISE_LEN, 1);
    nftnl_expr_set(bits, NFTNL_EXPR_BITWISE_MASK, &resetFlag, 1);
    nftnl_expr_set(bits, NFTNL_EXPR_BITWISE_XOR, &zero, 1);
    addExpression(rule, bits);
    // After the mask the byte is 0x04 or 0, so "set" is tested as not equal to zero and "clear" as
    // equal to zero.
    compare(rule, &zero, 1, set ? NFT_CMP_NEQ : NFT_CMP_EQ);
}

// The `length` bytes at `offset` of the packet's `base` header, under `mask`, equal `value`.
void matchPayload(nftnl_rule* rule, std::uint32_t base, std::uint32_t offset, std::uint32_t value, std::uint32_t length,
                  std::optional<std::uint32_t> mask = std::nullopt) {
    // `length` may be at most 4, the size of the arrays below and of the numbers passed in.
    auto* load = expression("payload");
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_BASE, base);
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_OFFSET, offset);
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_LEN, length);
    nftnl_expr_set_u32(load, NFTNL_EXPR_PAYLOAD_DREG, NFT_REG_1);
    addExpression(rule, load);
    // Network order: the bytes as they stand in the header.
    const auto wire = [length](std::uint32_t number) {
        // Takes the most significant of the `length` bytes first: 40 with length 2 gives 0x00
        // 0x28, whatever the host's byte order.
        std::array<unsigned char, 4> bytes{};
        for (std::uint32_t index = 0; index < length; ++index)
            bytes[index] = static_cast<unsigned char>(number >> (8 * (length - 1 - index)));
        return bytes;
    };
    // Without a mask the loaded bytes are compared whole; with one, `value` must have no bits
    // outside it.
    if (mask) {
        const auto maskBytes = wire(*mask);
        const std::array<unsigned char, 4> zero{};
        auto* bits = expression("bitwise");
        nftnl_expr_set_u32(bits, NFTNL_EXPR_BITWISE_SREG, NFT_REG_1);
        nftnl_expr_set_u32(bits, NFTNL_EXPR_BITWISE_DREG, NFT_REG_1);
        nftnl_expr_set_u32(bits, NFTNL_EXPR_BITWISE_LEN, length);
        nftnl_expr_set(bits, NFTNL_EXPR_BITWISE_MASK, maskBytes.data(), length);
        nftnl_expr_set(bits, NFTNL_EXPR_BITWISE_XOR, zero.data(), length);
        addExpression(rule, bits);
    }
    const auto valueBytes = wire(value);
    compare(rule, valueBytes.data(), length);
}

// Recognises an empty segment without computing anything in the kernel: if the IP length equals
// exactly the headers' size, no room is left for data. Each check narrows the rule further, and
// all must hold.
void matchEmptySegment(nftnl_rule* rule, const FilterTableRule::EmptySegment& segment) {
    auto* family = expression("meta");
    nftnl_expr_set_u32(family, NFTNL_EXPR_META_KEY, NFT_META_NFPROTO);
    nftnl_expr_set_u32(family, NFTNL_EXPR_META_DREG, NFT_REG_1);
    addExpression(rule, family);
    // An inet table sees both IP versions, and the offsets below mean different things in each, so
    // the version is settled first.
    const std::uint8_t version = segment.ipVersion == 4 ? NFPROTO_IPV4 : NFPROTO_IPV6;
    compare(rule, &version, sizeof(version));
    // The TCP header's size in bytes: 5 words give 20, 8 words give 32.
    const std::uint32_t header = 4u * segment.headerWords;
    if (segment.ipVersion == 4) {
        // Version 4 with a header of 5 words: no options.
        matchPayload(rule, NFT_PAYLOAD_NETWORK_HEADER, 0, 0x45, 1);
        matchPayload(rule, NFT_PAYLOAD_NETWORK_HEADER, 9, IPPROTO_TCP, 1);
        // IPv4's total length includes its own 20-byte header, so a TCP header of 5 words means
        // 40, and one of 8 words 52.
        matchPayload(rule, NFT_PAYLOAD_NETWORK_HEADER, 2, 20 + header, 2);
    } else {
        // TCP right after the fixed header: no extension headers.
        matchPayload(rule, NFT_PAYLOAD_NETWORK_HEADER, 6, IPPROTO_TCP, 1);
        // IPv6's payload length leaves out the fixed header, so the same two segments give 20 and
        // 32.
        matchPayload(rule, NFT_PAYLOAD_NETWORK_HEADER, 4, header, 2);
    }
    // The upper half of byte 12 is the TCP header's length in words: 5 is compared as 0x50.
    // Without this check, a shorter TCP header followed by a few bytes of data could have the same
    // total length.
    matchPayload(rule, NFT_PAYLOAD_TRANSPORT_HEADER, 12, std::uint32_t{segment.headerWords} << 4, 1, 0xf0);
    // FIN, SYN and RST.
    matchPayload(rule, NFT_PAYLOAD_TRANSPORT_HEADER, 13, 0, 1, 0x07);
}

// The conntrack state is loaded as a bit set, one bit per state. The masked result is the bit
// itself, not 1, so the test is for anything but zero.
void matchNewFlow(nftnl_rule* rule) {
    auto* load = expression("ct");
    nftnl_expr_set_u32(load, NFTNL_EXPR_CT_KEY, NFT_CT_STATE);
    nftnl_expr_set_u32(load, NFTNL_EXPR_CT_DREG, NFT_REG_1);
    addExpression(rule, load);
    bitwise(rule, NF_CT_STATE_BIT(IP_CT_NEW), 0);
    const std::uint32_t zero = 0;
    compare(rule, &zero, sizeof(zero), NFT_CMP_NEQ);
}

void matchDirection(nftnl_rule* rule, FilterTableRule::Direction direction) {
    auto* load = expression("ct");
    nftnl_expr_set_u32(load, NFTNL_EXPR_CT_KEY, NFT_CT_DIRECTION);
    nftnl_expr_set_u32(load, NFTNL_EXPR_CT_DREG, NFT_REG_1);
    addExpression(rule, load);
    // The kernel numbers the original direction 0 and the reply 1.
    const std::uint8_t value = direction == FilterTableRule::Direction::original ? 0 : 1;
    // The kernel loads the direction as a single byte, so a wider comparison would not fit.
    compare(rule, &value, sizeof(value));
}

// Rewrites the flow's three bits and keeps the rest: a mark of 0x20000007 set to allowMark becomes
// 0x00000007 after the mask and 0x40000007 after the flip. The flip works as an assignment only
// because the mask has just zeroed those bits, and `value` must stay within markMask or it would
// toggle bits that belong to others.
void setFlowMark(nftnl_rule* rule, std::uint32_t value) {
    loadMark(rule, true);
    bitwise(rule, ~FilterTable::markMask, value);
    auto* store = expression("ct");
    nftnl_expr_set_u32(store, NFTNL_EXPR_CT_KEY, NFT_CT_MARK);
    nftnl_expr_set_u32(store, NFTNL_EXPR_CT_SREG, NFT_REG_1);
    addExpression(rule, store);
    // Now the packet's own mark: its three bits go to zero and the others stay as they were.
    loadMark(rule, false);
    bitwise(rule, ~FilterTable::markMask, 0);
    auto* clear = expression("meta");
    nftnl_expr_set_u32(clear, NFTNL_EXPR_META_KEY, NFT_META_MARK);
    nftnl_expr_set_u32(clear, NFTNL_EXPR_META_SREG, NFT_REG_1);
    addExpression(rule, clear);
}

// A verdict is written to the verdict register instead of register 1, and ends the rule.
void verdict(nftnl_rule* rule, int value) {
    auto* immediate = expression("immediate");
    nftnl_expr_set_u32(immediate, NFTNL_EXPR_IMM_DREG, NFT_REG_VERDICT);
    nftnl_expr_set_u32(immediate, NFTNL_EXPR_IMM_VERDICT, static_cast<std::uint32_t>(value));
    addExpression(rule, immediate);
}

// `code` matters for the ICMP types only; a TCP reset ignores it, and needs a TCP packet to
// answer.
void reject(nftnl_rule* rule, std::uint32_t type, std::uint8_t code) {
    auto* refuse = expression("reject");
    nftnl_expr_set_u32(refuse, NFTNL_EXPR_REJECT_TYPE, type);
    nftnl_expr_set_u8(refuse, NFTNL_EXPR_REJECT_CODE, code);
    addExpression(rule, refuse);
}

void queue(nftnl_rule* rule, std::uint16_t number, QueueForm form) {
    if (form == QueueForm::native) {
        auto* enqueue = expression("queue");
        nftnl_expr_set_u16(enqueue, NFTNL_EXPR_QUEUE_NUM, number);
        // A total of 1 means the single queue `number`, with no spreading over a range.
        nftnl_expr_set_u16(enqueue, NFTNL_EXPR_QUEUE_TOTAL, 1);
        nftnl_expr_set_u16(enqueue, NFTNL_EXPR_QUEUE_FLAGS, NFT_QUEUE_FLAG_BYPASS);
        addExpression(rule, enqueue);
        return;
    }
    // The expression takes ownership of the target's data and frees it with free().
    auto* info = static_cast<xt_NFQ_info_v3*>(std::calloc(1, sizeof(xt_NFQ_info_v3)));
    info->queuenum = number;
    info->queues_total = 1;
    info->flags = NFQ_FLAG_BYPASS;
    auto* target = expression("target");
    nftnl_expr_set_str(target, NFTNL_EXPR_TG_NAME, "NFQUEUE");
    // The revision tells the kernel how to read the data, so it must stay in step with
    // xt_NFQ_info_v3.
    nftnl_expr_set_u32(target, NFTNL_EXPR_TG_REV, 3);
    nftnl_expr_set(target, NFTNL_EXPR_TG_INFO, info, sizeof(xt_NFQ_info_v3));
    addExpression(rule, target);
}

// Builds one kernel rule: matches first, then the mark change, then the action. That order carries
// meaning, since a failed match stops the rule and so keeps both the mark change and the action
// from packets that do not fit.
RulePtr build(const FilterTableRule& wanted, std::uint16_t number, QueueForm form) {
    RulePtr rule(nftnl_rule_alloc());
    nftnl_rule_set_u32(rule.get(), NFTNL_RULE_FAMILY, NFPROTO_INET);
    nftnl_rule_set_str(rule.get(), NFTNL_RULE_TABLE, kTable.c_str());
    nftnl_rule_set_str(
        rule.get(), NFTNL_RULE_CHAIN,
        std::string(wanted.hook == FilterTableRule::Hook::output ? FilterTable::outputChain : FilterTable::inputChain)
            .c_str());
    // Optional matches are tested for presence, not for value, so a wanted mark of 0 or a reset
    // flag of false still adds its match.
    auto* r = rule.get();
    if (wanted.packetMark) matchMark(r, false, *wanted.packetMark);
    if (wanted.flowMark) matchMark(r, true, *wanted.flowMark);
    if (wanted.protocol) matchProtocol(r, *wanted.protocol);
    if (wanted.sourcePort) matchSourcePort(r, *wanted.sourcePort);
    if (wanted.reset) matchReset(r, *wanted.reset);
    if (wanted.newFlow) matchNewFlow(r);
    if (wanted.direction) matchDirection(r, *wanted.direction);
    if (wanted.emptySegment) matchEmptySegment(r, *wanted.emptySegment);
    if (wanted.setFlowMark) setFlowMark(r, *wanted.setFlowMark);
    switch (wanted.action) {
    case FilterTableRule::Action::accept: verdict(r, NF_ACCEPT); break;
    case FilterTableRule::Action::drop: verdict(r, NF_DROP); break;
    case FilterTableRule::Action::rejectWithReset: reject(r, NFT_REJECT_TCP_RST, 0); break;
    case FilterTableRule::Action::rejectAsProhibited:
        // The ICMPX type lets the kernel pick the ICMP or ICMPv6 message to suit the packet, as an
        // inet table needs.
        reject(r, NFT_REJECT_ICMPX_UNREACH, NFT_REJECT_ICMPX_ADMIN_PROHIBITED);
        break;
    case FilterTableRule::Action::queue: queue(r, number, form); break;
    }
    return rule;
}

// One transaction under construction: its messages in one buffer, each asking for an acknowledgement.
class Transaction {
public:
    // The batch writes straight into buffer_, which therefore must not be resized. The opening
    // message bypasses header_, so it asks for no acknowledgement and is not counted.
    Transaction() : buffer_(1 << 16), batch_(mnl_nlmsg_batch_start(buffer_.data(), buffer_.size())) {
        nftnl_batch_begin(static_cast<char*>(mnl_nlmsg_batch_current(batch_)), sequence_++);
        mnl_nlmsg_batch_next(batch_);
    }
    // Frees the batch's bookkeeping only; the memory it wrote to belongs to buffer_. A copy would
    // free the same batch twice, so copying is ruled out.
    ~Transaction() { mnl_nlmsg_batch_stop(batch_); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Declaring the table before deleting it makes the deletion succeed whether or not it existed.
    void removeTable() {
        addTable(NFT_MSG_NEWTABLE, NLM_F_CREATE);
        addTable(NFT_MSG_DELTABLE, 0);
    }
    // Serves creation and deletion alike, since both name the table by family and name. The
    // payload is written into the batch, so the table object can be freed at once.
    void addTable(std::uint16_t type, std::uint16_t flags) {
        auto* table = nftnl_table_alloc();
        nftnl_table_set_u32(table, NFTNL_TABLE_FAMILY, NFPROTO_INET);
        nftnl_table_set_str(table, NFTNL_TABLE_NAME, kTable.c_str());
        auto* header = header_(type, flags);
        nftnl_table_nlmsg_build_payload(header, table);
        nftnl_table_free(table);
        mnl_nlmsg_batch_next(batch_);
    }
    // Hook number, priority and type together make this a base chain, one the kernel itself calls
    // for packets. The accept policy lets a packet through when no rule decides.
    void addChain(std::string_view name, std::uint32_t hook) {
        auto* chain = nftnl_chain_alloc();
        const std::string chainName(name);
        nftnl_chain_set_u32(chain, NFTNL_CHAIN_FAMILY, NFPROTO_INET);
        nftnl_chain_set_str(chain, NFTNL_CHAIN_TABLE, kTable.c_str());
        nftnl_chain_set_str(chain, NFTNL_CHAIN_NAME, chainName.c_str());
        nftnl_chain_set_u32(chain, NFTNL_CHAIN_HOOKNUM, hook);
        nftnl_chain_set_s32(chain, NFTNL_CHAIN_PRIO, FilterTable::priority);
        nftnl_chain_set_str(chain, NFTNL_CHAIN_TYPE, "filter");
        nftnl_chain_set_u32(chain, NFTNL_CHAIN_POLICY, NF_ACCEPT);
        auto* header = header_(NFT_MSG_NEWCHAIN, NLM_F_CREATE);
        nftnl_chain_nlmsg_build_payload(header, chain);
        nftnl_chain_free(chain);
        mnl_nlmsg_batch_next(batch_);
    }
    void addRule(const nftnl_rule* rule) {
        // Appending makes the order of addRule calls the order of evaluation within a chain.
        auto* header = header_(NFT_MSG_NEWRULE, NLM_F_CREATE | NLM_F_APPEND);
        nftnl_rule_nlmsg_build_payload(header, const_cast<nftnl_rule*>(rule));
        mnl_nlmsg_batch_next(batch_);
    }

    // Sends the transaction and reads every acknowledgement; the first error the kernel gives, as errno.
    [[nodiscard]] std::expected<void, int> commit() {
        // Closes the batch, so nothing may be added afterwards and commit can be called only once
        // per Transaction.
        nftnl_batch_end(static_cast<char*>(mnl_nlmsg_batch_current(batch_)), sequence_++);
        mnl_nlmsg_batch_next(batch_);
        auto* socket = mnl_socket_open(NETLINK_NETFILTER);
        if (!socket) return std::unexpected(errno);
        // Closes the socket on every return below; the errno in a returned error has already been
        // copied by then.
        const std::unique_ptr<mnl_socket, decltype(&mnl_socket_close)> owner(socket, mnl_socket_close);
        if (mnl_socket_bind(socket, 0, MNL_SOCKET_AUTOPID) < 0) return std::unexpected(errno);
        // The kernel answers within the call; the bound only guards against one that never does.
        const timeval limit{2, 0};
        ::setsockopt(mnl_socket_get_fd(socket), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        // The whole batch goes out in a single send, which is what lets the kernel apply it
        // entirely or not at all.
        if (mnl_socket_sendto(socket, mnl_nlmsg_batch_head(batch_), mnl_nlmsg_batch_size(batch_)) < 0)
            return std::unexpected(errno);
        std::vector<char> reply(MNL_SOCKET_BUFFER_SIZE);
        int firstError = 0;
        // An error ends the transaction: the kernel acknowledges nothing after it.
        for (int acknowledged = 0; acknowledged < messages_ && firstError == 0;) {
            const auto length = mnl_socket_recvfrom(socket, reply.data(), reply.size());
            // A receive that times out also ends here, with EAGAIN; the outcome in the kernel is
            // then unknown to the caller.
            if (length < 0) return std::unexpected(errno);
            int remaining = static_cast<int>(length);
            // One datagram may hold several acknowledgements, so it is walked message by message.
            for (auto* message = reinterpret_cast<nlmsghdr*>(reply.data()); mnl_nlmsg_ok(message, remaining);
                 message = mnl_nlmsg_next(message, &remaining)) {
                // Netlink acknowledges with an NLMSG_ERROR message whose error is 0; a real
                // failure carries a negative errno, so -ENOENT is turned into ENOENT.
                if (message->nlmsg_type != NLMSG_ERROR) continue;
                const auto* error = static_cast<const nlmsgerr*>(mnl_nlmsg_get_payload(message));
                if (error->error != 0 && firstError == 0) firstError = -error->error;
                ++acknowledged;
            }
        }
        if (firstError != 0) return std::unexpected(firstError);
        return {};
    }

private:
    // Starts a message at the batch's current position and counts one acknowledgement to wait for.
    // The caller must fill it and move the batch on before starting another, or the next would
    // overwrite it.
    nlmsghdr* header_(std::uint16_t type, std::uint16_t flags) {
        ++messages_;
        return nftnl_nlmsg_build_hdr(static_cast<char*>(mnl_nlmsg_batch_current(batch_)), type, NFPROTO_INET,
                                     static_cast<std::uint16_t>(flags | NLM_F_ACK), sequence_++);
    }

    std::vector<char> buffer_;
    // Initialised from buffer_'s memory, so it has to be declared after it.
    mnl_nlmsg_batch* batch_;
    std::uint32_t sequence_ = 1;
    // Acknowledgements due, which commit waits for: removing a table makes it 2.
    int messages_ = 0;
};

// Deletes and rebuilds the table in one batch, so packets never meet a half-built one. The chains
// must come before the rules that name them.
std::expected<void, int> installWith(std::uint16_t number, QueueForm form) {
    Transaction transaction;
    transaction.removeTable();
    transaction.addTable(NFT_MSG_NEWTABLE, NLM_F_CREATE);
    transaction.addChain(FilterTable::outputChain, NF_INET_LOCAL_OUT);
    transaction.addChain(FilterTable::inputChain, NF_INET_LOCAL_IN);
    std::vector<RulePtr> rules;
    for (const auto& wanted : FilterTable::rules()) {
        rules.push_back(build(wanted, number, form));
        transaction.addRule(rules.back().get());
    }
    return transaction.commit();
}

std::string failure(const char* step, int code) { return std::string(step) + ": " + std::strerror(code); }

} // namespace

// Trying again is possible because a refused batch changes nothing. Other errors, such as a
// missing privilege, are returned without a second attempt; if the second fails too, its error is
// the one reported.
std::expected<void, std::string> FilterTableLive::install(std::uint16_t queue) {
    auto installed = installWith(queue, QueueForm::native);
    // A kernel without the queue expression knows no such expression type.
    if (!installed && (installed.error() == ENOENT || installed.error() == EOPNOTSUPP))
        installed = installWith(queue, QueueForm::compat);
    if (!installed) return std::unexpected(failure("nftables table", installed.error()));
    return {};
}

std::expected<void, std::string> FilterTableLive::remove() {
    Transaction transaction;
    transaction.removeTable();
    if (const auto removed = transaction.commit(); !removed)
        return std::unexpected(failure("nftables table removal", removed.error()));
    return {};
}

} // namespace mirelund::platform
