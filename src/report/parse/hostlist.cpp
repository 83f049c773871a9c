/*
 * Expands Slurm-style host lists into explicit names. expand_hostlist splits text on commas
 * outside brackets, and expand_name builds the cross product of a name's bracket groups.
 * expand_ranges turns each group into zero-padded numbers, and expand_hostlist_file splits a file
 * into whitespace-separated lists for expand_hostlist. Each stage checks kMaxHosts before growing
 * its output, so "n[1-999999999]" is refused before memory is spent on it. The first error stops
 * expansion and leaves its message in the result, with ok false.
 */
#include "parse/hostlist.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "model/text.h"

namespace korvanex::report {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A decimal bound of at most 18 digits.
bool parse_bound(std::string_view s, std::uint64_t& value) {
    // Eighteen digits keep a value below 10^18, so neither this loop nor a range's size can
    // overflow uint64. An empty bound, as in "[-3]", fails here.
    if (s.empty() || s.size() > 18) return false;
    value = 0;
    for (const char c : s) {
        if (!is_digit(c)) return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return true;
}

std::string zero_padded(std::uint64_t value, std::size_t width) {
    std::string digits = std::to_string(value);
    // width is the low bound's digit count, so "[08-10]" pads to two digits while "[8-10]" gives
    // 8, 9, 10.
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// The values of one bracket's text ("01-03,7"), appended to `out`.
bool expand_ranges(std::string_view ranges, std::vector<std::string>& out, std::string& error) {
    std::size_t start = 0;
    // The <= lets a trailing comma yield an empty last part, which parse_bound rejects; an empty
    // bracket "[]" fails the same way.
    while (start <= ranges.size()) {
        const std::size_t comma = std::min(ranges.find(',', start), ranges.size());
        const std::string_view part = ranges.substr(start, comma - start);
        // Only the first dash splits, so "1-2-3" leaves "2-3" as the high bound, which is not all
        // digits.
        const std::size_t dash = part.find('-');
        const std::string_view low_text = part.substr(0, dash);
        const std::string_view high_text = dash == std::string_view::npos ? low_text : part.substr(dash + 1);
        std::uint64_t low = 0;
        std::uint64_t high = 0;
        if (!parse_bound(low_text, low) || !parse_bound(high_text, high)) {
            error = "\"[" + std::string(ranges) + "]\": \"" + std::string(part) + "\" is not a number or a range N-M";
            return false;
        }
        if (high < low) {
            error = "\"[" + std::string(ranges) + "]\": the range " + std::string(part) + " runs backwards";
            return false;
        }
        // high - low >= room means the range's high - low + 1 values exceed the room left, tested
        // without the addition. Example: with 999998 values already held, room is 2, so "5-6"
        // passes and "5-7" fails.
        if (high - low >= kMaxHosts - out.size()) {
            error = "\"[" + std::string(ranges) + "]\": more than " + std::to_string(kMaxHosts) + " hosts";
            return false;
        }
        for (std::uint64_t v = low; v <= high; ++v) out.push_back(zero_padded(v, low_text.size()));
        start = comma + 1;
    }
    return true;
}

// One name with its brackets, every combination appended to `out`.
bool expand_name(std::string_view name, std::vector<std::string>& out, std::string& error) {
    // Starts with one empty name so that the first literal and first group extend it.
    std::vector<std::string> names = {""};
    std::size_t i = 0;
    while (i < name.size()) {
        const std::size_t open = name.find_first_of("[]", i);
        const std::size_t length = open == std::string_view::npos ? std::string_view::npos : open - i;
        const std::string_view literal = name.substr(i, length);
        for (std::string& n : names) n += literal;
        if (open == std::string_view::npos) break;
        const std::size_t close = name.find_first_of("[]", open + 1);
        // A ']' before any '[', a missing ']' or a second '[' before the close (nesting) all count
        // as unbalanced.
        if (name[open] == ']' || close == std::string_view::npos || name[close] == '[') {
            error = "\"" + std::string(name) + "\": unbalanced brackets";
            return false;
        }
        std::vector<std::string> values;
        if (!expand_ranges(name.substr(open + 1, close - open - 1), values, error)) return false;
        // The product is checked before combined is built. Example: "rack[1-2]-n[1-4]" goes from
        // rack1 and rack2, each extended by "-n", to 2 × 4 = 8 names, rack1-n1 through rack2-n4.
        if (names.size() * values.size() > kMaxHosts) {
            error = "\"" + std::string(name) + "\": more than " + std::to_string(kMaxHosts) + " hosts";
            return false;
        }
        std::vector<std::string> combined;
        combined.reserve(names.size() * values.size());
        for (const std::string& n : names) {
            for (const std::string& v : values) combined.push_back(n + v);
        }
        names = std::move(combined);
        i = close + 1;
    }
    if (out.size() + names.size() > kMaxHosts) {
        error = "more than " + std::to_string(kMaxHosts) + " hosts";
        return false;
    }
    out.insert(out.end(), names.begin(), names.end());
    return true;
}

}  // namespace

HostList expand_hostlist(std::string_view text) {
    HostList list;
    int depth = 0;
    std::size_t start = 0;
    // Running one step past the end with a synthetic comma flushes the last name.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const char c = i < text.size() ? text[i] : ',';
        if (c == '[') ++depth;
        if (c == ']') --depth;
        // Commas inside brackets belong to a range. At the end a name is flushed even with a
        // bracket still open, and expand_name then reports it as unbalanced.
        if (c != ',' || (depth > 0 && i < text.size())) continue;
        // Trimming allows spaces after commas; "a,,b" or a trailing comma gives an empty name and
        // an error.
        const std::string name = trimmed(text.substr(start, i - start));
        if (name.empty()) {
            list.error = "\"" + std::string(text) + "\": an empty host name";
            return list;
        }
        // On failure the hosts expanded so far stay in list.hosts, but ok stays false.
        if (!expand_name(name, list.hosts, list.error)) return list;
        start = i + 1;
    }
    list.ok = true;
    return list;
}

HostList expand_hostlist_file(std::string_view text) {
    HostList all;
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = text.size();
        std::string_view line = text.substr(line_start, line_end - line_start);
        // Everything from '#' to the line end is dropped, including a '#' inside a host list.
        line = line.substr(0, line.find('#'));
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && is_space(line[i])) ++i;
            std::size_t j = i;
            while (j < line.size() && !is_space(line[j])) ++j;
            if (j > i) {
                // Each whitespace-free token is a complete host list, so "a,b c" gives three
                // hosts.
                HostList part = expand_hostlist(line.substr(i, j - i));
                if (!part.ok || all.hosts.size() + part.hosts.size() > kMaxHosts) {
                    all.error = part.ok ? "more than " + std::to_string(kMaxHosts) + " hosts" : part.error;
                    return all;
                }
                all.hosts.insert(all.hosts.end(), part.hosts.begin(), part.hosts.end());
            }
            i = j;
        }
        // With no final line feed, line_end is text.size() and this step ends the loop. A '\r'
        // before the line feed is skipped as whitespace.
        line_start = line_end + 1;
    }
    all.ok = true;
    return all;
}

}  // namespace korvanex::report
