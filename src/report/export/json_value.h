// Plain values as JSON, for every JSON writer.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace korvanex::report {

// An empty optional as JSON null, else its value.
template <typename T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace korvanex::report
