// Test-only preload library: epoll refuses to watch Unix stream sockets, with ENOSPC, as it
// does once the per-user limit of watches is reached. In the module only the writing pipe
// is ever watched (the reader reads with blocking reads), so its adoption by the writer
// fails while the connect itself succeeds. Loaded with LD_PRELOAD; never part of the module.
#include <cerrno>

#include <dlfcn.h>
#include <sys/epoll.h>
#include <sys/socket.h>

namespace {

bool is_unix_stream_socket(int fd) {
    sockaddr_storage address{};
    socklen_t address_len = sizeof address;
    int type = 0;
    socklen_t type_len = sizeof type;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_len) == 0 &&
           address.ss_family == AF_UNIX && ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_len) == 0 &&
           type == SOCK_STREAM;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int epoll_ctl(int epfd, int op, int fd, epoll_event* event) {
    using Real = int (*)(int, int, int, epoll_event*);
    static const auto real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "epoll_ctl"));
    if (op == EPOLL_CTL_ADD && is_unix_stream_socket(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(epfd, op, fd, event);
}
