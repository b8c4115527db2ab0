// The crash-quota reader and the crash-text scrub on any bytes: never crash; the scrub never
// leaves a held secret or the account name in its output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "telemetry/crash_quota.hpp"
#include "telemetry/crash_redaction.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace thevorn_overlay_lib::telemetry;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto quota = read_crash_quota(text);
    (void)write_crash_quota(quota).dump();
    const RedactionContext context{"/home/fuzzer", "fuzzer", {"held-secret-value"}};
    const auto clean = redact_user_paths(text, context);
    if (clean.find("held-secret-value") != std::string::npos) std::abort();
    if (clean.find("fuzzer") != std::string::npos) std::abort();
    return 0;
}
