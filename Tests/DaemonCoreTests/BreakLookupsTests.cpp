/*
 * Checks background name lookups that feed the address store of a session. A call queues one batch
 * and returns whether it was accepted; the queue then resolves the names one after another and
 * stores each result before going on to the next. The first tests drive this with a manual clock,
 * so nothing runs until `runReady`. The later ones test the system resolver behind it, first with
 * numeric names and then with recorded calls over an answer built by hand.
 */
#include "DaemonCore/BreakLookups.h"

#include "Platform/Testing/ManualClock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace mirelund::daemon {
namespace {

using Addresses = std::set<std::string>;
using Names = std::vector<std::string>;

const Uuid kBreakSession = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

// Lookups on a queue of the virtual clock, with a resolver that answers from a table and notes, for each name
// it is asked, whether it ran on the lookups queue and what the store already held.
struct LookupsOnTheClock {
    struct Asked {
        std::string name;
        bool onQueue = false;
        Addresses storedBefore;
        bool operator==(const Asked&) const = default;
    };

    platform::testing::ManualClock clock;
    std::shared_ptr<BreakAddresses> store = std::make_shared<BreakAddresses>();
    std::map<std::string, Addresses> answers;
    std::vector<Asked> asked;
    std::function<void()> whileResolving = [] {};
    // Must be declared before `lookups`: members are initialized in declaration order, and
    // `makeQueue` sets this pointer while `lookups` is being built. Declared after it, the null
    // initializer would wipe the pointer out again.
    platform::SerialQueue* queue = nullptr;
    // The resolver captures `this`, so the object has to stay where it was built. Being last,
    // `lookups` is also destroyed first, while the clock and the store still exist.
    BreakLookups lookups{store, makeQueue(), [this](const std::string& name) {
                             // Taken before the answer is returned, so the snapshot shows what
                             // earlier names of the batch have already put into the store.
                             asked.push_back({name, queue->isCurrent(), store->addresses(kBreakSession)});
                             whileResolving();
                             // A name missing from the table gets an empty set from operator[],
                             // which is how a name that resolves to nothing is played.
                             return answers[name];
                         }};

