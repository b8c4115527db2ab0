#pragma once
// The fake game program as a child process: commands go to its standard input, each answered
// with one line once the X server has seen it.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace wm_test {

class FakeGame {
public:
    // `argv0` other than empty: the name the program sees as its first argument.
    explicit FakeGame(std::vector<std::string> args, const std::string& program = THEVORN_FAKE_GAME,
                      const std::string& argv0 = {}) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<std::string> all{argv0.empty() ? program : argv0};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
        first_line_ = line();
    }
    ~FakeGame() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    FakeGame(const FakeGame&) = delete;
    FakeGame& operator=(const FakeGame&) = delete;

    pid_t pid() const { return pid_; }
    // "window 0x... pid N" once the main window is mapped.
    const std::string& started() const { return first_line_; }

    // Sends one command and answers the last line it printed ("ok", or "window 0x..." then "ok").
    std::string command(const std::string& text) {
        const std::string line_text = text + "\n";
        if (::write(to_, line_text.data(), line_text.size()) < 0) return {};
        std::string answer = line();
        if (answer.rfind("window ", 0) == 0) {
            last_window_ = answer;
            answer = line();
        }
        return answer;
    }
    const std::string& last_window() const { return last_window_; }

    // Waits for the program to end on its own; its exit status, or -1.
    int wait_exit() {
        int status = 0;
        if (pid_ <= 0 || ::waitpid(pid_, &status, 0) != pid_) return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    std::string line() {
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd fd{from_, POLLIN, 0};
            if (::poll(&fd, 1, 200) <= 0) continue;
            char c = 0;
            if (::read(from_, &c, 1) != 1) break;
            if (c == '\n') return text;
            text.push_back(c);
        }
        return text;
    }

    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string first_line_;
    std::string last_window_;
};

}  // namespace wm_test
