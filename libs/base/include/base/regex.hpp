#pragma once
// RE2 behind a small wrapper: linear-time matching, leftmost-first, Unicode classes.
// `\d` becomes \p{Nd} and `\s` the Unicode White_Space set (also inside classes), since RE2
// reads both as ASCII.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace re2 {
class RE2;
}

namespace base {

// Rewrites \d, \D, \s, \S to their Unicode forms; everything else passes unchanged.
std::string unicode_regex_pattern(std::string_view pattern);

struct RegexMatch {
    std::size_t begin = 0;  // byte offset of the whole match
    std::size_t end = 0;
    // groups[0] is the whole match; an unmatched group is nullopt.
    std::vector<std::optional<std::string_view>> groups;
};

class Regex {
public:
    // Compiles the pattern after the Unicode rewrite; the error names RE2's complaint.
    static Result<Regex> compile(std::string_view pattern);

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    // First match starting at or after byte `from`.
    std::optional<RegexMatch> search(std::string_view text, std::size_t from = 0) const;
    // Successive non-overlapping matches from the start, at most `limit` of them.
    std::vector<RegexMatch> find_all(std::string_view text,
                                     std::size_t limit = static_cast<std::size_t>(-1)) const;
    bool full_match(std::string_view text) const;
    std::size_t group_count() const;

private:
    explicit Regex(std::unique_ptr<re2::RE2> re);
    std::unique_ptr<re2::RE2> re_;
};

}  // namespace base
