/*
 * Decodes UTF-8 one code point at a time and builds each text rule on that decoder: repair,
 * counting, column width, escaping and shortening. next_code_point never fails. A byte that starts
 * no well-formed sequence decodes to U+FFFD and advances one byte, so every loop makes progress
 * and resynchronises on the next byte. append_utf8 re-encodes what was decoded, which is how
 * outputs come out as valid UTF-8 even from malformed input. columns_of gives per-character widths
 * that screen_width and shortened_to_width add up.
 */
#include "model/text.h"

#include <cstdio>

namespace korvanex::report {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr const char* kEllipsis = "\u2026";

// Encodes one code point into one to four bytes with no range or surrogate check, so utf8_text
// writes any value as given. Example: é (0xE9) takes the second branch, 0xC0|0x03 = 0xC3 and
// 0x80|0x29 = 0xA9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool bidirectional_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

char32_t next_code_point(std::string_view text, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // at must be below text.size(); every caller loops while at < size.
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length = 0;
    char32_t c = 0;
    char32_t lowest = 0;
    // Lead bytes 0xC0 and 0xC1 could only start overlong two-byte forms, and 0xF5 and up would
    // exceed U+10FFFF, so they fall to the else branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        lowest = 0x10000;
    } else {
        ++at;
        return kReplacement;
    }
    // A sequence cut off by the end of text yields one replacement for its lead byte, and each
    // remaining byte is then judged on its own.
    if (at + length > text.size()) {
        ++at;
        return kReplacement;
    }
    for (std::size_t i = 1; i < length; ++i) {
        // Only the lead byte is consumed on a missing continuation, so the interrupting byte is
        // decoded next and may be a valid character itself.
        if ((byte(at + i) & 0xC0) != 0x80) {
            ++at;
            return kReplacement;
        }
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    // lowest rejects overlong forms: E0 80 80 decodes to 0, below 0x800. F4 90 80 80 passes the
    // lead check but decodes above U+10FFFF.
    if (c < lowest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++at;
        return kReplacement;
    }
    at += length;
    return c;
}

std::string valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = next_code_point(text, at);
        if (c == kReplacement && at - start == 1) {  // not the three bytes of a real U+FFFD
            append_utf8(out, kReplacement);
        } else {
            // A well-formed sequence, including a real U+FFFD, is copied byte for byte rather than
            // re-encoded.
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

std::string utf8_text(const std::u32string& characters) {
    std::string out;
    for (const char32_t c : characters) append_utf8(out, c);
    return out;
}

std::size_t character_count(std::string_view text) {
    std::size_t count = 0;
    // Each malformed byte counts as one character, matching the single U+FFFD that valid_utf8 puts
    // in its place.
    for (std::size_t at = 0; at < text.size(); ++count) next_code_point(text, at);
    return count;
}

namespace {

// A character's columns on a terminal: the East Asian Wide and Fullwidth
// ranges of Unicode's EastAsianWidth property (their main blocks), the
// combining marks and the zero-width characters.
std::size_t columns_of(char32_t c) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    static constexpr Range kNone[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
        {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
        {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    };
    static constexpr Range kTwo[] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},
        {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},
        {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    for (const Range& r : kNone) {
        if (c >= r.first && c <= r.last) return 0;
    }
    for (const Range& r : kTwo) {
        if (c >= r.first && c <= r.last) return 2;
    }
    // Anything in neither table counts as one column, including controls and the U+FFFD given for
    // a bad byte.
    return 1;
}

}  // namespace

std::size_t screen_width(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < text.size();) width += columns_of(next_code_point(text, at));
    return width;
}

std::string visible_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = next_code_point(text, at);
        char escape[8];
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(c));
            out += escape;
        } else if (c >= 0x80 && c <= 0x9F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else if (bidirectional_control(c)) {
            // As compilers and code hosts show them ("Trojan Source").
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        } else {
            // A bad byte decoded as U+FFFD is written as that character, which keeps the result
            // valid UTF-8.
            append_utf8(out, c);
        }
    }
    return out;
}

std::string trimmed(std::string_view text) {
    // Empty or all-whitespace text has no first non-space character and gives an empty string.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string first_characters(std::string_view text, std::size_t count) {
    std::string out;
    std::size_t at = 0;
    // Re-encoding each decoded code point repairs bad bytes as it goes. A count of 0 or empty text
    // gives an empty string.
    for (std::size_t n = 0; n < count && at < text.size(); ++n) append_utf8(out, next_code_point(text, at));
    return out;
}

std::string shortened(std::string_view text, std::size_t count) {
    std::u32string characters;
    for (std::size_t at = 0; at < text.size();) characters += next_code_point(text, at);
    std::string out;
    if (characters.size() <= count) {
        for (const char32_t c : characters) append_utf8(out, c);
        return out;
    }
    // Text longer than a count of zero gives nothing, since not even the ellipsis fits.
    if (count == 0) return out;
    // One character goes to the ellipsis and the head takes the larger half. Example: count 6 on
    // "abcdefghij" keeps 5, tail 2, head 3, giving "abc…ij".
    const std::size_t keep = count - 1;
    const std::size_t tail = keep / 2;
    const std::size_t head = keep - tail;
    for (std::size_t i = 0; i < head; ++i) append_utf8(out, characters[i]);
    out += kEllipsis;
    for (std::size_t i = characters.size() - tail; i < characters.size(); ++i) append_utf8(out, characters[i]);
    return out;
}

std::string shortened_to_width(std::string_view text, std::size_t width) {
    // Only text that already fits skips re-encoding; it still needs repair.
    if (screen_width(text) <= width) return valid_utf8(text);
    std::u32string characters;
    for (std::size_t at = 0; at < text.size();) characters += next_code_point(text, at);
    if (width == 0) return "";
    // The head takes the larger half of the columns left beside "…"; the
    // tail what the head leaves.
    const std::size_t keep = width - 1;
    std::size_t head_width = 0;
    std::size_t head = 0;
    // The head budget is keep - keep / 2. Example: width 6 gives keep 5 and a head budget of 3.
    // Leading wide characters then fit only one (2 ≤ 3, 4 > 3). The tail gets 5 - 2 = 3 columns,
    // so columns the head leaves unused pass to the tail.
    while (head < characters.size() && head_width + columns_of(characters[head]) <= keep - keep / 2) {
        head_width += columns_of(characters[head++]);
    }
    std::size_t tail_width = 0;
    std::size_t tail = characters.size();
    // The tail stops at head so the two never overlap. It also stops at the first character too
    // wide for the columns left, even if narrower ones precede it.
    while (tail > head && tail_width + columns_of(characters[tail - 1]) <= keep - head_width) {
        tail_width += columns_of(characters[--tail]);
    }
    std::string out;
    for (std::size_t i = 0; i < head; ++i) append_utf8(out, characters[i]);
    out += kEllipsis;
    for (std::size_t i = tail; i < characters.size(); ++i) append_utf8(out, characters[i]);
    return out;
}

}  // namespace korvanex::report
