#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/log.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

auto instance_logger() { return base::log::get("thevorn_overlay_lib::single_instance"); }

constexpr std::size_t kMaxMessage = SingleInstance::kMaxHandOverBytes;

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads until the peer shuts down its side, with a deadline per read.
std::optional<std::string> read_all(int fd, int timeout_ms) {
    std::string data;
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return data;
        data.append(buffer, static_cast<std::size_t>(n));
        if (data.size() > kMaxMessage) return std::nullopt;
    }
}

// FNV-1a: a name that is the same in every build of the program for the same folder.
std::uint64_t stable_hash(std::string_view text) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// `address` is a path, or "@name" for an abstract socket.
bool fill_address(sockaddr_un& address, socklen_t& length, const std::string& text) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (text.size() >= sizeof address.sun_path) return false;
    if (!text.empty() && text.front() == '@') {
        // Abstract: a leading NUL, then the name without a terminator.
        std::memcpy(address.sun_path + 1, text.data() + 1, text.size() - 1);
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + text.size());
    } else {
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        length = static_cast<socklen_t>(sizeof address);
    }
    return true;
}

bool peer_is_our_user(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && cred.uid == ::getuid();
}

base::Status hand_over(const std::string& socket_address, const SecondStart& mine) {
    sockaddr_un address{};
    socklen_t address_length = 0;
    if (!fill_address(address, address_length, socket_address)) return base::fail("socket address too long");
    base::Json message = {{"args", mine.args}, {"cwd", mine.cwd}};
    std::string text = message.dump(-1, ' ', false, base::Json::error_handler_t::replace);
    // The running instance would drop it unread; say so here instead of after a wait.
    if (text.size() > kMaxMessage) {
        return base::fail(fmt::format("the arguments are too large to hand over ({} bytes, at most {})", text.size(),
                                      kMaxMessage));
    }
    // The first instance may still be binding its socket right after taking the lock.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return base::fail(fmt::format("socket: {}", std::strerror(errno)));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), address_length) == 0) {
            // An abstract name can be taken by anyone: our arguments (sign-in links) go only
            // to a process of our own user.
            if (!peer_is_our_user(fd)) {
                ::close(fd);
                return base::fail("the single-instance socket " + socket_address + " belongs to another user");
            }
            bool sent = write_all(fd, text);
            ::shutdown(fd, SHUT_WR);
            auto ack = sent ? read_all(fd, 5000) : std::nullopt;
            ::close(fd);
            if (ack && *ack == "ok") return base::ok();
            return base::fail("the running instance did not take the arguments");
        }
        ::close(fd);
        ::usleep(100 * 1000);
    }
    return base::fail("the running instance does not answer on " + socket_address);
}

}  // namespace

std::string SingleInstance::socket_address_for(const fs::path& folder, const std::string& identifier) {
    std::string path = (folder / (identifier + ".sock")).string();
    if (path.size() < sizeof(sockaddr_un{}.sun_path)) return path;
    // Too long for a socket path (a deep home folder): an abstract name derived from the
    // folder, so starts that share the folder still meet.
    std::string name = identifier.substr(0, 64);
    return fmt::format("@{}.{:016x}", name, stable_hash(folder.string()));
}

base::Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(
    const fs::path& folder, const std::string& identifier, const SecondStart& mine,
    Receiver receiver, StartRole& role) {
    role = StartRole::Primary;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // One name per real folder, however a start spells it.
    fs::path real = fs::canonical(folder, ec);
    if (ec) real = folder;
    const fs::path lock_path = real / (identifier + ".lock");
    const std::string socket_address = socket_address_for(real, identifier);

    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return base::fail(fmt::format("lock {}: {}", lock_path.string(), std::strerror(errno)));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd);
        if (errno != EWOULDBLOCK) return base::fail(fmt::format("lock: {}", std::strerror(errno)));
        // Another instance holds the lock: this start never runs a second one on the same data.
        auto sent = hand_over(socket_address, mine);
        if (!sent) {
            role = StartRole::Refused;
            return base::fail(sent.error());
        }
        role = StartRole::HandedOver;
        return std::unique_ptr<SingleInstance>();
    }

    std::unique_ptr<SingleInstance> self(new SingleInstance());
    self->lock_fd_ = lock_fd;
    self->socket_address_ = socket_address;
    self->receiver_ = std::move(receiver);
    const bool abstract = socket_address.front() == '@';
    // A socket file left by a crashed instance; we hold the lock.
    if (!abstract) ::unlink(socket_address.c_str());
    sockaddr_un address{};
    socklen_t address_length = 0;
    if (!fill_address(address, address_length, socket_address)) return base::fail("socket address too long");
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::fail(fmt::format("socket: {}", std::strerror(errno)));
    mode_t old_mask = ::umask(0077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), address_length);
    ::umask(old_mask);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        auto error = fmt::format("bind {}: {}", socket_address, std::strerror(errno));
        ::close(fd);
        return base::fail(error);
    }
    self->listen_fd_ = fd;
    if (::pipe2(self->stop_pipe_, O_CLOEXEC) != 0) return base::fail("pipe failed");
    self->thread_ = std::thread([raw = self.get()] { raw->serve(); });
    return self;
}

void SingleInstance::serve() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0 || (fds[1].revents & POLLIN) != 0) return;
        int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        // Only our own user may hand us arguments.
        bool same_user = peer_is_our_user(client);
        auto text = same_user ? read_all(client, 5000) : std::nullopt;
        auto message = text ? base::parse_json_lenient(*text) : std::nullopt;
        if (message && message->is_object() && (*message)["args"].is_array()) {
            SecondStart start;
            for (const auto& arg : (*message)["args"]) {
                if (arg.is_string()) start.args.push_back(arg.get<std::string>());
            }
            if ((*message)["cwd"].is_string()) start.cwd = (*message)["cwd"].get<std::string>();
            write_all(client, "ok");
            ::close(client);
            instance_logger()->info("second start handed over {} argument(s)", start.args.size());
            if (receiver_) receiver_(std::move(start));
        } else {
            ::close(client);
        }
    }
}

SingleInstance::~SingleInstance() {
    if (stop_pipe_[1] >= 0) {
        [[maybe_unused]] auto n = ::write(stop_pipe_[1], "x", 1);
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : {listen_fd_, stop_pipe_[0], stop_pipe_[1]}) {
        if (fd >= 0) ::close(fd);
    }
    if (listen_fd_ >= 0 && !socket_address_.starts_with('@')) ::unlink(socket_address_.c_str());
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace shell
