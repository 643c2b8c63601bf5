/*
 * Passes a descriptor as SCM_RIGHTS ancillary data beside ordinary bytes; the receiver gets a new
 * descriptor number for the same open file.
 */
#include "Platform/Testing/DescriptorPassing.h"

#include <sys/socket.h>

#include <cstring>

namespace mirelund::platform::testing {

bool sendDescriptor(int through, int fd, std::span<const char> bytes) {
    char byte = 'x';
    // At least one ordinary byte has to travel, since a stream socket does not deliver ancillary
    // data alone. The const_cast is sound because sendmsg only reads the buffer.
    iovec data{bytes.empty() ? &byte : const_cast<char*>(bytes.data()), bytes.empty() ? 1 : bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE counts: 20 against 24 bytes on
    // 64-bit Linux.
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
    return ::sendmsg(through, &message, 0) == static_cast<ssize_t>(data.iov_len);
}

int receiveDescriptor(int through) {
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    if (::recvmsg(through, &message, MSG_CMSG_CLOEXEC) != 1 || CMSG_FIRSTHDR(&message) == nullptr) return -1;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(CMSG_FIRSTHDR(&message)), sizeof fd);
    return fd;
}

} // namespace mirelund::platform::testing
