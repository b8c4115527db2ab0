#pragma once
// The skin paths of the platform fake, with state: the applied skin and draft, a cooldown after
// each apply (SKIN_COOLDOWN while it runs), presets up to a limit (PRESET_LIMIT), share links
// with eight-character codes, the applied history and the glitch, entomb and exclusive
// catalogues. Not thread-safe: the platform fake calls it under its own lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace thevorn_fakes {

struct SkinAnswer {
    int status = 200;
    nlohmann::ordered_json body;
};

class SkinPlatformFake {
public:
    using Clock = std::function<std::chrono::milliseconds()>;
    explicit SkinPlatformFake(Clock now = {});

    // True when the path is one of the skin paths (they answer through `serve`).
    static bool handles(const std::string& path);
    // method, decoded path, the "code" query value, the request body.
    SkinAnswer serve(const std::string& method, const std::string& path, const std::string& code,
                     const std::string& body);

    void set_cooldown_minutes(int minutes) { cooldown_minutes_ = minutes; }
    void set_preset_limit(std::size_t limit) { preset_limit_ = limit; }

private:
    SkinAnswer overview() const;
    std::int64_t remaining_ms() const;
    void record_applied(nlohmann::ordered_json entry);
    std::string fresh_code();

    Clock now_;
    int cooldown_minutes_ = 1;
    std::size_t preset_limit_ = 30;
    std::chrono::milliseconds cooldown_until_{0};
    nlohmann::ordered_json applied_;
    nlohmann::ordered_json draft_;
    nlohmann::ordered_json presets_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json shares_ = nlohmann::ordered_json::array();
    nlohmann::ordered_json history_ = nlohmann::ordered_json::array();
    std::uint64_t serial_ = 0;
};

}  // namespace thevorn_fakes
