#pragma once
// A loopback stand-in for the player-tracking service: the overlay API ("/api/overlay/me" with
// a dinosaur that walks, turns, grows and meets its prime quests), its live-map layer and
// garage, the 3D viewer's files under "/cdn/skinviewer/", the Steam sign-in page that ends in a
// "vorn-overlay:" link (or a 302 to it), the web site's front page with its sign-in link,
// "/login" (sets the site's cookie), "/me" and the map, and a MyMemory-like "/get". Switches per
// path for the ways the service fails; every request is recorded.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

#include "request_log.hpp"

namespace thevorn_fakes {

inline constexpr const char* kTrackingToken = "ovl-demo-token-3f9a";
inline constexpr const char* kTrackingSteamId = "76561198000000042";
// The site's sign-in cookie as "/login" sets it: header, base64url of {"steamId":…}, signature.
inline constexpr const char* kTrackingCookieName = "vornpilot_player";
inline constexpr const char* kTrackingPlayerId = "pl42";

enum class TrackingFault {
    None,
    Unauthorized,          // 401
    Forbidden,             // 403
    NotFound,              // 404
    TooMany,               // 429
    ServerError,           // 500
    UnauthorizedInBody,    // 200 {"error":"unauthorized"}
    HtmlForJson,           // 200 with an HTML page
    Hold,                  // the answer waits until release_all() (or stop)
    CutBody,               // announces more than it sends
    Oversize,              // 200 with a body of oversize_bytes()
    RedirectOffOrigin,     // 302 to another origin (localhost instead of 127.0.0.1)
    QuotaText,             // MyMemory's quota answer
    EndlessBody,           // 200 without a length whose body never ends
    Redirect307OffOrigin,  // 307 to the same path on another origin (localhost)
};

// How the garage's actions answer.
enum class GarageMode {
    Immediate,        // {"ok":true,"action":…,"id":…} at once
    Error,            // {"error":"garage is busy"}
    Command,          // {"commandId":"cmd-N"}; its status turns final after `polls_until_final` polls
    NumericCommand,   // {"commandId":17}
    ErrorAndCommand,  // {"error":"garage is busy","commandId":"cmd-N"}
};

struct GarageScript {
    GarageMode mode = GarageMode::Immediate;
    int polls_until_final = 3;                 // 0: never final
    bool fails = false;                        // the final status is "failed" instead of "done"
    std::optional<std::string> failure_error;  // "error" of a failed status
};

struct TrackingRequest {
    std::string method;
    std::string path;
    std::string target;
    std::map<std::string, std::string> headers;  // lower-case names
    bool has_header(const std::string& lower_name) const { return headers.count(lower_name) != 0; }
    std::string header(const std::string& lower_name) const;
};

class TrackingFake {
public:
    TrackingFake();
    ~TrackingFake();
    TrackingFake(const TrackingFake&) = delete;
    TrackingFake& operator=(const TrackingFake&) = delete;

    bool start(int port = 0);
    void stop();
    std::string origin() const;
    // Points THEVORN_TRACKING_URL and THEVORN_TRANSLATE_URL here.
    void export_origin() const;

    // The tokens the overlay API accepts (kTrackingToken at first).
    void add_token(const std::string& token);
    void set_fault(const std::string& path, TrackingFault fault);
    void clear_faults();
    // The sign-in page answers with a 302 to the callback instead of a page with the link.
    void set_sign_in_redirect(bool redirect);
    // The sign-in page waits for a click on its link instead of following it by itself.
    void set_sign_in_waits(bool waits);
    void set_oversize_bytes(std::size_t bytes);
    void release_all();
    // Steps the walk has taken (one per answered "/api/overlay/me" or "/me").
    std::uint64_t steps() const;
    // The cookie value "/login" hands out and "/me" accepts.
    static std::string cookie_value();
    // The build id "/api/version" names.
    void set_build_id(std::string id);
    // "/map" says the live map is disabled; markers give no position.
    void set_map_disabled(bool disabled);
    // The markers endpoint answers {"ok":false}.
    void set_markers_off(bool off);

    // "/api/overlay/map" answers this body (none: the demo layer near the walk).
    void set_overlay_map_body(std::optional<std::string> body);
    // "/api/overlay/garage" answers this body (none: the demo garage).
    void set_garage_body(std::optional<std::string> body);
    void set_garage_script(GarageScript script);
    // Bodies of the garage's POSTs, in arrival order.
    std::vector<std::string> garage_post_bodies() const;
    // A file under "/cdn/skinviewer/" (path from there); others are the viewer's stand-ins, and
    // "test/sized-N.bin" / "test/unsized-N.bin" are N generated bytes with and without a length.
    void set_cdn_file(const std::string& path, std::string bytes);

    std::vector<TrackingRequest> requests() const;
    std::size_t request_count(const std::string& path) const;
    void clear_requests();
    bool wait_for_requests(const std::string& path, std::size_t count,
                           std::chrono::milliseconds wait = std::chrono::seconds(20)) const;

private:
    void handle(const httplib::Request& req, httplib::Response& res);
    bool apply_fault(TrackingFault fault, httplib::Response& res, std::unique_lock<std::mutex>& lock);
    std::string me_body();
    // The walk's next position: game X, Y and the heading.
    struct Step {
        double game_x, game_y, heading;
        std::uint64_t index;
    };
    Step next_step();
    std::string site_page(const Step& step) const;
    // The map layer, garage and viewer files; false when the path is none of theirs.
    bool handle_content(const httplib::Request& req, httplib::Response& res);
    bool bearer_known(const httplib::Request& req) const;

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> tokens_;
    std::map<std::string, TrackingFault> faults_;
    bool sign_in_redirect_ = false;
    bool sign_in_waits_ = false;
    std::string build_id_ = "build-1";
    bool map_disabled_ = false;
    bool markers_off_ = false;
    std::size_t oversize_bytes_ = std::size_t{4} * 1024 * 1024 + 1024;
    std::uint64_t steps_ = 0;
    std::uint64_t release_generation_ = 0;
    bool stopping_ = false;
    std::string current_target_;
    std::optional<std::string> overlay_map_body_;
    std::optional<std::string> garage_body_;
    GarageScript garage_script_;
    std::uint64_t next_command_ = 0;
    std::map<std::string, int> command_polls_;
    std::vector<std::string> garage_posts_;
    std::map<std::string, std::string> cdn_files_;
    RequestLog<TrackingRequest> log_;
};

}  // namespace thevorn_fakes
