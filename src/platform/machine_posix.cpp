// Linux implementation of machine.h: the kernel's sysfs files below a root
// folder.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "platform/host_settings.h"
#include "platform/machine.h"
#include "platform/text_file.h"

namespace korvanex::platform {

namespace {

// An empty root counts as "/", and a missing trailing slash is added: root "fixture" with "sys/x"
// gives "fixture/sys/x".
std::string joined(const std::string& root, const char* path) {
    std::string folder = root.empty() ? std::string("/") : root;
    if (folder.back() != '/') folder += '/';
    return folder + path;
}

// Only trailing newlines, carriage returns and spaces go; leading whitespace stays.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// The numbers after `prefix` of a folder's entries: "cpu" gives cpu0, cpu1...
std::vector<std::uint32_t> numbered_entries(const std::string& folder, const char* prefix) {
    std::vector<std::uint32_t> found;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return found;
    const std::size_t length = std::strlen(prefix);
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        // A bare prefix with nothing after it ("cpu") is skipped.
        if (std::strncmp(name, prefix, length) != 0 || name[length] == '\0') continue;
        char* end = nullptr;
        const unsigned long number = std::strtoul(name + length, &end, 10);
        // The rest must be all decimal digits and must start with one: strtoul would accept a
        // leading sign or space, so "node-1" is rejected here, and "cpufreq" fails the *end check.
        if (*end != '\0' || name[length] < '0' || name[length] > '9') continue;
        found.push_back(static_cast<std::uint32_t>(number));
    }
    closedir(dir);
    // Sorted because readdir gives no order, so callers visit cpu0, cpu1... by number.
    std::sort(found.begin(), found.end());
    return found;
}

// "0-3,8,10-11" as processor numbers; empty for text that is not such a
// list.
std::vector<std::uint32_t> processor_numbers(const std::string& text) {
    // The bound keeps a malformed range such as "0-4000000000" from filling the vector.
    constexpr unsigned long kMaxProcessor = 1u << 20;
    std::vector<std::uint32_t> found;
    const char* p = text.c_str();
    while (*p != '\0' && *p != '\n') {
        char* end = nullptr;
        const unsigned long first = std::strtoul(p, &end, 10);
        // Trace of "0-3,8": first 0, '-' gives last 3, so 0,1,2,3 are pushed and the ',' is
        // skipped; then 8 alone. Text that does not start with a number gives an empty list.
        if (end == p) return {};
        unsigned long last = first;
        p = end;
        if (*p == '-') {
            last = std::strtoul(p + 1, &end, 10);
            if (end == p + 1) return {};
            p = end;
        }
        // A reversed or too-large range empties the whole result, not just that part.
        if (last < first || last > kMaxProcessor) return {};
        for (unsigned long n = first; n <= last; ++n) found.push_back(static_cast<std::uint32_t>(n));
        if (*p == ',') ++p;
    }
    return found;
}

// "48K", "32768K", "2M" in bytes; 0 for anything else.
std::uint64_t cache_size(const std::string& text) {
    // "48K" gives 48 << 10 = 49152 and "2M" gives 2097152; text without a leading number gives 0.
    char* end = nullptr;
    const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    if (end == text.c_str()) return 0;
    switch (*end) {
        case 'K':
            return number << 10;
        case 'M':
            return number << 20;
        case 'G':
            return number << 30;
        // A bare number is taken as bytes.
        case '\0':
        case '\n':
            return number;
        default:
            return 0;
    }
}

std::string lowercase(std::string text) {
    // ASCII only: "Data" becomes "data" and "Unified" becomes "unified", matching the names
    // CacheKind uses.
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::vector<CacheKind> read_caches(const std::string& root) {
    const std::string cpus = joined(root, "sys/devices/system/cpu");
    // Each instance once: by level, type and the processors that share it.
    std::set<std::tuple<std::uint32_t, std::string, std::string>> seen;
    // Keying the map by (level, type) orders the output by level, then by type name: L1 "data"
    // comes before L1 "instruction".
    std::map<std::pair<std::uint32_t, std::string>, CacheKind> kinds;
    for (const std::uint32_t cpu : numbered_entries(cpus, "cpu")) {
        const std::string caches = cpus + "/cpu" + std::to_string(cpu) + "/cache";
        for (const std::uint32_t index : numbered_entries(caches, "index")) {
            const std::string folder = caches + "/index" + std::to_string(index) + "/";
            std::string level, type, size, shared;
            if (!read_text_file(folder + "level", level) || !read_text_file(folder + "type", type) ||
                !read_text_file(folder + "size", size) || !read_text_file(folder + "shared_cpu_list", shared)) {
                // An index missing any of the four files is skipped entirely.
                continue;
            }
            const auto level_number = static_cast<std::uint32_t>(std::strtoul(level.c_str(), nullptr, 10));
            const std::uint64_t bytes = cache_size(trimmed(size));
            const std::vector<std::uint32_t> sharing = processor_numbers(trimmed(shared));
            // A zero level, an unparsable size or an unparsable sharing list drops the entry
            // before it can be counted.
            if (level_number == 0 || bytes == 0 || sharing.empty()) continue;
            type = lowercase(trimmed(type));
            if (!seen.insert({level_number, type, trimmed(shared)}).second) continue;
            CacheKind& kind = kinds[{level_number, type}];
            kind.level = level_number;
            kind.type = type;
            // Size and sharing take the largest value across a kind's instances, so a kind whose
            // instances differ reports its biggest one.
            kind.size_bytes = std::max(kind.size_bytes, bytes);
            kind.shared_by = std::max(kind.shared_by, static_cast<std::uint32_t>(sharing.size()));
            ++kind.instances;
        }
    }
    std::vector<CacheKind> found;
    for (const auto& entry : kinds) found.push_back(entry.second);
    return found;
}

std::vector<NumaNode> read_numa_nodes(const std::string& root) {
    const std::string nodes = joined(root, "sys/devices/system/node");
    std::vector<NumaNode> found;
    for (const std::uint32_t node : numbered_entries(nodes, "node")) {
        std::string list;
        if (!read_text_file(nodes + "/node" + std::to_string(node) + "/cpulist", list)) continue;
        // A node whose cpulist cannot be read is left out; an empty cpulist (a node with memory
        // only) gives a node with no processors.
        found.push_back({node, processor_numbers(trimmed(list))});
    }
    return found;
}

FirmwareTable read_smbios(const std::string& root) {
    FirmwareTable table;
    table.source = joined(root, "sys/firmware/dmi/tables/DMI");
    std::FILE* file = std::fopen(table.source.c_str(), "rb");
    if (file == nullptr) {
        // errno is saved at once, before strerror or other calls can change it.
        const int error = errno;
        table.state = error == EACCES || error == EPERM ? TableState::NotPermitted
                      : error == ENOENT                 ? TableState::Missing
                                                        : TableState::Unreadable;
        table.error = std::strerror(error);
        return table;
    }
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) table.bytes.append(chunk, got);
    // fread returns 0 on both end of file and error, so ferror tells them apart; errno is saved
    // before fclose can change it.
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        table.state = TableState::Unreadable;
        table.error = std::strerror(error);
        // A failed read returns no partial bytes.
        table.bytes.clear();
        return table;
    }
    table.state = TableState::Read;
    return table;
}

bool in_container(const std::string& root) {
    // Both marks are looked up below root, so a fixture tree can fake a container.
    for (const char* mark : {".dockerenv", "run/.containerenv"}) {
        if (::access(joined(root, mark).c_str(), F_OK) == 0) return true;
    }
    for (const char* cgroup : {"proc/1/cgroup", "proc/self/cgroup"}) {
        std::string text;
        if (!read_text_file(joined(root, cgroup), text)) continue;
        // Matching is by substring anywhere in the file, e.g. "0::/system.slice/docker-abc.scope"
        // matches "docker".
        for (const char* runtime : {"docker", "containerd", "libpod", "kubepods", "lxc"}) {
            if (text.find(runtime) != std::string::npos) return true;
        }
    }
    return false;
}

}  // namespace

// Each part is read independently, so one failing part leaves the others intact; hypervisor comes
// from CPUID and ignores root.
MachineLayout read_machine_layout(const std::string& root) {
    MachineLayout layout;
    layout.caches = read_caches(root);
    layout.numa_nodes = read_numa_nodes(root);
    layout.smbios = read_smbios(root);
    layout.hypervisor = hypervisor_present();
    layout.container = in_container(root);
    return layout;
}

}  // namespace korvanex::platform
