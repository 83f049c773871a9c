// Windows implementation of host_settings.h: the processor's hypervisor bit
// and the OpenMP variables. The other settings have no Windows counterpart
// here, and their checks stay silent.
#include "platform/host_settings.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"
#include "platform/utf16_win32.h"

namespace korvanex::platform {

HostSettings read_host_settings() {
    HostSettings s;
    if (LPWCH block = GetEnvironmentStringsW()) {
        for (const wchar_t* e = block; *e != L'\0'; e += std::wstring(e).size() + 1) {
            const std::string entry = utf8_of(std::wstring(e));
            if (entry.rfind("OMP_", 0) == 0 || entry.rfind("GOMP_", 0) == 0) s.omp_variables.push_back(entry);
        }
        FreeEnvironmentStringsW(block);
    }
    s.hypervisor = hypervisor_present();
    s.logical_processors = affinity_processor_count();
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = L"";
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(name, &length)) s.host_name = utf8_of(std::wstring(name, length));
    s.os_name = "Windows";
    s.cpu_brand = cpu_brand_string();
    return s;
}

}  // namespace korvanex::platform
