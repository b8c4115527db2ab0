#pragma once
// The voice host: a small helper program (Chromium through Qt WebEngine) that runs the voice
// engine's page while voice is connected, since the program's own webviews have no WebRTC. The
// core starts it on the page's request, gives it a page of its own under the label "voice" over
// a local socket (the same commands and events as any page), relays its engine's store to every
// page and ends it once the engine is idle again.
#include <memory>
#include <string>

#include "base/result.hpp"

namespace shell {
class App;
}
namespace thevorn_overlay_lib::commands {
class Registry;
}

namespace thevorn_overlay_lib::app {

inline constexpr const char* kVoiceHostLabel = "voice";

// What the main page remembers of the user's microphone choices (its local storage), handed to
// the host's engine so that it starts with them. Empty texts: the engine's own defaults.
struct VoiceChoices {
    std::string mode;       // "ptt", "vad" or "open"
    std::string input_id;   // a device id of the host's engine, or "default"
    std::string output_id;  // likewise
};

class VoiceHostServices {
public:
    virtual ~VoiceHostServices() = default;
    // A host program exists to be started.
    virtual bool available() const = 0;
    virtual bool running() const = 0;
    // Starts the host with the page's choices (nothing when it runs already); main thread.
    virtual base::Status start(const VoiceChoices& choices) = 0;
    // The program quits: asks the host to leave, closes its page while the application still
    // exists and ends a host that stays; main thread.
    virtual void end() = 0;
};

// `voice_host_state` {available, running} and `voice_host_start` {mode?, inputId?, outputId?}.
void register_voice_host_commands(commands::Registry& registry);

// The process's one host supervisor, made at the first call.
std::shared_ptr<VoiceHostServices> voice_host(shell::App& app);

// Ends the process's host, when one was made (see VoiceHostServices::end).
void end_voice_host();

// A supervisor of `program` (empty: none) for `app`; the tests make their own.
std::shared_ptr<VoiceHostServices> make_voice_host(std::weak_ptr<shell::App> app, std::string program);

// The host page's address within the pages: "/voice.html" with the choices that are set and
// sound as its query (mode, input, output), percent-encoded.
std::string voice_host_page(const VoiceChoices& choices);

// The host program: THEVORN_VOICE_HOST when set (empty: none), else "thevorn-voice-host" beside
// the running executable; empty when there is none.
std::string voice_host_program();

}  // namespace thevorn_overlay_lib::app
