#include "export/text.h"

#include <cctype>
#include <cstdio>

namespace korvanex::report {

namespace {

// `text` (valid UTF-8) with its bidirectional controls as visible escapes
// (\u202E), as visible_text() shows them, and everything else as it is.
std::string bidi_visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = next_code_point(text, at);
        if (bidirectional_control(c)) {
            out += visible_text(text.substr(start, at - start));
        } else {
            out.append(text.substr(start, at - start));
        }
    }
    return out;
}

}  // namespace

std::string json_text(const nlohmann::ordered_json& value, int indent) {
    const std::string text = value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // The bidirectional controls as \u escapes, which read back as the same
    // characters: they can only stand inside strings, and a file viewer
    // shows the JSON as written. E2 80 AA-AE is U+202A-202E, E2 81 A6-A9
    // is U+2066-2069.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xE2' && i + 2 < text.size()) {
            std::size_t at = i;
            const char32_t c = next_code_point(text, at);
            if (bidirectional_control(c)) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
                out += escape;
                i = at - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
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
    for (const char c : bidi_visible(valid_utf8(text))) {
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
    for (const char c : bidi_visible(valid_utf8(text))) {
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
    const std::string visible = visible_text(text);
    for (std::size_t i = 0; i < visible.size(); ++i) {
        const char c = visible[i];
        // GitHub's autolinks: www.example.org, a scheme's "://", mailto: and
        // xmpp:, broken up by an escape that renders as nothing.
        const auto after = [&](std::string_view word) {
            if (i < word.size()) return false;
            for (std::size_t k = 0; k < word.size(); ++k) {
                if (std::tolower(static_cast<unsigned char>(visible[i - word.size() + k])) != word[k]) return false;
            }
            return true;
        };
        if ((c == '.' && after("www")) ||
            (c == ':' && (visible.compare(i + 1, 2, "//") == 0 || after("mailto") || after("xmpp")))) {
            out += '\\';
            out += c;
            continue;
        }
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
            case '~':  // ~~strike-through~~
            case '@':  // an e-mail address, another link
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
    const std::size_t columns = screen_width(text);
    return columns >= width ? text : text + std::string(width - columns, ' ');
}

std::string table_cell(std::string_view text) { return shortened_to_width(terminal_text(text), kTableCellWidth); }

}  // namespace korvanex::report
