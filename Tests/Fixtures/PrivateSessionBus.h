/*
 * Gives a test a real bus to send notifications over, apart from the user's own session. The bus
 * is either up or given up on when its constructor returns; its address then goes to the server,
 * which answers the three notification methods there. Each Notify call is unpacked into a record
 * and appended under a mutex, and the test reads copies of those records from its own thread.
 * Build the bus first, check running() and then ready(), and let the server go before the bus.
 */
#pragma once

// A session bus of the test's own (a `dbus-daemon` child on a socket in a temp folder) and a notification
// server on it that keeps what it is sent, served on a thread of its own. Both end with the object.

#include "Fixtures/ServedBusObject.h"
#include "Platform/Testing/TempRoot.h"

#include <systemd/sd-bus.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

extern char** environ;

namespace mirelund::testing {

class PrivateSessionBus {
public:
    static constexpr const char* program = "/usr/bin/dbus-daemon";

    // Does not throw when the program is missing or the daemon fails to start; running() is then
    // false.
    PrivateSessionBus() {
        address_ = "unix:path=" + (folder_ / "bus").string();
        // With --nofork the daemon stays the process that was spawned, so pid_ is the one to kill.
        // --print-address writes to standard output, which is the pipe below.
        std::vector<std::string> words = {program,       "--session",       "--nofork",
                                          "--nopidfile", "--print-address", "--address=" + address_};
        // These pointers lead into the strings of words, which must stay unchanged until the spawn
        // is done.
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        int ready[2];
        // Close-on-exec keeps the pipe's own descriptors out of the daemon; the copy made on
        // standard output does not carry the flag and survives.
        if (::access(program, X_OK) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        // posix_spawn returns an error number and may leave pid_ unspecified, so it is reset by
        // hand.
        if (::posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        // The daemon prints its address once it listens; the bound only guards against a hang.
        std::string printed;
        pollfd waiting{ready[0], POLLIN, 0};
        // The address may arrive in pieces, so text is gathered up to the newline. The ten seconds
        // apply to each wait, not to the whole loop.
        while (pid_ > 0 && printed.find('\n') == std::string::npos && ::poll(&waiting, 1, 10'000) > 0) {
            char buffer[256];
            const auto count = ::read(ready[0], buffer, sizeof buffer);
            // Zero means the daemon ended and closed its end, so an early death is noticed without
            // waiting out the bound.
            if (count <= 0) break;
            printed.append(buffer, static_cast<std::size_t>(count));
        }
        ::close(ready[0]);
        if (printed.find('\n') == std::string::npos) stop();
    }
    ~PrivateSessionBus() { stop(); }

    [[nodiscard]] bool running() const { return pid_ > 0; }
    [[nodiscard]] const std::string& address() const { return address_; }

private:
    void stop() {
        // Makes a second call harmless, and keeps kill from seeing 0 or -1, which address a whole
        // group or every reachable process.
        if (pid_ <= 0) return;
        // SIGKILL: a blocked SIGTERM, inherited from a thread of the test, would leave it running.
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // The destructor stops the daemon before members are destroyed, so the socket's folder
    // outlives it.
    platform::testing::TempRoot folder_;
    std::string address_;
    pid_t pid_ = -1;
};

// What the server was sent in one Notify call.
struct ReceivedNotice {
    std::string appName;
    std::uint32_t replaces = 0;
    std::string summary;
    std::string body;
    int urgency = -1;       // absent
    int expireTimeout = -1; // milliseconds; -1 is the server's choice

    // Compares every field, so an expected notice must also match urgency and expireTimeout, or
    // leave both at -1.
    bool operator==(const ReceivedNotice&) const = default;
};

class NotificationServerOnBus {
public:
    NotificationServerOnBus(const std::string& address, std::vector<std::string> capabilities)
        : capabilities_(std::move(capabilities)),
          served_(address, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                  "org.freedesktop.Notifications", kVtable, this) {}

    [[nodiscard]] bool ready() const { return served_.ready(); }
    // Returns a copy, since the serving thread may append as soon as the lock is released.
    [[nodiscard]] std::vector<ReceivedNotice> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    static int serverInformation(sd_bus_message* message, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(message, "ssss", "test server", "mirelund tests", "1", "1.2");
    }
    // Reads capabilities_ without the lock because it does not change after construction.
    static int capabilities(sd_bus_message* message, void* self, sd_bus_error*) {
        sd_bus_message* reply = nullptr;
        int result = sd_bus_message_new_method_return(message, &reply);
        if (result < 0) return result;
        std::vector<const char*> names;
        for (const auto& name : static_cast<NotificationServerOnBus*>(self)->capabilities_)
            names.push_back(name.c_str());
        // sd_bus_message_append_strv finds the end of the list by this null.
        names.push_back(nullptr);
        result = sd_bus_message_append_strv(reply, const_cast<char**>(names.data()));
        // A null bus means the one the reply already belongs to.
        if (result >= 0) result = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return result;
    }
    // Arguments must be consumed in signature order, susssasa{sv}i, including those not kept. A
    // failed read returns early, so only a fully read call is recorded.
    static int notify(sd_bus_message* message, void* self, sd_bus_error*) {
        ReceivedNotice notice;
        const char *appName = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
        // The strings belong to the message, so they are copied into the notice.
        int result = sd_bus_message_read(message, "susss", &appName, &notice.replaces, &icon, &summary, &body);
        if (result < 0) return result;
        notice.appName = appName;
        notice.summary = summary;
        notice.body = body;
        if ((result = sd_bus_message_skip(message, "as")) < 0) return result;
        if ((result = sd_bus_message_enter_container(message, 'a', "{sv}")) < 0) return result;
        // Entering gives 1 for an entry, 0 at the end of the array and a negative number on
        // failure, which is checked after the loop.
        while ((result = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
            const char* key = nullptr;
            if ((result = sd_bus_message_read(message, "s", &key)) < 0) return result;
            // Urgency is a byte inside a variant; any other hint is skipped whole, whatever its
            // type.
            if (std::string(key) == "urgency") {
                std::uint8_t urgency = 0;
                if ((result = sd_bus_message_read(message, "v", "y", &urgency)) < 0) return result;
                notice.urgency = urgency;
            } else if ((result = sd_bus_message_skip(message, "v")) < 0) {
                return result;
            }
            if ((result = sd_bus_message_exit_container(message)) < 0) return result;
        }
        if (result < 0 || (result = sd_bus_message_exit_container(message)) < 0) return result;
        if ((result = sd_bus_message_read(message, "i", &notice.expireTimeout)) < 0) return result;
        auto* server = static_cast<NotificationServerOnBus*>(self);
        // The identifier is the count after appending: 1 for the first notice, 2 for the second,
        // and so not 0. The reply is sent after the lock is released.
        std::uint32_t identifier = 0;
        {
            std::lock_guard lock(server->mutex_);
            server->received_.push_back(std::move(notice));
            identifier = static_cast<std::uint32_t>(server->received_.size());
        }
        return sd_bus_reply_method_return(message, "u", identifier);
    }

    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetServerInformation", "", "ssss", serverInformation, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };

    std::vector<std::string> capabilities_;
    mutable std::mutex mutex_;
    std::vector<ReceivedNotice> received_;
    // Declared last so that it starts after the state its handlers use and ends before that state
    // is destroyed.
    ServedBusObject served_;
};

} // namespace mirelund::testing
