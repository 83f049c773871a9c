/*
 * Reads the text printed by one korvanex run against a fixed line grammar and fills a Report,
 * stopping at the first line that does not fit. parse_report skips a UTF-8 mark or converts marked
 * UTF-16LE to UTF-8, then hands the text to a Parser. Parser::parse walks the grammar in order.
 * Each expect call takes the next line and matches it against one or more Patterns, whose '#'
 * placeholders capture field text into fields_. The get overloads then convert those fields into
 * the report's optionals. Two kinds of error are kept in error_: fail for a line of the wrong form
 * or out of range, and refuse for a well-formed line whose values contradict the report.
 */
#include "parse/report_parser.h"

#include "model/figures.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "model/format.h"
#include "model/text.h"
#include "probe/memory.h"

namespace korvanex::report {

namespace {

// Placeholders of a line pattern; every other character is literal.
constexpr char kMark = '#';
constexpr char kUnsigned = 'u';  // unsigned decimal
constexpr char kSigned = 'i';    // decimal with an optional minus sign
constexpr char kRest = 's';      // the rest of the line, one of the pattern's choices
constexpr char kVendor = 'v';    // the rest of the line, 1 to 12 printable characters
// '1', '2' and '3': a fixed-point number with that many decimals.

constexpr std::size_t kVendorMaxLength = 12;
// Upper and lower bounds handed to the get overloads, so a field that parses as a 64-bit number is
// still rejected when it overflows the narrower type it is stored as.
constexpr std::uint64_t kMax32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kMinInt32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMaxInt64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinInt64 = std::numeric_limits<std::int64_t>::min();

const std::vector<std::string> kYesNo = {"yes", "no"};

// One allowed form of a line. When a pattern holds several '#s' placeholders, each of them is
// checked against the same choices list.
struct Pattern {
    std::string text;
    std::vector<std::string> choices;  // the values allowed for '#s'
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of a decimal integer without leading zeros at the start of `s`; 0
// when there is none.
std::size_t integer_length(std::string_view s) {
    // Examples: "64 bytes" gives 2, "0" gives 1, "0123" gives 0 because of its leading zero, and
    // "x" gives 0.
    std::size_t n = 0;
    while (n < s.size() && is_digit(s[n])) ++n;
    if (n > 1 && s[0] == '0') return 0;
    return n;
}

// Length of the placeholder's text at the start of `s`, 0 when it does not
// start there.
std::size_t placeholder_length(char kind, std::string_view s) {
    // Placeholders are matched greedily with no backtracking, so '#s' and '#v', which take the
    // whole remainder, only work as the last placeholder of a pattern.
    switch (kind) {
        case kUnsigned:
            return integer_length(s);
        case kSigned: {
            // "-12" gives 3, while a lone "-" gives 0. "-0" gives 2 here and is refused later by
            // the signed get.
            const std::size_t sign = !s.empty() && s[0] == '-' ? 1 : 0;
            const std::size_t n = integer_length(s.substr(sign));
            return n == 0 ? 0 : sign + n;
        }
        case '1':
        case '2':
        case '3': {
            // For '2' and "37.45 MiB", integer_length gives 2, s[2] is '.', and two digits follow,
            // so the length is 5 and " MiB" is left for the literal part of the pattern.
            const std::size_t decimals = static_cast<std::size_t>(kind - '0');
            const std::size_t n = integer_length(s);
            if (n == 0 || n + 1 + decimals > s.size() || s[n] != '.') return 0;
            for (std::size_t k = n + 1; k < n + 1 + decimals; ++k) {
                if (!is_digit(s[k])) return 0;
            }
            return n + 1 + decimals;
        }
        case kVendor: {
            // The whole remainder must be 1 to 12 printable ASCII characters, so a longer vendor
            // string makes the line fail to match rather than being cut.
            if (s.empty() || s.size() > kVendorMaxLength) return 0;
            for (const char c : s) {
                if (c < ' ' || c > '~') return 0;
            }
            return s.size();
        }
        default:  // kRest
            // An empty remainder gives 0, so '#s' never matches an empty field.
            return s.size();
    }
}

// Matches a whole line against a pattern and collects the placeholders' text.
bool match(std::string_view line, const Pattern& pattern, std::vector<std::string_view>& fields) {
    // Literal characters must match one for one. A '#' that ends the pattern has no kind and is
    // compared as a literal '#'.
    fields.clear();
    const std::string_view p = pattern.text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == kMark && i + 1 < p.size()) {
            const char kind = p[++i];
            const std::size_t n = placeholder_length(kind, line.substr(at));
            if (n == 0) return false;
            const std::string_view field = line.substr(at, n);
            if (kind == kRest) {
                bool known = false;
                // The remainder must equal one choice exactly; a prefix or a longer text does not
                // match.
                for (const std::string& choice : pattern.choices) known = known || field == choice;
                if (!known) return false;
            }
            fields.push_back(field);
            at += n;
        } else {
            if (at >= line.size() || line[at] != p[i]) return false;
            ++at;
        }
    }
    // Text left after the pattern is used up means no match, so trailing spaces fail a line.
    return at == line.size();
}

// The pattern as a reader sees it: "<n>" for a number and so on, one quoted
// line per choice.
std::string describe(const Pattern& pattern) {
    // Starts from one empty line. Each '#s' multiplies the lines by its choices, so "    AVX2
    // usable        #s" with kYesNo describes two quoted lines joined by " or ".
    std::vector<std::string> lines(1);
    const std::string& p = pattern.text;
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] != kMark || i + 1 >= p.size()) {
            for (std::string& l : lines) l += p[i];
            continue;
        }
        const char kind = p[++i];
        if (kind == kRest) {
            std::vector<std::string> expanded;
            for (const std::string& l : lines) {
                for (const std::string& choice : pattern.choices) expanded.push_back(l + choice);
            }
            lines = expanded;
            continue;
        }
        // Any kind other than u, i, 1, 2, 3 and s is shown as "<vendor>".
        const char* shown = kind == kUnsigned ? "<n>"
                            : kind == kSigned ? "<integer>"
                            : kind == '1'     ? "<0.0>"
                            : kind == '2'     ? "<0.00>"
                            : kind == '3'     ? "<0.000>"
                                              : "<vendor>";
        for (std::string& l : lines) l += shown;
    }
    std::string text;
    for (const std::string& l : lines) text += (text.empty() ? "\"" : " or \"") + l + "\"";
    return text;
}

