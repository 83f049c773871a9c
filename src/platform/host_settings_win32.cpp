// Windows implementation of host_settings.h: the processor's hypervisor bit
// and the OpenMP variables. The other settings have no Windows counterpart
// here, and their checks stay silent.
#include "platform/host_settings.h"

#include <cpuid.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"
#include "platform/utf16_win32.h"

namespace korvanex::platform {

namespace {

constexpr unsigned kHypervisorBit = 1u << 31;  // CPUID leaf 1, ECX

}  // namespace

HostSettings read_host_settings() {
    HostSettings s;
    if (LPWCH block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e != L'\0'; e += std::wstring(e).size() + 1) {
            const std::string entry = utf8_of(std::wstring(e));
            if (entry.rfind("OMP_", 0) == 0 || entry.rfind("GOMP_", 0) == 0) s.omp_variables.push_back(entry);
        }
        FreeEnvironmentStringsW(block);
    }
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) s.hypervisor = (ecx & kHypervisorBit) != 0;
    s.logical_processors = affinity_processor_count();
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = L"";
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &length)) s.host_name = utf8_of(std::wstring(name, length));
    s.os_name = "Windows";
    s.cpu_brand = cpu_brand_string();
    return s;
}

}  // namespace korvanex::platform
