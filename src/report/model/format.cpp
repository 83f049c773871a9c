#include "model/format.h"

#include <cstdio>

namespace korvanex::report {

std::string format_number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string markdown_cell(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '|') {
            out += "\\|";
        } else if (c == '\n' || c == '\r') {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string number_ranges(const std::vector<std::uint64_t>& numbers, const char* separator,
                          std::size_t shortest_range) {
    std::vector<std::string> parts;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1) ++j;
        if (j - i + 1 >= shortest_range && j > i) {
            parts.push_back(std::to_string(numbers[i]) + "-" + std::to_string(numbers[j]));
        } else {
            for (std::size_t k = i; k <= j; ++k) parts.push_back(std::to_string(numbers[k]));
        }
        i = j + 1;
    }
    return join(parts, separator);
}

std::string format_figure(const std::optional<double>& value, const char* format) {
    return value ? format_number(format, *value) : "-";
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : separator) + p;
    return out;
}

std::string cpu_label(const Report& r) {
    if (!r.vendor) return "-";
    return *r.vendor + " " + std::to_string(*r.family) + "/" + std::to_string(*r.model) + "/" +
           std::to_string(*r.stepping);
}

}  // namespace korvanex::report
