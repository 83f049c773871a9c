// The processor's brand string and its hypervisor bit, for korvanex-report;
// the same on every platform.
#include <cpuid.h>

#include <cstring>

#include "platform/host_settings.h"

namespace korvanex::platform {

// Leaves 0x80000002 to 0x80000004 each give 16 bytes in EAX, EBX, ECX, EDX order, 48 in all. The
// 49th byte stays zero, so the text ends even when all 48 are filled. Surrounding blanks are
// trimmed, and an all-blank string gives "".
std::string cpu_brand_string() {
    constexpr unsigned kFirstLeaf = 0x80000002u;
    constexpr unsigned kLastLeaf = 0x80000004u;
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) < kLastLeaf) return "";
    char text[49] = "";
    for (unsigned leaf = kFirstLeaf; leaf <= kLastLeaf; ++leaf) {
        unsigned r[4] = {0, 0, 0, 0};
        __get_cpuid(leaf, &r[0], &r[1], &r[2], &r[3]);
        std::memcpy(text + 16 * (leaf - kFirstLeaf), r, sizeof r);
    }
    std::string brand(text);
    const std::size_t first = brand.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return brand.substr(first, brand.find_last_not_of(' ') - first + 1);
}

std::optional<bool> hypervisor_present() {
    constexpr unsigned kHypervisorBit = 1u << 31;  // leaf 1, ECX
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // __get_cpuid returns 0 when leaf 1 is not available, and the answer is then unknown.
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return std::nullopt;
    return (ecx & kHypervisorBit) != 0;
}

}  // namespace korvanex::platform
