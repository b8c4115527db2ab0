#pragma once
// A loopback fake as a program of its own, for the demo and the end-to-end tests: its
// "--name value" switches, a file kept at what the fake has seen, and the serving loop, which
// binds 127.0.0.1 (port 0 picks a free one), prints the origin for the caller to export and
// serves until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace thevorn_fakes {

// The "--name value" pairs of the command line; a later pair of the same name wins.
class ProgramFlags {
public:
    ProgramFlags(int argc, char** argv) {
        for (int i = 1; i + 1 < argc; i += 2) values_[argv[i]] = argv[i + 1];
    }
    std::string get(const std::string& name, const std::string& fallback = {}) const {
        const auto it = values_.find(name);
        return it == values_.end() ? fallback : it->second;
    }
    bool has(const std::string& name) const { return values_.count(name) != 0; }
    bool is(const std::string& name, const std::string& value) const { return has(name) && get(name) == value; }
    int port() const { return std::atoi(get("--port", "0").c_str()); }

private:
    std::map<std::string, std::string> values_;
};

// Only the serving loop's signal wait may take SIGINT and SIGTERM: blocked before any thread of
// the program starts, so every thread inherits the mask.
inline sigset_t block_stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    return signals;
}

// Keeps `path` at the lines `lines` gives (rewritten whole, through a temporary file and a
// rename, whenever their number changed) until it goes, and once more as it goes. No path: idle.
class LogFileWriter {
public:
    LogFileWriter(std::string path, std::function<std::vector<std::string>()> lines)
        : path_(std::move(path)), lines_(std::move(lines)) {
        if (path_.empty()) return;
        block_stop_signals();
        thread_ = std::thread([this] {
            std::size_t written = static_cast<std::size_t>(-1);
            while (!done_.load()) {
                const auto seen = lines_();
                if (seen.size() != written) {
                    write(seen);
                    written = seen.size();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~LogFileWriter() {
        if (path_.empty()) return;
        done_.store(true);
        thread_.join();
        write(lines_());
    }
    LogFileWriter(const LogFileWriter&) = delete;
    LogFileWriter& operator=(const LogFileWriter&) = delete;

private:
    void write(const std::vector<std::string>& lines) const {
        const std::string temporary = path_ + ".tmp";
        {
            std::ofstream out(temporary, std::ios::trunc);
            for (const auto& line : lines) out << line << '\n';
        }
        std::rename(temporary.c_str(), path_.c_str());
    }

    std::string path_;
    std::function<std::vector<std::string>()> lines_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Prints one line on standard output at once (the caller reads them as they come).
inline void print_line(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

template <class Fake>
int serve_until_signal(Fake& fake, const char* name, int port, const std::vector<std::string>& more_lines = {}) {
    // Blocked before the server's threads start, so only sigwait below sees the signal.
    sigset_t signals = block_stop_signals();
    if (!fake.start(port)) {
        std::fprintf(stderr, "%s: cannot bind 127.0.0.1:%d\n", name, port);
        return 1;
    }
    print_line(fake.origin());
    for (const auto& line : more_lines) print_line(line);
    int received = 0;
    sigwait(&signals, &received);
    fake.stop();
    return 0;
}

}  // namespace thevorn_fakes
