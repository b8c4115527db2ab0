#pragma once
// One running instance per user: a lock file plus a Unix socket, both named from one folder
// that every start of the same user computes alike. A later start hands its arguments and
// working folder to the first one and ends.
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

// What a start found: the lock free (it is now the instance), or another instance holding it,
// which took this start's arguments or did not.
enum class StartRole { Primary, HandedOver, Refused };

class SingleInstance {
public:
    using Receiver = std::function<void(SecondStart)>;  // called on the listener thread

    // Primary: holds the lock and listens. HandedOver: nullptr, the running instance took the
    // arguments. Refused: the lock is held but the hand-over failed (arguments over the size a
    // hand-over carries, an instance that does not answer); the error says why, and this start
    // must end all the same: the lock decides, never the hand-over. A lock that cannot be taken
    // at all (no folder for it) is an error with the role left Primary.
    static base::Result<std::unique_ptr<SingleInstance>> acquire(
        const std::filesystem::path& folder, const std::string& identifier,
        const SecondStart& mine, Receiver receiver, StartRole& role);

    // The most a hand-over carries, in bytes of its message.
    static constexpr std::size_t kMaxHandOverBytes = std::size_t{1} << 20;

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // The socket's address: a path in the folder, or, when that path is too long for a Unix
    // socket, an abstract name ("@..."), derived from the folder.
    const std::string& socket_address() const { return socket_address_; }

    // The address the instance of `folder` listens on.
    static std::string socket_address_for(const std::filesystem::path& folder, const std::string& identifier);

private:
    SingleInstance() = default;
    void serve();

    int lock_fd_ = -1;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    std::string socket_address_;
    Receiver receiver_;
    std::thread thread_;
};

}  // namespace shell
