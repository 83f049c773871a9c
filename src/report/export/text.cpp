#include "export/text.h"

namespace korvanex::report {

std::string json_text(const nlohmann::ordered_json& value, int indent) {
    return value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string json_document(const nlohmann::ordered_json& value) { return json_text(value, 2) + "\n"; }

std::string xml_text(std::string_view text) {
    const std::string visible = visible_text(text);
    std::string out;
    out.reserve(visible.size());
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const char c = visible[i];
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
                if (c == '\xEF' && i + 2 < visible.size() && visible[i + 1] == '\xBF' &&
                    (visible[i + 2] == '\xBE' || visible[i + 2] == '\xBF')) {
                    out += "\uFFFD";
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string prometheus_label(std::string_view text) {
    std::string out;
    for (const char c : valid_utf8(text)) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (byte < 0x20 || byte == 0x7F) {
            // Shown as visible_text shows it, its backslash escaped.
            out += '\\' + visible_text(std::string_view(&c, 1));
        } else {
            out += c;
        }
    }
    // The C1 controls, two bytes each, are left as they are: valid UTF-8
    // that the format takes and terminals do not see.
    return out;
}

std::string prometheus_help(std::string_view text) {
    std::string out;
    for (const char c : valid_utf8(text)) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

std::string markdown_cell(std::string_view text) {
    std::string out;
    for (const char c : visible_text(text)) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '|':
            case '\\':
            case '`':
            case '*':
            case '_':
            case '[':
            case ']':
                out += '\\';
                out += c;
                break;
            default: out += c;
        }
    }
    return out;
}

std::string terminal_text(std::string_view text) { return visible_text(text); }

std::string padded(const std::string& text, std::size_t width) {
    const std::size_t count = character_count(text);
    return count >= width ? text : text + std::string(width - count, ' ');
}

}  // namespace korvanex::report