// What a line of `patterns` looks like, for the error of a line that is not
// one of them.
std::string describe(const std::vector<Pattern>& patterns) {
    std::string text;
    for (const Pattern& p : patterns) text += (text.empty() ? "" : " or ") + describe(p);
    return text;
}

constexpr std::size_t kShownLineLength = 80;

// A line as an error shows it: quoted, as valid UTF-8 with control
// characters visible as escapes, cut after kShownLineLength characters.
std::string shown_line(std::string_view line) {
    // The cut is counted in characters, so a multi-byte UTF-8 character is never split; "..."
    // after the closing quote marks a cut line.
    const bool cut = character_count(line) > kShownLineLength;
    return "\"" + visible_text(first_characters(line, kShownLineLength)) + (cut ? "\"..." : "\"");
}

// from_chars reports overflow as an error, and it must consume the whole field; the match has
// already limited the field to digits.
bool to_unsigned(std::string_view text, std::uint64_t max, std::uint64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value <= max;
}

bool to_signed(std::string_view text, std::int64_t min, std::int64_t max, std::int64_t& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= min && value <= max;
}

bool to_double(std::string_view text, double& value) {
    // strtod sets ERANGE on overflow or underflow. Non-finite results are rejected as well, so
    // only a finite value in range is stored.
    const std::string copy(text);  // strtod needs a terminated string
    errno = 0;
    value = std::strtod(copy.c_str(), nullptr);
    return errno == 0 && std::isfinite(value);
}