    std::unique_ptr<platform::SerialQueue> makeQueue() {
        auto made = clock.makeQueue(std::string(BreakLookups::queueLabel));
        // Ownership goes to the caller with the return; the raw pointer still refers to the same
        // queue and is good for as long as its new owner keeps it.
        queue = made.get();
        return made;
    }
    [[nodiscard]] Names askedNames() const {
        Names names;
        for (const auto& a : asked) names.push_back(a.name);
        return names;
    }
};

TEST(BreakLookups, ResolvesEachNameInTurnOnItsQueueAndStoresItsAddressesAtOnce) {
    LookupsOnTheClock t;
    t.answers = {{"example.com", {"192.0.2.1", "2001:db8::1"}}, {"www.example.com", {"192.0.2.2"}}};

    EXPECT_TRUE(t.lookups.lookUp({"example.com", "nowhere.invalid", "www.example.com"}, kBreakSession));
    EXPECT_TRUE(t.asked.empty()) << "the caller never waits for a lookup";

    t.clock.runReady();
    const Addresses first{"192.0.2.1", "2001:db8::1"};
    // The second name already sees the two addresses of the first, so results are not held back
    // until the batch ends. The third sees the same two, because nowhere.invalid added none and
    // did not stop the batch.
    EXPECT_EQ(t.asked, (std::vector<LookupsOnTheClock::Asked>{
                           {"example.com", true, {}},
                           {"nowhere.invalid", true, first},
                           {"www.example.com", true, first},
                       }));
    EXPECT_EQ(t.store->addresses(kBreakSession), (Addresses{"192.0.2.1", "192.0.2.2", "2001:db8::1"}));
}

TEST(BreakLookups, SkipsABatchAskedForWhileOneIsQueuedOrRunning) {
    LookupsOnTheClock t;
    std::vector<bool> answersWhileRunning;
    // Runs on the lookups queue in the middle of a batch, so this call meets a batch that is
    // running, while the one for queued.example meets a batch that is still waiting.
    t.whileResolving = [&] { answersWhileRunning.push_back(t.lookups.lookUp({"during.example"}, kBreakSession)); };

    EXPECT_TRUE(t.lookups.lookUp({"a.example"}, kBreakSession));
    EXPECT_FALSE(t.lookups.lookUp({"queued.example"}, kBreakSession));
    t.clock.runReady();
    EXPECT_EQ(answersWhileRunning, std::vector<bool>{false});
    // Refused names are dropped, not kept for later: neither queued.example nor during.example
    // ever reaches the resolver.
    EXPECT_EQ(t.askedNames(), Names{"a.example"});

    t.whileResolving = [] {};

    // Accepted again, because the first batch has finished by now.
    EXPECT_TRUE(t.lookups.lookUp({"b.example"}, kBreakSession));
    t.clock.runReady();
    EXPECT_EQ(t.askedNames(), (Names{"a.example", "b.example"}));
}

TEST(BreakLookups, ResolvesThroughTheSystemByDefault) {
    platform::testing::ManualClock clock;
    const auto store = std::make_shared<BreakAddresses>();
    // No resolver is passed, so the default one is used.
    BreakLookups lookups(store, clock.makeQueue(std::string(BreakLookups::queueLabel)));

    // Numeric names resolve without asking any name server.
    EXPECT_TRUE(lookups.lookUp({"192.0.2.7", "127.0.0.1"}, kBreakSession));
    clock.runReady();
    // The loopback address resolves as well but is left out of the store.
    EXPECT_EQ(store->addresses(kBreakSession), Addresses{"192.0.2.7"});
}

TEST(BreakLookupsGetaddrinfo, KeepsOnlyAddressesASiteCanBeReachedAt) {
    struct Case {
        const char* name;
        Addresses expected;
    };
    const Case cases[] = {
        {"192.0.2.7", {"192.0.2.7"}},
        {"2001:db8::7", {"2001:db8::7"}},
        {"127.0.0.1", {}},
        {"127.8.9.10", {}},
        {"::1", {}},
        {"0.0.0.0", {}},
        {"::", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BreakLookups::getaddrinfo(c.name), c.expected);
    }
}

// A resolver answer built by hand: one entry per address text, linked in order. An entry given a length too
// short for its address is one the system cannot write as text.
class HandMadeAnswer {
public:
    struct Entry {
        std::string address;
        bool truncated = false;
    };

    // Both vectors get their full size up front, because the entries point into them and growth
    // would leave those pointers dangling. A copy would still point into the original. All
    // elements start zeroed, so fields not set below are 0 or null.
    explicit HandMadeAnswer(const std::vector<Entry>& entries) : storage_(entries.size()), list_(entries.size()) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto& info = list_[i];
            auto* address = reinterpret_cast<sockaddr*>(&storage_[i]);
            // IPv4 is tried first; inet_pton returns 1 only for a valid text of the given family,
            // so 2001:db8::2 falls through to the IPv6 branch. sockaddr_storage is large enough
            // and aligned for either.
            if (auto* v4 = reinterpret_cast<sockaddr_in*>(address);
                inet_pton(AF_INET, entries[i].address.c_str(), &v4->sin_addr) == 1) {
                v4->sin_family = AF_INET;
                info.ai_addrlen = sizeof(sockaddr_in);
            } else {
                auto* v6 = reinterpret_cast<sockaddr_in6*>(address);
                // A mistyped address in a test fails here instead of passing on as a zeroed one.
                EXPECT_EQ(inet_pton(AF_INET6, entries[i].address.c_str(), &v6->sin6_addr), 1);
                v6->sin6_family = AF_INET6;
                info.ai_addrlen = sizeof(sockaddr_in6);
            }
            // Has to follow the branches above, which set the real length. Three bytes are too few
            // for either address type, so getnameinfo reports an error.
            if (entries[i].truncated) info.ai_addrlen = 3;
            info.ai_family = address->sa_family;
            info.ai_socktype = SOCK_STREAM;
            info.ai_addr = address;
            info.ai_next = i + 1 < entries.size() ? &list_[i + 1] : nullptr;
        }
    }

    [[nodiscard]] addrinfo* head() { return list_.empty() ? nullptr : list_.data(); }

private:
    std::vector<sockaddr_storage> storage_;
    std::vector<addrinfo> list_;
};

