/*
 * Reads the stored identifier or, when none is usable, creates and stores a new one, so later
 * calls with the same folder return the same value.
 */
#include "telemetry/client_id.hpp"

#include "base/ids.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "store/json_file.hpp"
#include "telemetry/capped_read.hpp"

namespace thevorn_overlay_lib::telemetry {

std::optional<std::string> ensure_client_id(const std::filesystem::path& data_dir) {
    const auto path = data_dir / kClientIdFile;
    // An oversized, unreadable or malformed file is treated like a missing one and gets replaced.
    if (auto text = read_capped(path); text && base::is_valid_utf8(*text)) {
        if (auto json = base::parse_json_lenient(*text); json && json->is_object()) {
            auto id = json->find("client_id");
            if (id != json->end() && id->is_string() && !id->get_ref<const std::string&>().empty()) {
                return id->get<std::string>();
            }
        }
    }
    auto fresh = base::uuid_v4();
    // An identifier that could not be stored is not returned, since the next call would produce a
    // different one.
    if (auto written = store::write_json_atomic(path, base::Json{{"client_id", fresh}}); !written) {
        base::log::get("thevorn_overlay_lib::telemetry")->warn("telemetry: cannot persist client_id: {}", written.error());
        return std::nullopt;
    }
    return fresh;
}

}  // namespace thevorn_overlay_lib::telemetry
