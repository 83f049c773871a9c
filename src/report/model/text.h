// Text as bytes that every output can hold: UTF-8 repaired, control
// characters made visible, and names shortened on character boundaries.
//
// These rules are pure and sit in model/ so that the layers below export/
// may use them too: parse/ and io/ clean file names and error excerpts once,
// where they are read, and the printers of analysis/ show names with them.
// Each output format's own escaping (JSON, XML, Prometheus, Markdown, the
// terminal) is export/text.h, built on these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvanex::report {

// `text` with each byte that is not part of a well-formed UTF-8 sequence
// (a stray continuation byte, a truncated or overlong sequence, a surrogate,
// a code point above U+10FFFF, bytes 0xC0, 0xC1 and 0xF5 to 0xFF) replaced by
// U+FFFD. Well-formed text comes back unchanged.
std::string valid_utf8(std::string_view text);

// The code point at byte `at` of `text` and the byte after it; U+FFFD and one
// byte for a byte that does not start a well-formed sequence.
char32_t next_code_point(std::string_view text, std::size_t& at);

// `characters` written as UTF-8.
std::string utf8_text(const std::u32string& characters);

// How many characters (code points, after valid_utf8) `text` holds.
std::size_t character_count(std::string_view text);

// How many columns a terminal gives `text` (as valid UTF-8): two for each
// East Asian wide or fullwidth character (CJK, Hangul, kana, fullwidth forms,
// most emoji), none for combining marks and zero-width characters, one for
// every other.
std::size_t screen_width(std::string_view text);

// Whether `c` is one of the bidirectional embedding, override and isolate
// controls (U+202A to U+202E, U+2066 to U+2069), which reorder the text
// that follows them on the screen.
bool bidirectional_control(char32_t c);

// `text` as valid UTF-8 with every control character visible as an escape:
// \n, \r, \t, \xNN for the other C0 characters and DEL, \u00NN for the C1
// characters (U+0080 to U+009F), which some terminals obey too, and \u202E
// (upper-case hex) for the bidirectional controls.
std::string visible_text(std::string_view text);

// `text` without the spaces, tabs and line ends around it.
std::string trimmed(std::string_view text);

// The first `count` characters of `text` (as valid UTF-8).
std::string first_characters(std::string_view text, std::size_t count);

// `text` (as valid UTF-8) in at most `count` characters: when longer, its
// head and tail around "…" (U+2026), the tail one character shorter for an
// even count. Never cuts inside a character.
std::string shortened(std::string_view text, std::size_t count);

// `text` (as valid UTF-8) in at most `width` terminal columns: when wider,
// its head and tail around "…", as `shortened` does by characters.
std::string shortened_to_width(std::string_view text, std::size_t width);

}  // namespace korvanex::report