// Reads one text once: pos_, line_number_ and end_is_incomplete_ are never reset, so a second run
// would carry on from where the first stopped.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    // error is copied into the result only on failure; a successful result keeps a default
    // ParseError.
    ParseResult run() {
        ParseResult result;
        result.ok = parse(result.report);
        if (!result.ok) result.error = error_;
        return result;
    }

private:
    // Ended means the text stopped at a line boundary where an incomplete report is allowed.
    // Failed means error_ is already set.
    enum class Step { Matched, Ended, Failed };

    std::string_view text_;
    // pos_ is the offset of the next unread line. line_number_ is the 1-based number of the last
    // line taken, and it also advances when the text has ended, so an error names the missing
    // line.
    std::size_t pos_ = 0;
    std::size_t line_number_ = 0;
    bool end_is_incomplete_ = false;  // the text may end here: an incomplete report
    // Views into text_ for the placeholders of the last matched line, in pattern order. Each
    // expect overwrites them, so they must be read before the next expect.
    std::vector<std::string_view> fields_;
    // Index of the pattern that matched in the last expect call; it equals the pattern count after
    // a failure.
    std::size_t matched_ = 0;  // which of the patterns matched
    ParseError error_;
    // Kept from the share policy line so check_buffer, run in section [3], can compare the buffer
    // against it and name that line in its error.
    std::size_t policy_line_ = 0;  // the share policy line, with the buffer in MiB
    std::string policy_mib_;

    // The buffer line against the bounds of the buffer and the other ways
    // the report states its length.
    bool check_buffer(const Report& r, std::string_view mib) {
        // Called right after buffer_bytes is set, so the dereference always has a value. The
        // checks run in order: bounds, the MiB text, then the policy that chose the buffer.
        const std::uint64_t bytes = *r.buffer_bytes;
        if (bytes < buffer_limits::kFloorBytes || bytes > buffer_limits::kCapBytes) {
            return refuse("a buffer of " + std::to_string(bytes) + " bytes, outside the 32 MiB floor (" +
                          std::to_string(buffer_limits::kFloorBytes) + " bytes) and the 4096 MiB cap (" +
                          std::to_string(buffer_limits::kCapBytes) + " bytes)");
        }
        const double exact = static_cast<double>(bytes) / kBytesPerMiB;
        // The comparison is made on text, so the MiB field must be exactly the two-decimal
        // rendering; "37.4" is refused where the bytes give "37.40".
        if (format_number("%.2f", exact) != mib) {
            return refuse(std::string(mib) + " MiB, but " + std::to_string(bytes) + " bytes are " +
                          format_number("%.2f", exact) + " MiB");
        }
        // The share policy line prints one decimal, so the buffer is re-rendered with "%.1f" to
        // compare with it. policy_mib_ is set only in the share branch.
        if (r.buffer_policy == "share" && format_number("%.1f", exact) != policy_mib_) {
            return refuse(std::to_string(bytes) + " bytes, but the buffer policy line (line " +
                          std::to_string(policy_line_) + ") gives " + policy_mib_ + " MiB");
        }
        if (r.buffer_policy == "fixed" && bytes != buffer_limits::kFixedNormalBytes) {
            return refuse(std::to_string(bytes) + " bytes, but the fixed policy's buffer is " +
                          std::to_string(buffer_limits::kFixedNormalBytes) + " bytes");
        }
        return true;
    }

    // The verdict word against the checksums above it.
    bool check_invariant(const Report& r) {
        // Runs only when AVX2 is usable, after the scalar checksum and single checksum are read.
        // peak_checksum is set only with more than one thread, so an unset entry is skipped.
        std::string differing;
        const std::pair<const char*, const std::optional<std::int64_t>*> avx2[] = {
            {"AVX2 single", &r.single_checksum}, {"AVX2 peak", &r.peak_checksum}};
        for (const auto& [name, sum] : avx2) {
            if (*sum && **sum != *r.scalar_checksum) {
                differing += (differing.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(**sum);
            }
        }
        const bool match = *r.invariant == "MATCH";
        if (match && !differing.empty()) {
            // The verb agrees with the count: with only the single checksum differing, say 5
            // against a scalar 7, the text reads "MATCH where AVX2 single 5 differs from the
            // scalar checksum 7".
            return refuse("MATCH where " + differing + " differ" + (differing.find(',') == std::string::npos ? "s" : "") +
                          " from the scalar checksum " + std::to_string(*r.scalar_checksum));
        }
        if (!match && differing.empty()) {
            return refuse("MISMATCH where every checksum is " + std::to_string(*r.scalar_checksum));
        }
        return true;
    }

    // Set by expect before matching, so refuse, which runs after a successful match, quotes the
    // line whose values it rejects.
    std::string_view line_;  // the line last taken

    // Returns false so callers can return it directly. The number-range and figure-bound errors
    // use it too, so they show as "expected ...".
    bool fail(std::string expected) {
        error_.line = line_number_;
        error_.expected = std::move(expected);
        return false;
    }

    // A line of the right form whose values no korvanex prints.
    bool refuse(const std::string& why) {
        error_.line = line_number_;
        error_.refused = shown_line(line_) + ": " + why + "; korvanex prints no such line";
        return false;
    }

    // Takes the next line and matches it against one of `patterns`.
    Step expect(const std::vector<Pattern>& patterns) {
        // Counted before the end check, so "found the end of the text" names the line number that
        // was missing.
        ++line_number_;
        if (pos_ >= text_.size()) {
            // An end is accepted only at a line boundary. A last line without a line feed fails
            // even when an incomplete report is allowed.
            if (end_is_incomplete_) return Step::Ended;
            fail(describe(patterns) + ", found the end of the text");
            return Step::Failed;
        }
        const std::size_t newline = text_.find('\n', pos_);
        if (newline == std::string_view::npos) {
            fail("a line that ends with a line feed, found the end of the text inside the line");
            return Step::Failed;
        }
        std::string_view line = text_.substr(pos_, newline - pos_);
        // Accepts CR LF as well as LF; only one trailing CR is removed.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos_ = newline + 1;
        line_ = line;
        // The first pattern that matches wins, and parse branches on matched_, so overlapping
        // patterns must be listed in order of preference.
        for (matched_ = 0; matched_ < patterns.size(); ++matched_) {
            if (match(line, patterns[matched_], fields_)) return Step::Matched;
        }
        fail(describe(patterns) + ", found " + shown_line(line));
        return Step::Failed;
    }

    // Shorthand for a single pattern, with choices used only by a '#s' placeholder.
    Step expect(std::string text, std::vector<std::string> choices = {}) {
        return expect(std::vector<Pattern>{Pattern{std::move(text), std::move(choices)}});
    }

    // Converters of the matched fields; they record an error when a number
    // does not fit its type.
    bool out_of_range() { return fail("a number within the range of its field on this line"); }
    // i must index a placeholder of the last match. Placeholders admit only digits, so failure
    // here means overflow or a value above max.
    bool get(std::size_t i, std::uint64_t max, std::optional<std::uint64_t>& into) {
        std::uint64_t v = 0;
        if (!to_unsigned(fields_[i], max, v)) return out_of_range();
        into = v;
        return true;
    }
    bool get(std::size_t i, std::int64_t min, std::int64_t max, std::optional<std::int64_t>& into) {
        // "-0" fits the '#i' placeholder, but it is refused as a value no korvanex prints.
        if (fields_[i] == "-0") return refuse("-0 is not how a number is printed");
        std::int64_t v = 0;
        if (!to_signed(fields_[i], min, max, v)) return out_of_range();
        into = v;
        return true;
    }
    // Used for the fixed-point placeholders, whose text is always digits, a point and decimals, so
    // only an out-of-range value can fail.
    bool get(std::size_t i, std::optional<double>& into) {
        double v = 0.0;
        if (!to_double(fields_[i], v)) return out_of_range();
        into = v;
        return true;
    }
    // A figure of the figures table: refused above its bound, which no
    // machine reaches.
    bool get_figure(std::size_t i, const char* name, std::optional<double>& into) {
        // The value is stored before the bounds check, but parse stops on the false that follows.
        if (!get(i, into)) return false;
        const Figure& figure = figure_named(name);
        if (!figure_in_bounds(figure, *into)) return fail("a figure " + figure_bounds_text(figure) + " on this line");
        return true;
    }
    bool get(std::size_t i, double& into) {
        std::optional<double> v;
        if (!get(i, v)) return false;
        into = *v;
        return true;
    }

// One line of the grammar: false ends the parse, as an error or, when the
// text may end here, as an incomplete report.
#define KORVANEX_LINE(step)                                  \
    do {                                                     \
        const Step s = (step);                               \
        if (s == Step::Failed) return false;                 \
        if (s == Step::Ended) return true;                   \
    } while (false)

    // The order of expect calls is the grammar itself. Returns true both for a full report and for
    // one that ends early in the allowed stretch; a false return leaves error_ set.
    bool parse(Report& r) {
        KORVANEX_LINE(expect("KORVANEX"));
        KORVANEX_LINE(expect("==============================="));
        KORVANEX_LINE(expect(""));
        KORVANEX_LINE(expect("    mode               #s", {"beast", "normal"}));
        // Kept because section [3] repeats the mode, so the two mode lines must agree.
        r.mode = std::string(fields_[0]);
        KORVANEX_LINE(expect("    priority           #s", {"high (process priority class)", "normal"}));
        r.priority_high = fields_[0] != "normal";
        KORVANEX_LINE(expect("    memory             #1 GiB total, #1 GiB available"));
        if (!get(0, r.memory_total_gib) || !get(1, r.memory_available_gib)) return false;
        // Three policy forms; matched_ selects which fields the branch below reads.
        KORVANEX_LINE(expect({
            {"    buffer policy      explicit #i MiB (capped at 80% of available)", {}},
            {"    buffer policy      #2% of total RAM -> #1 MiB (32 MiB floor, 4096 MiB cap, 40% of available)", {}},
            {"    buffer policy      fixed 37.45 MiB (--normal)", {}},
        }));
        if (matched_ == 0) {
            r.buffer_policy = "explicit";
            // The explicit size is a signed 32-bit field, so "-5" matches the pattern and is then
            // refused below as 0 MiB or below.
            if (!get(0, kMinInt32, kMaxInt32, r.policy_requested_mb)) return false;
            // --size-mb sizes the buffer only when it is above 0.
            if (*r.policy_requested_mb <= 0) return refuse("an explicit size of 0 MiB or below");
        } else if (matched_ == 1) {
            r.buffer_policy = "share";
            if (!get(0, r.policy_share_percent) || !get(1, r.policy_buffer_mib)) return false;
            // Remembered for check_buffer, which runs later in section [3].
            policy_line_ = line_number_;
            policy_mib_ = std::string(fields_[1]);
        } else {
            r.buffer_policy = "fixed";
        }
        KORVANEX_LINE(expect(""));

        // From here on the text may end at a line boundary, up to the
        // invariant line.
        end_is_incomplete_ = true;
        KORVANEX_LINE(expect("[1] PHYSICAL SYSTEM CORE TOPOLOGY (CPUID LANES)"));
        KORVANEX_LINE(expect("    vendor             #v"));
        r.vendor = std::string(fields_[0]);
        KORVANEX_LINE(expect("    signature          family #u, model #u, stepping #u"));
        if (!get(0, kMax32, r.family) || !get(1, kMax32, r.model) || !get(2, kMax32, r.stepping)) return false;
        KORVANEX_LINE(expect("    logical lanes      #u (OS-reported)"));
        if (!get(0, kMax32, r.logical_lanes)) return false;
        KORVANEX_LINE(expect("    CPUID max leaf     #u"));
        if (!get(0, kMax32, r.cpuid_max_leaf)) return false;
        KORVANEX_LINE(expect("    cache line         #u bytes"));
        if (!get(0, kMax32, r.cache_line_bytes)) return false;
        KORVANEX_LINE(expect("    AVX2 silicon       #s", kYesNo));
        r.avx2_silicon = fields_[0] == "yes";
        KORVANEX_LINE(expect("    AVX2 usable        #s", kYesNo));
        r.avx2_usable = fields_[0] == "yes";
        // A usable AVX2 unit without the silicon is a contradiction; the reverse case is allowed.
        if (*r.avx2_usable && !*r.avx2_silicon) return refuse("AVX2 usable on a processor without AVX2 silicon");
        KORVANEX_LINE(expect("    AVX-512F           #s", kYesNo));
        r.avx512f = fields_[0] == "yes";
        KORVANEX_LINE(expect(""));

        KORVANEX_LINE(expect("[2] MONOTONIC ARENA ALLOCATION SPEED"));
        KORVANEX_LINE(expect("    #3 ns/block, #u blocks, median of 7 runs"));
        // The block count may take the whole 64-bit range, unlike the 32-bit CPUID fields above.
        if (!get_figure(0, "arena", r.arena_ns_per_block) || !get(1, kMax64, r.arena_blocks)) return false;
        KORVANEX_LINE(expect(""));

        KORVANEX_LINE(expect("[3] PEAK HARDWARE AVX2 THROUGHPUT"));
        // Built from the mode read in the header, so a section [3] line naming the other mode
        // fails to match.
        const std::string mode_line = "    mode               " + r.mode + ", ";
        KORVANEX_LINE(expect({{mode_line + "1 thread", {}}, {mode_line + "#u threads", {}}}));
        if (matched_ == 0) {
            r.threads = 1;
        } else if (!get(0, 2, kMaxInt32, r.threads)) {
            return false;
        }
        const std::int64_t threads = *r.threads;
        KORVANEX_LINE(expect("    buffer             #2 MiB (#u bytes), xorshift32"));
        // buffer_bytes must be set before check_buffer, which dereferences it; field 0 is the MiB
        // text it checks against.
        if (!get(1, kMax64, r.buffer_bytes)) return false;
        if (!check_buffer(r, fields_[0])) return false;
        // Without usable AVX2 one line replaces all throughput lines, and the throughput fields
        // stay unset.
        if (!*r.avx2_usable) {
            KORVANEX_LINE(expect("    throughput         not measured: AVX2 is not usable here"));
        } else {
            KORVANEX_LINE(expect("    single thread      #2 GB/s, median of 5 x 8 passes"));
            if (!get_figure(0, "single", r.single_gbps)) return false;
            if (threads > 1) {
                // The thread count is part of the literal, so with 8 threads the line must read "
                // peak (8 threads)  " followed by the figure.
                KORVANEX_LINE(expect("    peak (" + std::to_string(threads) + " threads)  #2 GB/s, median of 5 x 8 passes"));
                if (!get_figure(0, "peak", r.peak_gbps)) return false;
                KORVANEX_LINE(expect("    scaling            #2x over one thread"));
                if (!get_figure(0, "scaling", r.scaling)) return false;
            } else {
                KORVANEX_LINE(expect("    peak               one logical processor"));
            }
            KORVANEX_LINE(expect("    pass wall time     #3 ms single, #3 ms peak"));
            if (!get(0, r.single_pass_ms) || !get(1, r.peak_pass_ms)) return false;
        }
        KORVANEX_LINE(expect(""));

        KORVANEX_LINE(expect("[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION"));
        KORVANEX_LINE(expect("    scalar checksum    #i"));
        if (!get(0, kMinInt64, kMaxInt64, r.scalar_checksum)) return false;
        // This branch has no verdict to check, and the report ends at the UNSUPPORTED line.
        if (!*r.avx2_usable) {
            KORVANEX_LINE(expect("    AVX2 checksum      not measured: AVX2 is not usable here"));
            KORVANEX_LINE(expect("    invariant          UNSUPPORTED"));
            r.invariant = "UNSUPPORTED";
            r.outcome = Outcome::Unsupported;
        } else {
            KORVANEX_LINE(expect("    AVX2 single        #i"));
            if (!get(0, kMinInt64, kMaxInt64, r.single_checksum)) return false;
            if (threads > 1) {
                KORVANEX_LINE(expect("    AVX2 peak          #i"));
                if (!get(0, kMinInt64, kMaxInt64, r.peak_checksum)) return false;
            }
            KORVANEX_LINE(expect("    invariant          #s", {"MATCH", "MISMATCH"}));
            r.invariant = std::string(fields_[0]);
            if (!check_invariant(r)) return false;
            // From here on an early end is an error. MATCH must be followed by a blank line and
            // "RESULT: PASS", while MISMATCH ends at the invariant line.
            end_is_incomplete_ = false;
            if (*r.invariant == "MATCH") {
                KORVANEX_LINE(expect(""));
                KORVANEX_LINE(expect("RESULT: PASS"));
                r.outcome = Outcome::Pass;
            } else {
                r.outcome = Outcome::Mismatch;
            }
        }
        // The report's last line: nothing may follow.
        if (pos_ < text_.size()) {
            ++line_number_;
            return fail("the end of the report");
        }
        return true;
    }
#undef KORVANEX_LINE
};


}  // namespace

