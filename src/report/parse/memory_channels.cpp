#include "parse/memory_channels.h"

#include <cctype>
#include <cstddef>
#include <cstdint>

namespace korvanex::report {

namespace {

// The styles met in real tables, by the rule that reads them (docs/explain.md
// has the same table, with the boards that write each):
//
// | locator                     | bank locator              | channel  | socket |
// |-----------------------------|---------------------------|----------|--------|
// | ChannelA-DIMM0              | BANK 0                    | A        |        |
// | Controller1-ChannelA-DIMM0  | BANK 0                    | 1, A     |        |
// | DIMM 0                      | P0 CHANNEL A              | P0, A    | 0      |
// | P1-DIMMA1                   | P0_Node0_Channel0_Dimm0   | 0        | 0      |
// | P1-DIMMA1                   |                           | P1, A    | 1      |
// | CH A DIMM 0, CPU1_CH0_DIMM0 |                           | A; 0     | ; 1    |
// | DIMM_A1, DIMM_B2, DIMMA1    | BANK 0                    | A, B     |        |
// | CPU0_DIMM_C1, CPU1_DIMM_C1  | NODE 0                    | 0 C, 1 C | 0, 1   |
// | DIMM_P0_A0 ... DIMM_P1_L0   |                           | P0 A ... | 0, 1   |
// | A1                          | CHANNEL A                 | A        |        |
// | PROC 1 DIMM 1               |                           |          | 1      |
// | Node0_Dimm1                 |                           |          | 0      |
//
// Names without a channel: "DIMM 0", "DIMM1", "PROC 1 DIMM 1", "A1" alone
// (a socket's letter on some servers, not a channel), "Bottom-Slot
// 1(left)", "XMM1".

std::string upper(const std::string& text) {
    std::string out;
    for (const char c : text) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

bool is_letter(const std::string& t, std::size_t at) {
    return at < t.size() && std::isalpha(static_cast<unsigned char>(t[at])) != 0;
}
bool is_digit(const std::string& t, std::size_t at) {
    return at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])) != 0;
}
bool is_separator(const std::string& t, std::size_t at) {
    return at < t.size() && (t[at] == ' ' || t[at] == '_' || t[at] == '-');
}

// The letters and digits of `text`, for the socket or controller part of a
// key: "CPU0_" gives "CPU0".
std::string key_part(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) out += c;
    }
    return out;
}

// After `at`: separators, then one letter that no letter follows, or a
// number. Empty when neither is there.
std::string channel_token(const std::string& t, std::size_t at) {
    while (is_separator(t, at)) ++at;
    if (is_letter(t, at) && !is_letter(t, at + 1)) return t.substr(at, 1);
    std::size_t end = at;
    while (is_digit(t, end)) ++end;
    return t.substr(at, end - at);
}

// "CHANNEL" or "CH" as a word of its own start, then the channel.
std::optional<std::string> named_channel(const std::string& t) {
    for (std::size_t at = 0; at < t.size(); ++at) {
        if (at > 0 && is_letter(t, at - 1)) continue;
        for (const char* word : {"CHANNEL", "CH"}) {
            const std::string w(word);
            if (t.compare(at, w.size(), w) != 0) continue;
            const std::string token = channel_token(t, at + w.size());
            if (!token.empty()) return key_part(t.substr(0, at)) + "/" + token;
        }
    }
    return std::nullopt;
}

// "DIMM" then a letter, then the slot's number: "DIMM_A1", "CPU0_DIMM_C1";
// a socket may stand between: "DIMM_P0_A0".
std::optional<std::string> lettered_slot(const std::string& t) {
    for (std::size_t at = t.find("DIMM"); at != std::string::npos; at = t.find("DIMM", at + 1)) {
        if (at > 0 && is_letter(t, at - 1)) continue;
        std::size_t p = at + 4;
        while (is_separator(t, p)) ++p;
        std::string socket;
        if (t.compare(p, 1, "P") == 0 && is_digit(t, p + 1)) {
            std::size_t q = p + 1;
            while (is_digit(t, q)) ++q;
            if (is_separator(t, q)) {
                socket = t.substr(p, q - p);
                p = q;
                while (is_separator(t, p)) ++p;
            }
        }
        if (!is_letter(t, p)) continue;
        std::size_t q = p + 1;
        while (is_separator(t, q)) ++q;
        if (!is_digit(t, q)) continue;
        return key_part(t.substr(0, at)) + socket + "/" + t.substr(p, 1);
    }
    return std::nullopt;
}

// A socket word ("CPU", "PROC", "PROCESSOR", "SOCKET", "NODE", or "P"
// alone) at a word's start, then its number: "CPU1_", "PROC 1 ", "P0_",
// "Node0_".
std::optional<std::uint32_t> socket_number(const std::string& t) {
    for (std::size_t at = 0; at < t.size(); ++at) {
        if (at > 0 && std::isalnum(static_cast<unsigned char>(t[at - 1])) != 0) continue;
        for (const char* word : {"PROCESSOR", "SOCKET", "PROC", "NODE", "CPU", "P"}) {
            const std::string w(word);
            if (t.compare(at, w.size(), w) != 0) continue;
            std::size_t p = at + w.size();
            if (w != "P") {
                while (is_separator(t, p)) ++p;
            }
            std::size_t end = p;
            while (is_digit(t, end) && end - p < 4) ++end;
            if (end == p || is_letter(t, end)) continue;
            return static_cast<std::uint32_t>(std::stoul(t.substr(p, end - p)));
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> memory_channel(const std::string& locator, const std::string& bank_locator) {
    const std::string slot = upper(locator);
    const std::string bank = upper(bank_locator);
    if (auto key = named_channel(slot)) return key;
    if (auto key = named_channel(bank)) return key;
    if (auto key = lettered_slot(slot)) return key;
    return lettered_slot(bank);
}

std::optional<std::uint32_t> memory_socket(const std::string& locator, const std::string& bank_locator) {
    if (auto socket = socket_number(upper(locator))) return socket;
    return socket_number(upper(bank_locator));
}

}  // namespace korvanex::report