// The calls as the resolver made them.
struct ResolverRecord {
    // The numbers start at -1 because 0 is a value the tests expect, so a field that was never
    // filled in cannot pass for a recorded one.
    struct Lookup {
        std::string name;
        bool hasService = false;
        int family = -1;
        int socketType = -1;
        int protocol = -1;
        int flags = -1;
        bool operator==(const Lookup&) const = default;
    };
    struct Conversion {
        socklen_t hostLength = 0;
        bool hasService = false;
        int flags = -1;
        bool operator==(const Conversion&) const = default;
    };

    std::vector<Lookup> lookups;
    std::vector<Conversion> conversions;
    std::vector<addrinfo*> freed;
};

// The system's conversion to text, recorded, behind a resolver that answers `answer` or fails with `failure`.
[[nodiscard]] BreakLookups::Syscalls recorded(ResolverRecord& record, HandMadeAnswer& answer, int failure = 0) {
    // The replaced calls hold references, so `record` and `answer` must outlive the returned
    // object.
    auto syscalls = BreakLookups::Syscalls::live();
    syscalls.getaddrinfo = [&record, &answer, failure](const char* name, const char* service, const addrinfo* hints,
                                                       addrinfo** found) {
        record.lookups.push_back(
            {name, service != nullptr, hints->ai_family, hints->ai_socktype, hints->ai_protocol, hints->ai_flags});
        // On failure `found` stays untouched, so code that reads or frees it after an error would
        // work on a pointer nobody set.
        if (failure != 0) return failure;
        *found = answer.head();
        return 0;
    };
    syscalls.getnameinfo = [&record](const sockaddr* address, socklen_t length, char* host, socklen_t hostLength,
                                     char* service, socklen_t serviceLength, int flags) {
        record.conversions.push_back({hostLength, service != nullptr, flags});
        // The real conversion still runs, so the texts under test and the failure on the short
        // entry come from the system.
        return ::getnameinfo(address, length, host, hostLength, service, serviceLength, flags);
    };
    // Records the pointer without freeing it: the list lives in the vectors of HandMadeAnswer, and
    // the system's freeaddrinfo must not be given memory it did not allocate.
    syscalls.freeaddrinfo = [&record](addrinfo* found) { record.freed.push_back(found); };
    return syscalls;
}

TEST(BreakLookupsGetaddrinfo, AsksForStreamAddressesOfAnyFamilyAndWritesEachAsNumericText) {
    HandMadeAnswer answer({{"192.0.2.1"},
                           {"127.0.0.53"},
                           {"2001:db8::2"},
                           {"192.0.2.99", true},
                           {"::"},
                           {"0.0.0.0"},
                           {"::1"},
                           {"192.0.2.1"}});
    ResolverRecord record;

    EXPECT_EQ(BreakLookups::numericAddresses("example.com", recorded(record, answer)),
              (Addresses{"192.0.2.1", "2001:db8::2"}));

    const ResolverRecord::Lookup streamsOfAnyFamily{"example.com", false, AF_UNSPEC, SOCK_STREAM, 0, 0};
    EXPECT_EQ(record.lookups, std::vector<ResolverRecord::Lookup>{streamsOfAnyFamily});
    // NI_NUMERICHOST asks for the address itself as text, so no reverse lookup of a host name
    // takes place.
    const ResolverRecord::Conversion numericHost{1025, false, NI_NUMERICHOST};
    // All eight entries are converted, including those dropped afterwards.
    EXPECT_EQ(record.conversions, std::vector<ResolverRecord::Conversion>(8, numericHost));
    // The list is released once, through its head, even though one conversion failed.
    EXPECT_EQ(record.freed, std::vector<addrinfo*>{answer.head()});
}

TEST(BreakLookupsGetaddrinfo, AFailedResolutionGivesNothingAndLeavesNothingToFree) {
    // `answer` holds a usable address, so an empty result shows that the error code was heeded and
    // the list never looked at.
    for (const int failure : {EAI_NONAME, EAI_AGAIN, EAI_FAIL, EAI_SYSTEM}) {
        SCOPED_TRACE(failure);
        HandMadeAnswer answer({{"192.0.2.1"}});
        ResolverRecord record;

        EXPECT_EQ(BreakLookups::numericAddresses("example.com", recorded(record, answer, failure)), Addresses{});
        EXPECT_TRUE(record.conversions.empty());
        EXPECT_TRUE(record.freed.empty());
    }
}

} // namespace
} // namespace mirelund::daemon