namespace {

// UTF-16LE text (as Windows PowerShell 5.1's `>` writes it) as UTF-8.
std::string utf16le_to_utf8(std::string_view bytes) {
    // Takes little-endian byte pairs. A high surrogate followed by a low one becomes one code
    // point; any other unit, a lone surrogate included, is encoded on its own.
    std::string out;
    out.reserve(bytes.size() / 2);
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
        std::uint32_t unit = byte(i) | byte(i + 1) << 8;
        // The low unit is read only when both of its bytes are present.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < bytes.size()) {
            const std::uint32_t low = byte(i + 2) | byte(i + 3) << 8;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // For D83D followed by DE00, (0x3D << 10) + 0x200 + 0x10000 gives 0x1F600, which
                // takes the four-byte branch below.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        // Standard UTF-8 lengths: one byte below 0x80, two below 0x800, three below 0x10000, four
        // above.
        if (unit < 0x80) {
            out += static_cast<char>(unit);
        } else if (unit < 0x800) {
            out += static_cast<char>(0xC0 | unit >> 6);
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else if (unit < 0x10000) {
            out += static_cast<char>(0xE0 | unit >> 12);
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | unit >> 18);
            out += static_cast<char>(0x80 | (unit >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    if (bytes.size() % 2 == 1) out += "\xEF\xBF\xBD";  // a cut last unit: U+FFFD, which no report line holds
    return out;
}

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";

}  // namespace

ParseResult parse_report(std::string_view text) {
    // The UTF-8 mark is only skipped, so the parser reads a view into the caller's text.
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) return Parser(text.substr(kUtf8Bom.size())).run();
    if (text.substr(0, kUtf16LeBom.size()) == kUtf16LeBom) {
        // converted outlives the parse. The parser copies the values it keeps into std::string, so
        // the result does not refer to converted once it is gone.
        const std::string converted = utf16le_to_utf8(text.substr(kUtf16LeBom.size()));
        return Parser(converted).run();
    }
    // Text without a mark is read as UTF-8 as given, so UTF-16 text without its mark fails on the
    // first line.
    return Parser(text).run();
}

std::string describe(const ParseError& error) {
    // A refused line already carries its quoted text and reason, so "expected" is added only for a
    // line of the wrong form.
    if (!error.refused.empty()) return "line " + std::to_string(error.line) + ": " + error.refused;
    return "line " + std::to_string(error.line) + ": expected " + error.expected;
}

}  // namespace korvanex::report
