// The text that leaves korvanex-report: UTF-8 repaired, names shortened on
// character boundaries, and each output's own escaping.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/text.h"

namespace korvanex::report {
namespace {

// The UTF-8 form of U+FFFD, the replacement character that each rejected byte becomes in the
// expected outputs below.
const std::string kFffd = "\uFFFD";

// Returns count euro signs, each one character but three bytes, so euros(2) is 2 characters and 6
// bytes; this separates character counts from byte counts.
std::string euros(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "\u20ac";
    return text;
}

TEST(Text, Utf8IsRepairedAndCutOnCharacters) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each bad sequence gives one replacement per byte; for example, the 3-byte surrogate gives
    // three U+FFFD. The last case is already valid, with a 4-byte character, and must come back
    // unchanged.
    const std::vector<Case> repairs = {
        {"h\xff", "h" + kFffd},
        {"\xe2\x82", kFffd + kFffd},                          // a euro sign cut short
        {"\xc0\xaf", kFffd + kFffd},                          // an overlong '/'
        {"\xed\xa0\x80", kFffd + kFffd + kFffd},              // a surrogate
        {"\xf4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
        {"\x80x", kFffd + "x"},                               // a stray continuation byte
        {"a" + kFffd + euros(2) + "\U0001D11E", "a" + kFffd + euros(2) + "\U0001D11E"},
    };
    for (const Case& c : repairs) EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;

    const std::string twelve = euros(12);
    // A limit equal to the character count leaves the text as it is.
    EXPECT_EQ(shortened(twelve, 12), twelve);
    // With a limit of 5, the ellipsis takes one character and the other 4 split 2 before and 2
    // after. With 6, the odd character goes to the front, giving 3 + ellipsis + 2.
    EXPECT_EQ(shortened(twelve, 5), euros(2) + "\u2026" + euros(2));
    EXPECT_EQ(shortened(twelve, 6), euros(3) + "\u2026" + euros(2));
    // Every limit from 0 to 13 must cut between characters, never inside a euro's three bytes, and
    // must stay within the limit counted in characters.
    for (std::size_t n = 0; n <= 13; ++n) {
        const std::string cut = shortened(twelve, n);
        EXPECT_EQ(valid_utf8(cut), cut) << n;
        EXPECT_LE(character_count(cut), n);
    }
    // Shortening also repairs invalid bytes, even when no cut is needed.
    EXPECT_EQ(shortened("h\xff", 5), "h" + kFffd);
    EXPECT_EQ(first_characters(twelve, 2), euros(2));
    // euros(2) is 6 bytes but only 2 characters, so padding it to width 4 adds two spaces.
    EXPECT_EQ(padded(euros(2), 4), euros(2) + "  ") << "padding counts characters, not bytes";
}

TEST(Text, EachOutputEscapesInItsOwnWay) {
    struct Case {
        std::string in;
        std::string xml;
        std::string prometheus;
        std::string markdown;
        std::string terminal;
    };
    // Columns are input, then the expected XML, Prometheus label, Markdown cell and terminal
    // forms, in that order.
    const std::vector<Case> cases = {
        {"q\"uote", "q&quot;uote", "q\\\"uote", "q\"uote", "q\"uote"},
        {"back\\slash", "back\\slash", "back\\\\slash", "back\\\\slash", "back\\slash"},
        {"new\nline", "new\\nline", "new\\nline", "new\\\\nline", "new\\nline"},
        {"esc\x1b]0;t\x07", "esc\\x1b]0;t\\x07", "esc\\\\x1b]0;t\\\\x07", "esc\\\\x1b\\]0;t\\\\x07",
         "esc\\x1b]0;t\\x07"},
        {"tab\tcr\r", "tab\\tcr\\r", "tab\\\\tcr\\\\r", "tab\\\\tcr\\\\r", "tab\\tcr\\r"},
        {"<tag>&amp;", "&lt;tag&gt;&amp;amp;", "<tag>&amp;", "&lt;tag&gt;&amp;amp;", "<tag>&amp;"},
        {"a|b*c_d`e", "a|b*c_d`e", "a|b*c_d`e", "a\\|b\\*c\\_d\\`e", "a|b*c_d`e"},
        {"h\xff", "h" + kFffd, "h" + kFffd, "h" + kFffd, "h" + kFffd},
        {"csi\xc2\x9b", "csi\\u009b", "csi\xc2\x9b", "csi\\\\u009b", "csi\\u009b"},
        {"\xef\xbf\xbe", kFffd, "\xef\xbf\xbe", "\xef\xbf\xbe", "\xef\xbf\xbe"},  // U+FFFE, not XML
        {euros(12), euros(12), euros(12), euros(12), euros(12)},
        // The bidirectional controls: U+202E (RLO), U+2066 (LRI), U+2069
        // (PDI) escaped; U+200F (RLM), a mark and no control, kept.
        {"ab\u202Edc\u2066x\u2069\u200F", "ab\\u202Edc\\u2066x\\u2069\u200F",
         "ab\\\\u202Edc\\\\u2066x\\\\u2069\u200F", "ab\\\\u202Edc\\\\u2066x\\\\u2069\u200F",
         "ab\\u202Edc\\u2066x\\u2069\u200F"},
        // GitHub's autolinks and strike-through stay text.
        {"~~x~~ https://h.example www.h.example a@b.org mailto:a 10:30",
         "~~x~~ https://h.example www.h.example a@b.org mailto:a 10:30",
         "~~x~~ https://h.example www.h.example a@b.org mailto:a 10:30",
         "\\~\\~x\\~\\~ https\\://h.example www\\.h.example a\\@b.org mailto\\:a 10:30",
         "~~x~~ https://h.example www.h.example a@b.org mailto:a 10:30"},
    };
    // Every input goes through all four escapers, so one row shows how they differ on the same
    // text.
    for (const Case& c : cases) {
        EXPECT_EQ(xml_text(c.in), c.xml) << c.in;
        EXPECT_EQ(prometheus_label(c.in), c.prometheus) << c.in;
        EXPECT_EQ(markdown_cell(c.in), c.markdown) << c.in;
        EXPECT_EQ(terminal_text(c.in), c.terminal) << c.in;
    }
    nlohmann::ordered_json j;
    j["host"] = "h\xff";
    // Invalid UTF-8 in a JSON value is replaced, so serialising it does not throw.
    EXPECT_EQ(json_text(j), "{\"host\":\"h" + kFffd + "\"}") << "replaced, never thrown";
    // The document form is indented by two spaces and ends with a newline.
    EXPECT_EQ(json_document(j), "{\n  \"host\": \"h" + kFffd + "\"\n}\n");
    j["host"] = "h\u202E";
    EXPECT_EQ(json_text(j), "{\"host\":\"h\\u202E\"}") << "an escape that reads back as the same name";
    EXPECT_EQ(nlohmann::json::parse(json_text(j))["host"], "h\u202E");
}

}  // namespace
}  // namespace korvanex::report
