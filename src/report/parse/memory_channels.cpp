#include "parse/memory_channels.h"

#include <cctype>
#include <cstddef>

namespace korvanex::report {

namespace {

// The styles met in real tables, by the rule that reads them:
//
// | locator                     | bank locator              | channel |
// |-----------------------------|---------------------------|---------|
// | ChannelA-DIMM0              | BANK 0                    | A       |  laptops, small desktops
// | Controller1-ChannelA-DIMM0  | BANK 0                    | 1, A    |  LPDDR laptops: two controllers
// | DIMM 0                      | P0 CHANNEL A              | P0, A   |  AMD desktops and laptops
// | P1-DIMMA1                   | P0_Node0_Channel0_Dimm0   | 0       |  servers: the bank names it
// | CH A DIMM 0, CPU1_CH0_DIMM0 |                           | A; 0    |  "CH" for channel
// | DIMM_A1, DIMM_B2, DIMMA1    | BANK 0                    | A, B    |  desktop boards: letter, slot
// | CPU0_DIMM_C1, CPU1_DIMM_C1  | NODE 0                    | 0 C, 1 C|  servers: socket, letter, slot
//
// Names without a channel: "DIMM 0", "DIMM1", "PROC 1 DIMM 1",
// "Bottom-Slot 1(left)", "XMM1".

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

// "DIMM" then a letter, then the slot's number: "DIMM_A1", "CPU0_DIMM_C1".
std::optional<std::string> lettered_slot(const std::string& t) {
    for (std::size_t at = t.find("DIMM"); at != std::string::npos; at = t.find("DIMM", at + 1)) {
        if (at > 0 && is_letter(t, at - 1)) continue;
        std::size_t p = at + 4;
        while (is_separator(t, p)) ++p;
        if (!is_letter(t, p)) continue;
        std::size_t q = p + 1;
        while (is_separator(t, q)) ++q;
        if (!is_digit(t, q)) continue;
        return key_part(t.substr(0, at)) + "/" + t.substr(p, 1);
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

}  // namespace korvanex::report
