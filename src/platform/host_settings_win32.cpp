// Windows implementation of host_settings.h: the processor's hypervisor bit
// and the OpenMP variables. The other settings have no Windows counterpart
// here, and their checks stay silent.
#include "platform/host_settings.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "platform/platform.h"

namespace korvanex::platform {

HostSettings read_host_settings() {
    HostSettings s;
    if (LPCH block = GetEnvironmentStringsA()) {
        for (const char* e = block; *e != '\0'; e += std::string(e).size() + 1) {
            const std::string entry(e);
            if (entry.rfind("OMP_", 0) == 0 || entry.rfind("GOMP_", 0) == 0) s.omp_variables.push_back(entry);
        }
        FreeEnvironmentStringsA(block);
    }
    s.hypervisor = hypervisor_present();
    s.logical_processors = affinity_processor_count();
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD length = sizeof name;
    if (GetComputerNameA(name, &length)) s.host_name.assign(name, length);
    s.os_name = "Windows";
    s.cpu_brand = cpu_brand_string();
    return s;
}

}  // namespace korvanex::platform
