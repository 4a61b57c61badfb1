/*
 * Runs a windowSource against a forked child that listens on a Unix socket in its own folder and
 * answers as sway would. Each 14-byte get_tree request gets a scripted reply, either a good tree
 * or one of several broken ones. The test alternates broken and good answers. It checks that a
 * broken one keeps the last good window list, returns within a second and closes the socket. It
 * also checks that the next scan reconnects and reads fresh windows moved by its origin.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host_wayland/window_source.h"

namespace nivalo {
namespace {

namespace fs = std::filesystem;

// The window's rect top of 40, with a 20-pixel title bar above it, gives the expected {9, 10, 20,
// 510, 340}.
const std::string goodTree =
    R"({"type": "root", "nodes": [{"type": "output", "name": "A", "current_workspace": "1",
  "nodes": [{"type": "workspace", "name": "1", "nodes": [{"id": 9, "type": "con", "visible": true,
  "rect": {"x": 10, "y": 40, "width": 500, "height": 300}, "deco_rect": {"height": 20}}]}]}]})";

// Builds an i3-ipc message: the magic, then length and type in host byte order. The claimed length
// is separate from the payload, so replies can misstate their size.
std::string framed(uint32_t type, const std::string& payload, uint32_t claimedLength) {
    std::string out = "i3-ipc";
    out.append(reinterpret_cast<const char*>(&claimedLength), 4);
    out.append(reinterpret_cast<const char*>(&type), 4);
    return out + payload;
}

// How the fake compositor answers one get_tree.
enum class answer { good, garbage, huge, closes, stalls, wrongMagic, truncated };

// A listening i3-ipc socket in a folder of its own, answered by a child process that serves one
// connection per answer it is given, then ends.
struct fakeSway {
    // The process id in the name gives each test process its own folder and socket path.
    fs::path folder = fs::temp_directory_path() / ("nivalo-sway-" + std::to_string(getpid()));
    fs::path path = folder / "ipc.sock";
    int listener = -1;
    pid_t child = -1;

    fakeSway() {
        fs::create_directories(folder);
        listener = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, path.c_str());
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(listener, 4) != 0) {
            ADD_FAILURE() << "cannot listen on " << path;
        }
    }
    ~fakeSway() {
        if (child > 0) waitpid(child, nullptr, 0);
        close(listener);
        fs::remove_all(folder);
    }

    // Answers requests in the order given; a connection stays open after a good answer, as
    // sway's does, and is closed after any other.
    void serve(const std::vector<answer>& answers) {
        // The parent returns at once to act as the client. The child serves every answer and ends
        // with _exit, which skips the atexit handlers and static destructors it shares with the
        // test process.
        child = fork();
        if (child != 0) return;
        int c = -1;
        for (answer a : answers) {
            char request[14];
            // A request is the 14-byte header of a get_tree with no payload. When the connection
            // is missing, closed or short, the child accepts the next one, which is how it follows
            // a client that reconnects.
            while (c < 0 || recv(c, request, sizeof(request), MSG_WAITALL) != 14) {
                if (c >= 0) close(c);
                c = accept(listener, nullptr, nullptr);
                if (c < 0) _exit(1);
            }
            const std::string reply = replyFor(a);
            // MSG_NOSIGNAL keeps the child alive if the client has already hung up; the closes
            // answer sends nothing.
            if (!reply.empty()) send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            if (a == answer::stalls) {
                char rest;
                (void)recv(c, &rest, 1, 0); // says no more until the client gives up
            }
            // Closing after every answer but good makes the client reconnect for its next scan.
            if (a != answer::good) {
                close(c);
                c = -1;
            }
        }
        _exit(0);
    }

    static std::string replyFor(answer a) {
        switch (a) {
        case answer::good:
            return framed(ipcGetTree, goodTree, uint32_t(goodTree.size()));
        case answer::garbage:
            // The claimed 11 is the payload's true length, so only the JSON itself is broken.
            return framed(ipcGetTree, "}{ not json", 11);
        case answer::huge:
            // Claims one byte more than the header reader accepts.
            return framed(ipcGetTree, "{", ipcMaxPayload + 1);
        case answer::closes:
            return {};
        case answer::stalls:
            // Promises 100 bytes but sends 4, and the child then blocks in recv above.
            return framed(ipcGetTree, "{\"ty", 100);
        case answer::wrongMagic:
            return "HTTP/1.1 400 Bad Request\r\n\r\n";
        case answer::truncated:
            // Claims the whole tree but sends its first 20 bytes before the connection closes.
            return framed(ipcGetTree, goodTree.substr(0, 20), uint32_t(goodTree.size()));
        }
        return {};
    }
};

TEST(SwayIpc, SurvivesEveryBadAnswerKeepingTheLastGoodOne) {
    fakeSway server;
    const std::vector<answer> bad{answer::garbage, answer::huge,       answer::closes,
                                  answer::stalls,  answer::wrongMagic, answer::truncated};
    // The plan starts good, then pairs each broken answer with a good one. This matches the scans
    // below: one first scan, then a failing and a recovering scan for each broken answer.
    std::vector<answer> plan{answer::good};
    for (answer a : bad) {
        plan.push_back(a);
        plan.push_back(answer::good);
    }
    server.serve(plan);
    windowSource source = chooseWindowSource(server.path.c_str());
    ASSERT_EQ(source.kind, windowSourceKind::sway);
    std::vector<windowRect> last{{9, 10, 20, 510, 340}};
    EXPECT_EQ(source.scan(0, 0).windows, last);
    for (size_t i = 0; i < bad.size(); ++i) {
        const auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(source.scan(0, 0).windows, last) << "bad answer " << i;
        // The stalled answer must be given up within this second rather than awaited.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1)) << "bad answer " << i;
        EXPECT_FALSE(source.sway.socket.open()) << "bad answer " << i;
        // The next scan connects afresh and is answered well (moved by the origin it is given).
        const int64_t dx = int64_t(i) + 1;
        // dx is subtracted from x, so left 10 and right 510 move left by one more each round.
        last = {{9, 10 - dx, 20, 510 - dx, 340}};
        EXPECT_EQ(source.scan(dx, 0).windows, last) << "after bad answer " << i;
    }
    // The broken answers leave source.warned set.
    EXPECT_TRUE(source.warned);
}

} // namespace
} // namespace nivalo
