#include "model/format.h"

#include <cstdio>

namespace korvanex::report {

std::string format_number(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// `value` with 1, 2 or 3 decimals.
std::string fixed(double value, int decimals) {
    return format_number(decimals == 3 ? "%.3f" : decimals == 1 ? "%.1f" : "%.2f", value);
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
