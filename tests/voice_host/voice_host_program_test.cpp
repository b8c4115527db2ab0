// The voice host program against a stand-in core on its socket, with the core's own line
// writers: it asks for its page and the page's files, carries the page's bridge calls and their
// answers, delivers events, gives the microphone to its own page, keeps the page from going
// elsewhere, and ends when asked or when the core goes away.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "shell/remote_page.hpp"

// Runs the real host program as a child process and plays its core over a socket pair, one JSON
// message per line. A started host asks for files, which are answered from a map while the test
// waits for the page's next bridge call. The probe page reports what it sees through those calls
// and goes on only when they are answered, so the test's answers set the pace. The child has to be
// reaped exactly once, either when its exit status is read or when the run is destroyed.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Chromium's start is slow on a loaded machine; a step that takes longer than this has failed.
constexpr auto kStep = 60s;

// Each post gives a promise that settles with the core's answer, so the script stops at every
// await until the test replies. The microphone field is a track count on success and an error name
// on failure, which lets a failed expectation show the reason.
constexpr char kProbePage[] = R"HTML(<!doctype html><meta charset="utf-8"><script>
const post = (cmd, args) => webkit.messageHandlers.thevorn.postMessage(JSON.stringify({ cmd, args }));
globalThis.__thevornDeliver = (event, payload) => post('delivered', { event, payload });
(async () => {
  let microphone;
  try {
    const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
    microphone = stream.getAudioTracks().length;
    stream.getTracks().forEach((t) => t.stop());
  } catch (e) {
    microphone = String(e.name);
  }
  const envelope = await post('probe', { peer: typeof RTCPeerConnection, microphone, search: location.search });
  const missing = await import('/missing.js').then(() => 'loaded', () => 'refused');
  await post('answered', { envelope, missing });
  // Somewhere else would get the bridge too: the host does not go there.
  location.href = 'http://127.0.0.1:9/';
  setTimeout(() => post('still-here', { href: location.href }), 1500);
})();
</script>)HTML";

// The id has to go back with the answer, as it ties the reply to the waiting promise in the page.
struct Call {
    std::int64_t id = 0;
    std::string cmd;
    base::Json args;
};

