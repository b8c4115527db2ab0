#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/log.hpp"

namespace shell {
namespace {

namespace fs = std::filesystem;

auto logger() { return base::log::get("thevorn_overlay_lib::single_instance"); }

constexpr std::size_t kMaxMessage = 1 << 20;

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

bool fill_address(sockaddr_un& address, const fs::path& path) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

base::Status hand_over(const fs::path& socket_path, const SecondStart& mine) {
    sockaddr_un address{};
    if (!fill_address(address, socket_path)) return base::fail("socket path too long");
    base::Json message = {{"args", mine.args}, {"cwd", mine.cwd}};
    std::string text = message.dump(-1, ' ', false, base::Json::error_handler_t::replace);
    // The first instance may still be binding its socket right after taking the lock.
    for (int attempt = 0; attempt < 50; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return base::fail(fmt::format("socket: {}", std::strerror(errno)));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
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
    return base::fail("the running instance does not answer on " + socket_path.string());
}

}  // namespace

fs::path SingleInstance::default_folder(const fs::path& fallback) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return runtime;
    }
    return fallback;
}

base::Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(
    const fs::path& folder, const std::string& identifier, const SecondStart& mine,
    Receiver receiver, bool& handed_over) {
    handed_over = false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path lock_path = folder / (identifier + ".lock");
    const fs::path socket_path = folder / (identifier + ".sock");

    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return base::fail(fmt::format("lock {}: {}", lock_path.string(), std::strerror(errno)));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(lock_fd);
        if (errno != EWOULDBLOCK) return base::fail(fmt::format("lock: {}", std::strerror(errno)));
        auto sent = hand_over(socket_path, mine);
        if (!sent) return base::fail(sent.error());
        handed_over = true;
        return std::unique_ptr<SingleInstance>();
    }

    std::unique_ptr<SingleInstance> self(new SingleInstance());
    self->lock_fd_ = lock_fd;
    self->socket_path_ = socket_path;
    self->receiver_ = std::move(receiver);
    ::unlink(socket_path.c_str());  // a socket left by a crashed instance; we hold the lock
    sockaddr_un address{};
    if (!fill_address(address, socket_path)) return base::fail("socket path too long");
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::fail(fmt::format("socket: {}", std::strerror(errno)));
    mode_t old_mask = ::umask(0077);
    int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::umask(old_mask);
    if (bound != 0 || ::listen(fd, 8) != 0) {
        auto error = fmt::format("bind {}: {}", socket_path.string(), std::strerror(errno));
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
        ucred cred{};
        socklen_t length = sizeof cred;
        bool same_user = ::getsockopt(client, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 &&
                         cred.uid == ::getuid();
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
            logger()->info("second start handed over {} argument(s)", start.args.size());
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
    if (listen_fd_ >= 0) ::unlink(socket_path_.c_str());
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace shell
