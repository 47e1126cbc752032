// Plays another local user on a local socket, for the guard's tests. Needs
// root, which it gives up for the user id it is given (exit 77 when it cannot).
//   velmor-other-user <uid> listen <path> <answer>
//     binds <path> (still as root, so any folder will do), then listens as
//     <uid>; prints "listening", then for each connection "received:<what the
//     peer sent within 1 s>" and answers <answer>. Ends at the end of its input.
//   velmor-other-user <uid> connect <path> <message>
//     connects as <uid>, sends <message> and prints "answer:<what came back
//     within 3 s>".
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

bool becomeUser(uid_t uid)
{
    return ::setgroups(0, nullptr) == 0 && ::setresgid(uid, uid, uid) == 0 && ::setresuid(uid, uid, uid) == 0
           && ::getuid() == uid && ::geteuid() == uid;
}

sockaddr_un addressOf(const char *path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    return address;
}

// What arrives on fd within timeoutMs, until the peer stops sending.
std::string receive(int fd, int timeoutMs)
{
    std::string text;
    pollfd wait{fd, POLLIN, 0};
    while (::poll(&wait, 1, timeoutMs) > 0) {
        char buffer[256];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
        timeoutMs = 100;
    }
    return text;
}

void say(const std::string &line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int listenAs(uid_t uid, const char *path, const char *answer)
{
    const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    ::unlink(path);
    if (server < 0 || ::bind(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        std::perror("bind");
        return 1;
    }
    ::chmod(path, 0777);
    // The peer's credentials are those in effect when listening starts.
    if (!becomeUser(uid))
        return 77;
    if (::listen(server, 8) != 0) {
        std::perror("listen");
        return 1;
    }
    say("listening");
    std::vector<int> kept; // open until the end, as a running copy keeps them
    for (;;) {
        pollfd waits[2] = {{server, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return 1;
        if (waits[1].revents) {
            char buffer[64];
            if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
                return 0;
        }
        if (waits[0].revents & POLLIN) {
            const int client = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;
            say("received:" + receive(client, 1000));
            ::send(client, answer, std::strlen(answer), MSG_NOSIGNAL);
            kept.push_back(client);
        }
    }
}

int connectAs(uid_t uid, const char *path, const char *message)
{
    if (!becomeUser(uid))
        return 77;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un address = addressOf(path);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        std::perror("connect");
        return 1;
    }
    ::send(fd, message, std::strlen(message), MSG_NOSIGNAL);
    say("answer:" + receive(fd, 3000));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    const uid_t uid = uid_t(std::strtoul(argv[1], nullptr, 10));
    const std::string mode = argv[2];
    if (mode == "listen")
        return listenAs(uid, argv[3], argv[4]);
    if (mode == "connect")
        return connectAs(uid, argv[3], argv[4]);
    return 2;
}
