/*
 * Formats numbers, lists and processor text the single way every output uses, and reads one fixed
 * UTC timestamp form back into Unix seconds; number_ranges is the shared core of the run and
 * processor lists.
 */
#include "model/format.h"

#include <cstdio>
#include <cstdlib>

namespace korvanex::report {

std::string format_number(const char* format, double value) {
    // Output longer than 63 characters is cut by snprintf, which still ends the text with a
    // terminator.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Rounds through the printed text: 4.996 with 2 decimals prints as "5.00" and reads back as 5.0,
// so a limit check sees what the reader sees.
double as_printed(double value, int decimals) { return std::strtod(fixed(value, decimals).c_str(), nullptr); }

std::string run_list(const std::vector<std::size_t>& runs) {
    // Singular wording only for exactly one run; an empty list gives "runs " with nothing after.
    return (runs.size() == 1 ? "run " : "runs ") + number_ranges(std::vector<std::uint64_t>(runs.begin(), runs.end()), ", ", 3);
}

std::string number_ranges(const std::vector<std::uint64_t>& numbers, const char* separator,
                          std::size_t shortest_range) {
    std::vector<std::string> parts;
    // Each pass takes the longest stretch of consecutive numbers starting at i, then moves i past
    // it.
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        // j > i keeps a lone number from printing as "5-5" even when shortest_range is 0 or 1.
        // With 3, [1,2,5,6,7,8,9] gives "1", "2", "5-9"; with 2, [0,1,2,3,6] gives "0-3", "6".
        if (j - i + 1 >= shortest_range && j > i) {
            parts.push_back(std::to_string(numbers[i]) + "-" + std::to_string(numbers[j]));
        } else {
            for (std::size_t k = i; k <= j; ++k) parts.push_back(std::to_string(numbers[k]));
        }
        i = j + 1;
    }
    return join(parts, separator);
}

std::string processor_list(const std::vector<std::uint32_t>& processors) {
    return number_ranges(std::vector<std::uint64_t>(processors.begin(), processors.end()), ",", 2);
}

std::string format_figure(const std::optional<double>& value, const char* format) {
    return value ? format_number(format, *value) : "-";
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

std::string processor_signature(const std::optional<std::uint64_t>& family, const std::optional<std::uint64_t>& model,
                                const std::optional<std::uint64_t>& stepping) {
    // Any one of the three missing gives the empty signature, never a partial one.
    if (!family || !model || !stepping) return "";
    return "family " + std::to_string(*family) + " model " + std::to_string(*model) + " stepping " +
           std::to_string(*stepping);
}

std::string processor_text(const std::string& vendor, const std::optional<std::uint64_t>& family,
                           const std::optional<std::uint64_t>& model, const std::optional<std::uint64_t>& stepping) {
    const std::string signature = processor_signature(family, model, stepping);
    // The space appears only when both vendor and signature are non-empty.
    return vendor + (vendor.empty() || signature.empty() ? "" : " ") + signature;
}

std::string cpu_label(const Report& r) {
    // Only a missing vendor gives "-"; a known vendor without a signature gives the vendor alone.
    if (!r.vendor) return "-";
    return processor_text(*r.vendor, r.family, r.model, r.stepping);
}

namespace {

// Reads exactly `count` decimal digits starting at `at`, failing on a short string or any
// non-digit, so signs and spaces are refused.
bool digits(const std::string& s, std::size_t at, std::size_t count, int& value) {
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March so the leap day ends each year; January and February belong to
    // the year before.
    y -= m <= 2 ? 1 : 0;
    // Floor division into 400-year eras, which all have the same day count, so years before 0
    // round down rather than toward zero.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1: for January 2 this gives (153*10+2)/5 + 2 - 1 = 307.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::optional<std::int64_t> unix_seconds(const std::string& utc) {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Only the exact 20-character form ending in Z passes; a second of 60 is allowed for a leap
    // second, and the day is checked only against 1 to 31, whatever the month.
    if (utc.size() != 20 || utc[4] != '-' || utc[7] != '-' || utc[10] != 'T' || utc[13] != ':' || utc[16] != ':' ||
        utc[19] != 'Z' || !digits(utc, 0, 4, year) || !digits(utc, 5, 2, month) || !digits(utc, 8, 2, day) ||
        !digits(utc, 11, 2, hour) || !digits(utc, 14, 2, minute) || !digits(utc, 17, 2, second) || month < 1 ||
        month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) {
        return std::nullopt;
    }
    // For "1970-01-02T00:00:00Z", days_from_civil gives 1, so the result is 86400.
    return days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
           minute * 60 + second;
}

}  // namespace korvanex::report
