#pragma once
// The core's answers and refusals that the page tests hold their scripted core to
// (web/test/core-samples.json). Each test binary checks the samples of the commands it serves,
// so a sample the core no longer gives fails here, not in a page test that trusts it.
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

#ifndef THEVORN_CORE_SAMPLES
#error "THEVORN_CORE_SAMPLES names web/test/core-samples.json"
#endif

namespace core_samples {

struct Sample {
    std::string cmd;    // a command's answer or refusal, or
    std::string event;  // an event's payload (in `answer`)
    base::Json args;
    std::optional<base::OrderedJson> answer;
    std::optional<std::string> error;
    bool shape_only = false;

    std::string label() const { return event.empty() ? cmd + " " + args.dump() : event; }
};

inline std::vector<Sample> all() {
    std::ifstream in(THEVORN_CORE_SAMPLES);
    std::ostringstream text;
    text << in.rdbuf();
    const auto doc = base::OrderedJson::parse(text.str());
    std::vector<Sample> samples;
    for (const auto& entry : doc.at("samples")) {
        Sample sample;
        sample.cmd = entry.value("cmd", "");
        sample.event = entry.value("event", "");
        sample.args = base::Json::parse(entry.value("args", base::OrderedJson::object()).dump());
        if (entry.contains("answer")) sample.answer = entry.at("answer");
        if (entry.contains("payload")) sample.answer = entry.at("payload");
        if (entry.contains("error")) sample.error = entry.at("error").get<std::string>();
        sample.shape_only = entry.value("compare", "") == "shape";
        samples.push_back(std::move(sample));
    }
    return samples;
}

// The samples of one command or event.
inline std::vector<Sample> of(std::string_view name) {
    std::vector<Sample> found;
    for (auto& sample : all()) {
        if (sample.cmd == name || sample.event == name) found.push_back(std::move(sample));
    }
    return found;
}

// The records of the samples, each with every key in its declared order.
inline base::OrderedJson records() {
    std::ifstream in(THEVORN_CORE_SAMPLES);
    std::ostringstream text;
    text << in.rdbuf();
    return base::OrderedJson::parse(text.str()).at("records");
}

inline std::string kind(const base::OrderedJson& v) {
    if (v.is_null()) return "null";
    if (v.is_number()) return "number";
    if (v.is_string()) return "string";
    if (v.is_boolean()) return "boolean";
    if (v.is_array()) return "array";
    return "object";
}

// Where `answer` leaves the shape of `sample` (the same keys in the same order, the same kinds
// of values, list items like the sample's first; a null inside the sample fixes nothing);
// empty when it keeps it. The page tests' scripted core reads samples by the same rule.
inline std::string shape_difference(const base::OrderedJson& sample, const base::OrderedJson& answer,
                                    const std::string& where = "") {
    const std::string at = where.empty() ? "the answer" : where;
    if (sample.is_null()) return "";
    if (sample.is_number()) return answer.is_number() || answer.is_null() ? "" : at + " is " + kind(answer) + ", not a number";
    if (kind(sample) != kind(answer)) return at + " is " + kind(answer) + ", not " + kind(sample);
    if (sample.is_array()) {
        if (sample.empty()) return "";
        for (std::size_t i = 0; i < answer.size(); ++i) {
            auto diff = shape_difference(sample[0], answer[i], where + "[" + std::to_string(i) + "]");
            if (!diff.empty()) return diff;
        }
        return "";
    }
    if (sample.is_object()) {
        std::string want;
        std::string got;
        for (const auto& [key, value] : sample.items()) want += key + ",";
        for (const auto& [key, value] : answer.items()) got += key + ",";
        if (want != got) return at + " has the keys " + got + " the sample " + want;
        for (const auto& [key, value] : sample.items()) {
            auto diff = shape_difference(value, answer.at(key), where + "." + key);
            if (!diff.empty()) return diff;
        }
    }
    return "";
}

// Empty when the core's answer text is the sample: equal values with keys in the same order,
// or, for a shape sample, the same shape.
inline std::string answer_difference(const Sample& sample, const std::string& answer_text) {
    const auto answer = base::OrderedJson::parse(answer_text);
    if (sample.shape_only) return shape_difference(*sample.answer, answer);
    if (answer != *sample.answer) return "the core answers " + answer.dump();
    return "";
}

}  // namespace core_samples
