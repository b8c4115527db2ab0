// Platform answers: the record readers never crash on any bytes, and whatever they accept is
// written in a form that reads back to a record written the same way again (non-finite numbers
// become null on the first write, so the text, not the record, is the fixed point).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "corvanth/json_value_reader.hpp"
#include "corvanth/platform_records.hpp"
#include "corvanth/platform_requests.hpp"

namespace {

using namespace thevorn_overlay_lib::corvanth;

template <class Record>
void check_written_form(const Record& record) {
    const std::string written = write_record(record);
    const auto again = read_record<Record>(written);
    if (!again) {
        std::fprintf(stderr, "written form refused: %s\n%s\n", again.error().c_str(), written.c_str());
        std::abort();
    }
    if (write_record(*again) != written) {
        std::fprintf(stderr, "written form is not stable:\n%s\n", written.c_str());
        std::abort();
    }
}

template <class Record>
void check(std::string_view text) {
    const auto record = read_record<Record>(text);
    if (!record) {
        if (record.error().empty()) std::abort();
        return;
    }
    check_written_form(*record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check<LiveDinoPayload>(bytes);
    check<StoragePayload>(decode_body_text(bytes));
    check<LiveDinosaur>(bytes);
    if (const auto value = read_json_value(bytes)) {
        const std::string written = base::to_compact_json(*value);
        const auto again = read_json_value(written);
        if (!again || base::to_compact_json(*again) != written) std::abort();
    }
    return 0;
}
