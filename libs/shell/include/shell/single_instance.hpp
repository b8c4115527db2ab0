#pragma once
// One running instance per user: a lock file plus a Unix socket. A later start hands its
// arguments and working folder to the first one and ends.
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/result.hpp"

namespace shell {

struct SecondStart {
    std::vector<std::string> args;
    std::string cwd;
};

class SingleInstance {
public:
    using Receiver = std::function<void(SecondStart)>;  // called on the listener thread

    // XDG_RUNTIME_DIR when set and usable, else `fallback`.
    static std::filesystem::path default_folder(const std::filesystem::path& fallback);

    // Primary: holds the lock and listens. Secondary: nullptr after the hand-over succeeded.
    // `handed_over` tells which.
    static base::Result<std::unique_ptr<SingleInstance>> acquire(
        const std::filesystem::path& folder, const std::string& identifier,
        const SecondStart& mine, Receiver receiver, bool& handed_over);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    SingleInstance() = default;
    void serve();

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::filesystem::path socket_path_;
    Receiver receiver_;
    std::thread thread_;
};

}  // namespace shell