// One run of the host program with the test as its core.
class HostRun {
public:
    HostRun() {
        std::string pattern = (fs::temp_directory_path() / "thevorn_voice_host_XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    }
    ~HostRun() {
        if (fd_ >= 0) ::close(fd_);
        // Kill and reap come before the directory is removed, because the host keeps its profile
        // in there and could still be writing to it.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Starts the host on `page`; its files come from `files` (path -> HTML), others are missing.
    bool start(const std::string& page, std::map<std::string, std::string> files) {
        files_ = std::move(files);
        int fds[2];
        // Both ends close on exec, so the child does not inherit the test's end. The copy that
        // spawn makes at descriptor 3 does not carry that flag and stays open in the host.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
        fd_ = fds[0];
        std::vector<std::string> args{THEVORN_VOICE_HOST_PROGRAM, "--socket-fd", "3", "--profile", (dir_ / "profile").string(),
                                      "--page", page};
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
        env.emplace_back("HOME=" + dir_.string());
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
        // The fake device only: the microphone must be granted by the host itself.
        env.emplace_back("QTWEBENGINE_CHROMIUM_FLAGS=--use-fake-device-for-media-stream --disable-gpu");
        // The test's copy of the host's end is closed right after the spawn. If it stayed open,
        // recv would not report the end of the stream when the host exits.
        pid_ = spawn(args, env, fds[1]);
        ::close(fds[1]);
        return pid_ > 0;
    }

    // The page's next bridge call; file requests met meanwhile are answered from `files`.
    std::optional<Call> next_call() {
        // The time limit applies to each line, not to the whole wait, so every file request met on
        // the way starts it afresh.
        for (;;) {
            auto line = next_line();
            if (!line) return std::nullopt;
            // Text that is not JSON gives a discarded value instead of an exception; it contains
            // neither key, so the call ends with nullopt below.
            const auto message = base::Json::parse(*line, nullptr, false);
            if (message.contains("asset")) {
                asked_.push_back(message.value("path", std::string()));
                const auto found = files_.find(message.value("path", std::string()));
                // A path outside the map becomes an error result, which asset_line passes on to
                // the host; this is how /missing.js gets refused.
                const base::Result<std::string> body =
                    found == files_.end() ? base::Result<std::string>(base::fail("missing")) : found->second;
                send(shell::remote_page::asset_line(message["asset"].get<std::int64_t>(), body, "text/html"));
                continue;
            }
            if (!message.contains("call")) return std::nullopt;
            // The page's message is JSON text inside a JSON string, so it needs a second parse. A
            // page that posts {} yields an empty cmd and null args.
            const auto inner = base::Json::parse(message.value("message", std::string()), nullptr, false);
            return Call{message["call"].get<std::int64_t>(), inner.value("cmd", std::string()), inner.value("args", base::Json())};
        }
    }

    // The paths of the files the host asked for, in order.
    const std::vector<std::string>& asked() const { return asked_; }

    void answer(const Call& call, const base::Json& envelope) {
        send(shell::remote_page::answer_line(call.id, envelope.dump()));
    }
    void send(const std::string& line) {
        // The newline ends the message. MSG_NOSIGNAL turns a write to a host that is gone into a
        // failed check; otherwise SIGPIPE would end the test program.
        const std::string text = line + '\n';
        ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
    }
    void close_socket() {
        ::close(fd_);
        // Marks the descriptor as closed, so the destructor does not close a number that may since
        // belong to something else.
        fd_ = -1;
    }

    // The host's exit status once it ended within `limit`.
    std::optional<int> ended(std::chrono::seconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                // The process is reaped now and its id may be reused, so the destructor must not
                // signal it.
                pid_ = -1;
                // A normal exit gives its own status, while death by a signal gives 128 plus the
                // signal, such as 137 for SIGKILL (9).
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Starts args[0], which must be a path since PATH is not searched, with exactly the given
    // environment. The pointer arrays borrow the strings of args and env, which outlive the spawn
    // call. A negative socket_fd leaves descriptor 3 unset.
    static pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int socket_fd) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (socket_fd >= 0) posix_spawn_file_actions_adddup2(&actions, socket_fd, 3);
        pid_t pid = -1;
        const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0 ? pid : -1;
    }

private:
    std::optional<std::string> next_line() {
        const auto end = std::chrono::steady_clock::now() + kStep;
        while (std::chrono::steady_clock::now() < end) {
            // Buffered text is searched before polling, because one read can bring several lines
            // and the socket may then stay quiet.
            if (const auto at = pending_.find('\n'); at != std::string::npos) {
                std::string line = pending_.substr(0, at);
                pending_.erase(0, at + 1);
                return line;
            }
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return std::nullopt;
            pending_.append(chunk, static_cast<std::size_t>(n));
        }
        return std::nullopt;
    }

    fs::path dir_;
    int fd_ = -1;
    pid_t pid_ = -1;
    // Bytes received but not yet returned as a line; a partial line waits here for its rest.
    std::string pending_;
    std::map<std::string, std::string> files_;
    std::vector<std::string> asked_;
};

TEST(VoiceHostProgram, CarriesThePagesCallsAnswersAndEventsAndEndsWhenAsked) {
    HostRun host;
    ASSERT_TRUE(host.start("/probe.html?mode=vad&input=mic%201", {{"/probe.html", kProbePage}}));

    const auto probe = host.next_call();
    ASSERT_TRUE(probe) << "no call from the host's page";
    EXPECT_EQ(probe->cmd, "probe");
    EXPECT_EQ(probe->args["peer"], "function") << "WebRTC in the host";
    EXPECT_EQ(probe->args["microphone"], 1) << "the microphone, granted to the host's own page";
    EXPECT_EQ(probe->args["search"], "?mode=vad&input=mic%201") << "the page address as the program gave it";
    host.answer(*probe, {{"ok", 42}});

    const auto answered = host.next_call();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->cmd, "answered");
    EXPECT_EQ(answered->args["envelope"], R"({"ok":42})") << "the answer reaches the page as the bridge's envelope";
    EXPECT_EQ(answered->args["missing"], "refused") << "a file the program does not have";
    // The query does not appear in the asked path, so the map is keyed by the bare path.
    EXPECT_EQ(host.asked(), (std::vector<std::string>{"/probe.html", "/missing.js"}));
    host.answer(*answered, {{"ok", nullptr}});

    host.send(shell::remote_page::event_line("voice://ptt", "true"));
    // The event and the page's 1.5 second timer may report in either order, so calls are gathered
    // by name until both are there.
    std::map<std::string, Call> seen;
    while (seen.size() < 2) {
        auto call = host.next_call();
        ASSERT_TRUE(call) << "seen " << seen.size();
        host.answer(*call, {{"ok", nullptr}});
        seen[call->cmd] = *call;
    }
    EXPECT_EQ(seen["delivered"].args, (base::Json{{"event", "voice://ptt"}, {"payload", true}}));
    // The timer still ran and the address is unchanged, so the attempt to leave neither replaced
    // the page nor stopped its script.
    EXPECT_EQ(seen["still-here"].args["href"], "thevorn://localhost/probe.html?mode=vad&input=mic%201");

    host.send(R"({"quit":true})");
    EXPECT_EQ(host.ended(), 0);
}

TEST(VoiceHostProgram, EndsWhenTheProgramGoesAwayAndRefusesToStartWithoutASocket) {
    HostRun host;
    ASSERT_TRUE(host.start("/probe.html", {{"/probe.html", "<!doctype html><script>webkit.messageHandlers.thevorn.postMessage('{}')</script>"}}));
    ASSERT_TRUE(host.next_call()) << "the page loaded";
    host.close_socket();
    EXPECT_EQ(host.ended(), 0);

    // No HostRun owns this process, so the test waits for it itself; the missing socket shows as
    // exit status 2.
    const pid_t bare = HostRun::spawn({THEVORN_VOICE_HOST_PROGRAM, "--profile", "/nonexistent"}, {"QT_QPA_PLATFORM=offscreen"}, -1);
    ASSERT_GT(bare, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(bare, &status, 0), bare);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
