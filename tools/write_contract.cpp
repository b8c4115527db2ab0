// Build-time tool: writes the core's side of the page contract as JSON, from the program's own
// command table and event table, for the page tests' scripted bridge (and any other client of
// the bridge) to hold the pages to; with the two map calibrations, by which the core converts
// room coordinates.
//   write_contract OUT                 writes the contract to OUT
//   write_contract OUT --check COPY    also fails (exit 1) when COPY differs from it
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "app/command_binding.hpp"
#include "app/event_table.hpp"
#include "base/json.hpp"
#include "commands/registry.hpp"
#include "overlay_core/calibration.hpp"
#include "overlay_core/map_source.hpp"

namespace {

namespace cmd = thevorn_overlay_lib::commands;
namespace events = thevorn_overlay_lib::events;

// One command or event per line, so that a change reads as a one-line difference.
base::OrderedJson calibration(overlay_core::MapSource source) {
    const auto& cal = overlay_core::calibration_for_source(source);
    return {{"map", cal.map},         {"min_X", cal.min_X},
            {"max_X", cal.max_X},     {"min_Y", cal.min_Y},
            {"max_Y", cal.max_Y},     {"image_width_px", cal.image_width_px},
            {"image_height_px", cal.image_height_px}, {"north_offset_deg", cal.north_offset_deg}};
}

std::string contract_text() {
    std::ostringstream out;
    out << "{\n"
        << "  \"about\": \"The core's command table and event table as the pages see them, written by "
           "tools/write_contract.cpp. Do not edit: the test commands_contract compares this copy with what "
           "the core writes.\",\n";
    out << "  \"commands\": [\n";
    const auto commands = thevorn_overlay_lib::app::command_registry()->commands();
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const cmd::CommandSpec& spec = commands[i].spec;
        base::OrderedJson params = base::OrderedJson::array();
        for (const cmd::ParamSpec& param : spec.params()) {
            params.push_back({{"key", param.key}, {"kind", cmd::to_string(param.kind)}});
        }
        const base::OrderedJson row = {{"name", spec.name},
                                       {"mode", cmd::to_string(spec.mode)},
                                       {"params", params},
                                       {"answer", cmd::to_string(spec.answer)}};
        out << "    " << base::to_compact_json(row) << (i + 1 < commands.size() ? ",\n" : "\n");
    }
    out << "  ],\n";
    out << "  \"events\": [\n";
    const auto table = events::event_table();
    for (std::size_t i = 0; i < table.size(); ++i) {
        const base::OrderedJson row = {{"name", table[i].name}, {"core", table[i].from_core}, {"pages", table[i].from_pages}};
        out << "    " << base::to_compact_json(row) << (i + 1 < table.size() ? ",\n" : "\n");
    }
    out << "  ],\n";
    // The community render's, and the one both imagery sources share.
    out << "  \"calibrations\": {\n"
        << "    \"kestrow\": " << base::to_compact_json(calibration(overlay_core::MapSource::Kestrow)) << ",\n"
        << "    \"vornmaps\": " << base::to_compact_json(calibration(overlay_core::MapSource::VornmapsLight)) << "\n"
        << "  }\n}\n";
    return out.str();
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The first line where the two texts part, numbered from 1.
std::string first_difference(const std::string& a, const std::string& b) {
    std::istringstream left(a);
    std::istringstream right(b);
    std::string l;
    std::string r;
    for (int line = 1;; ++line) {
        const bool more_left = static_cast<bool>(std::getline(left, l));
        const bool more_right = static_cast<bool>(std::getline(right, r));
        if (!more_left && !more_right) return "";
        if (!more_left || !more_right || l != r) {
            return "line " + std::to_string(line) + ":\n  checked in: " + (more_right ? r : "(end)") +
                   "\n  core:       " + (more_left ? l : "(end)");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 4 && std::string_view(argv[2]) == "--check";
    if (argc != 2 && !check) {
        std::cerr << "usage: write_contract OUT [--check COPY]\n";
        return 2;
    }
    const std::string text = contract_text();
    const std::filesystem::path out = argv[1];
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
    if (read_all(out) != text) {
        std::ofstream file(out, std::ios::binary | std::ios::trunc);
        file << text;
        if (!file) {
            std::cerr << "cannot write " << out << "\n";
            return 1;
        }
    }
    if (!check) return 0;
    const std::filesystem::path copy = argv[3];
    const std::string held = read_all(copy);
    if (held == text) return 0;
    std::cerr << copy.string() << " differs from the contract the core writes (" << out.string() << "), at "
              << first_difference(text, held) << "\nCopy " << out.string() << " over it and update the pages and "
              << "their tests to the change.\n";
    return 1;
}
