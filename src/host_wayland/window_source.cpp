/*
 * Fetches sway's windows over its Unix socket for the Wayland host. swayIpc::scan connects lazily,
 * exchange sends one get_tree request and reads the header and then the payload through
 * readExactly, each within its own 150 ms deadline, and the parsed tree goes into fresh, which is
 * swapped into last only on success. Any failure closes the socket so the next scan reconnects,
 * while last keeps serving the previous good answer. windowSource dispatches on the kind chosen
 * once by chooseWindowSource and warns on stderr the first time reading fails.
 */
#include "host_wayland/window_source.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace nivalo {

namespace {

// How long one answer may take. sway answers within a few milliseconds; a stalled socket must
// not stall the frames for long.
constexpr std::chrono::milliseconds answerDeadline{150};

// Returned by reference when there is no source, so the caller's reference outlives the call.
const swayDesktop noDesktop{};

} // namespace

ownedFd& ownedFd::operator=(ownedFd&& o) noexcept {
    // The self check keeps a move into itself from closing its own descriptor.
    if (this != &o) {
        reset();
        fd = o.fd;
        o.fd = -1;
    }
    return *this;
}

void ownedFd::reset() {
    // Marking -1 makes a second reset, or the destructor after one, close nothing.
    if (fd >= 0) close(fd);
    fd = -1;
}

bool swayIpc::connectSocket() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for the terminating zero, which the zeroed address already holds.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    // Non-blocking, so every read waits through poll with a deadline instead of blocking the
    // frame; on failure s closes its descriptor on return and socket stays closed.
    ownedFd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.open() || ::connect(s.fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
        return false;
    socket = std::move(s);
    return true;
}

bool swayIpc::readExactly(uint8_t* into, size_t count) {
    // The deadline covers all count bytes of this call, not each recv.
    const auto deadline = std::chrono::steady_clock::now() + answerDeadline;
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::recv(socket.fd, into + got, count - got, 0);
        if (n > 0) {
            got += static_cast<size_t>(n);
            continue;
        }
        // 0 means sway closed the socket; EAGAIN, EWOULDBLOCK and EINTR only mean waiting in poll.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The remaining time is rounded down to milliseconds, so under 1 ms left counts as
        // expired.
        if (left.count() <= 0) return false;
        pollfd p{socket.fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    }
    return true;
}

bool swayIpc::exchange() {
    ipcRequest(ipcGetTree, request);
    // MSG_NOSIGNAL turns a socket closed by sway into a failed send rather than SIGPIPE; a partial
    // send also fails.
    if (::send(socket.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        return false;
    }
    uint8_t header[ipcHeaderSize];
    ipcHeader h;
    if (!readExactly(header, sizeof(header))) return false;
    // The answer must carry get_tree's type; readIpcHeader has already capped the length at
    // ipcMaxPayload, bounding the resize below.
    if (readIpcHeader(header, h) != ipcHeaderState::ready || h.type != ipcGetTree) return false;
    answer.resize(h.length);
    return readExactly(answer.data(), answer.size());
}

bool swayIpc::scan(int64_t originX, int64_t originY) {
    if (!socket.open() && !connectSocket()) return false;
    if (exchange() &&
        parseSwayTree(std::string_view(reinterpret_cast<const char*>(answer.data()), answer.size()), originX,
                      originY, fresh)) {
        // Swapping keeps both vectors' storage for the next scans; fresh now holds the older
        // answer, overwritten next time.
        std::swap(last, fresh);
        return true;
    }
    // A half-read answer would leave the stream out of step with the next request, so the
    // connection is dropped.
    socket.reset(); // out of step or gone: start afresh next time
    return false;
}

const swayDesktop& windowSource::scan(int64_t originX, int64_t originY) {
    switch (kind) {
    case windowSourceKind::sway:
        // warned is never cleared, so the message appears once per run however many scans fail.
        if (!sway.scan(originX, originY) && !warned) {
            std::fprintf(stderr,
                         "nivalo: sway's window list at %s cannot be read; the weather keeps the last one\n",
                         sway.path.c_str());
            warned = true;
        }
        return sway.last;
    case windowSourceKind::none:
        break;
    }
    return noDesktop;
}

windowSource chooseWindowSource(const char* swaySocket) {
    windowSource source;
    // A null or empty variable gives kind none and one notice on stderr.
    if (swaySocket && *swaySocket) {
        source.kind = windowSourceKind::sway;
        source.sway.path = swaySocket;
    } else {
        std::fputs("nivalo: no window list for this compositor; the weather settles on the ground only\n",
                   stderr);
    }
    return source;
}

} // namespace nivalo
