/*
 * Runs RE2 searches with patterns whose digit and space classes are widened to Unicode. compile()
 * rewrites the pattern, then builds the RE2 object that the other methods read. search() yields
 * the first match at or after an offset, and find_all() repeats it, moving the offset past each
 * match. Positions are byte offsets into the whole text, not relative to the starting offset.
 */
#include "base/regex.hpp"

#include <re2/re2.h>

namespace base {

namespace {

// RE2 has no Unicode White_Space class; these are its members.
constexpr std::string_view kWhiteSpaceMembers =
    "\\x{9}-\\x{D}\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}";

}  // namespace

std::string unicode_regex_pattern(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 32);
    // Tracks whether the scan is between brackets, where `\s` needs bare members rather than a
    // class of its own. An escape is read as a pair, so in `\\d` the second backslash does not
    // turn the `d` into a digit class.
    bool in_class = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char ch = pattern[i];
        if (ch == '\\' && i + 1 < pattern.size()) {
            const char next = pattern[++i];
            switch (next) {
                case 'd': out += "\\p{Nd}"; break;
                case 'D': out += "\\P{Nd}"; break;
                case 's':
                    if (in_class) {
                        out += kWhiteSpaceMembers;
                    } else {
                        out += "[";
                        out += kWhiteSpaceMembers;
                        out += "]";
                    }
                    break;
                case 'S':
                    // A negated set cannot be spliced into another class; outside one it can.
                    out += "[^";
                    out += kWhiteSpaceMembers;
                    out += "]";
                    break;
                default:
                    out.push_back('\\');
                    out.push_back(next);
            }
            continue;
        }
        if (!in_class && ch == '[') {
            in_class = true;
            out.push_back(ch);
            // A leading ']' (or '^]') is a literal member, not the end of the class.
            if (i + 1 < pattern.size() && pattern[i + 1] == '^') out.push_back(pattern[++i]);
            if (i + 1 < pattern.size() && pattern[i + 1] == ']') out.push_back(pattern[++i]);
            continue;
        }
        if (in_class && ch == ']') in_class = false;
        out.push_back(ch);
    }
    return out;
}

Regex::Regex(std::unique_ptr<re2::RE2> re) : re_(std::move(re)) {}
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;
Regex::~Regex() = default;

Result<Regex> Regex::compile(std::string_view pattern) {
    re2::RE2::Options options;
    options.set_encoding(re2::RE2::Options::EncodingUTF8);
    options.set_log_errors(false);
    // With this off, the first alternative that fits wins, as in Perl: `a|ab` on "ab" matches "a".
    options.set_longest_match(false);
    auto re = std::make_unique<re2::RE2>(unicode_regex_pattern(pattern), options);
    if (!re->ok()) return fail("invalid pattern: " + re->error());
    return Regex(std::move(re));
}

std::size_t Regex::group_count() const {
    return static_cast<std::size_t>(re_->NumberOfCapturingGroups());
}

std::optional<RegexMatch> Regex::search(std::string_view text, std::size_t from) const {
    if (from > text.size()) return std::nullopt;
    // One more than the groups in the pattern, for the whole match in pieces[0].
    const int groups = re_->NumberOfCapturingGroups() + 1;
    std::vector<re2::StringPiece> pieces(static_cast<std::size_t>(groups));
    // Takes the full text with an offset, not a cut view, so that `^` and `\b` at `from` are
    // judged by what precedes it.
    if (!re_->Match(re2::StringPiece(text.data(), text.size()), from, text.size(),
                    re2::RE2::UNANCHORED, pieces.data(), groups)) {
        return std::nullopt;
    }
    RegexMatch match;
    match.begin = static_cast<std::size_t>(pieces[0].data() - text.data());
    match.end = match.begin + pieces[0].size();
    match.groups.reserve(pieces.size());
    for (const auto& piece : pieces) {
        // Null data marks a group that took no part: `(a)|(b)` on "b" gives no value for group 1
        // and "b" for group 2.
        if (piece.data() == nullptr) {
            match.groups.emplace_back(std::nullopt);
        } else {
            match.groups.emplace_back(std::string_view(piece.data(), piece.size()));
        }
    }
    return match;
}

std::vector<RegexMatch> Regex::find_all(std::string_view text, std::size_t limit) const {
    std::vector<RegexMatch> matches;
    std::size_t from = 0;
    while (matches.size() < limit && from <= text.size()) {
        auto match = search(text, from);
        if (!match) break;
        // Searching again from the same place would find the same empty match forever. `x*` on "a"
        // plus a two-byte character gives matches at 0, 1 and 3; the next start, 4, is past the
        // size and ends the loop.
        if (match->end == match->begin) {
            // Step past an empty match by one whole UTF-8 sequence.
            std::size_t next = match->end + 1;
            while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) {
                ++next;
            }
            from = next;
        } else {
            from = match->end;
        }
        matches.push_back(std::move(*match));
    }
    return matches;
}

bool Regex::full_match(std::string_view text) const {
    return re2::RE2::FullMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

}  // namespace base
