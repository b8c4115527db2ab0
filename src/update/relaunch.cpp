/*
 * Starts a replacement program and learns through a pipe whether it came up. relaunch_app spawns
 * it with the write end as descriptor 3 and names that number in the environment; the child calls
 * report_good_start, and the parent reads the result in wait_until_ready. The parent can then
 * leave the child running, or kill and reap it with end.
 */
#include "update/relaunch.hpp"

#include "update/os_error.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace thevorn_overlay_lib::update {
namespace {

// The descriptor number the replacement finds its end of the pipe at.
constexpr int kChildReadyFd = 3;

}  // namespace

// The source is emptied so that its destructor cannot close the descriptor now owned here, and its
// end does nothing.
StartedProgram::StartedProgram(StartedProgram&& other) noexcept : pid_(other.pid_), ready_fd_(other.ready_fd_) {
    other.pid_ = -1;
    other.ready_fd_ = -1;
}

// Closes only the pipe; the program keeps running and is not reaped unless end was called.
StartedProgram::~StartedProgram() {
    if (ready_fd_ >= 0) ::close(ready_fd_);
}

bool StartedProgram::wait_until_ready(std::chrono::milliseconds limit) {
    if (ready_fd_ < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watch{ready_fd_, POLLIN, 0};
        // Each poll lasts at most a second, which keeps the count within an int. A limit of 2500
        // ms gives waits of about 1000, 1000 and 500 ms, with the time left recomputed on each
        // pass.
        const int ready = ::poll(&watch, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return false;
        if (ready == 0) continue;
        char byte = 0;
        const auto got = ::read(ready_fd_, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        // A byte is the good start; end of file means the program closed it unannounced or died.
        return got == 1;
    }
}

void StartedProgram::end() {
    // After end or a move the pid is -1, and kill with -1 would signal every process we may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

base::Result<StartedProgram> relaunch_app(const std::filesystem::path& path) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return base::fail(fmt::format("relaunch: {}", os_error(errno)));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 onto another number clears close-on-exec for the child's copy only.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], kChildReadyFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kChildReadyFd + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A signal mask and ignored signals survive exec, so the child gets an empty mask and default
    // handling of the three signals below.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    std::vector<std::string> env_texts;
    const std::string marker = std::string(kReadyFdVariable) + "=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // An inherited marker is dropped, so the child finds just the one added after the loop.
        if (std::strncmp(*entry, marker.c_str(), marker.size()) != 0) env_texts.emplace_back(*entry);
    }
    env_texts.push_back(marker + std::to_string(kChildReadyFd));
    std::vector<char*> env;
    // Pointers are taken once env_texts is complete, because its growth could move the strings and
    // leave them dangling.
    for (auto& text : env_texts) env.push_back(text.data());
    env.push_back(nullptr);
    std::string program = path.string();
    char* argv[] = {program.data(), nullptr};

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Our copy of the write end must go, or a child that dies would never read as end of file.
    ::close(pipe_fds[1]);
    if (spawned != 0) {
        ::close(pipe_fds[0]);
        // posix_spawn returns the error number itself, so errno is not consulted.
        return base::fail(fmt::format("relaunch: {}", os_error(spawned)));
    }
    return StartedProgram(pid, pipe_fds[0]);
}

void report_good_start() {
    const char* text = std::getenv(kReadyFdVariable);
    if (text == nullptr) return;
    const int fd = std::atoi(text);
    ::unsetenv(kReadyFdVariable);
    // atoi gives 0 for text that is not a number, so this refuses such text along with the three
    // standard streams.
    if (fd < 3) return;
    // Only a pipe is ours to write: a stale variable must not make us write into another file.
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    const char byte = '1';
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
    ::close(fd);
}

}  // namespace thevorn_overlay_lib::update
