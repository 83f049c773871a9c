/*
 * Converts a Machine's caches, NUMA nodes and memory-module details to JSON and back.
 * machine_to_json writes keys in a fixed order and adds a derived last-level cache size.
 * machine_from_json reads through Fields, which shares one error string, so after the first
 * problem every later read does nothing and that first message is the one reported. Absent
 * optionals and unknown module lists travel as JSON null.
 */
#include "machine.h"

namespace korvanex::report {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// An empty optional becomes null rather than a missing key, so the reader finds every key present.
template <typename T>
ordered_json optional_json(const std::optional<T>& value) {
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// The keys of one object read into plain fields; the first problem wins.
struct Fields {
    // Fields does not own the object or the error string, so both must outlive it.
    const json& object;
    // Prefix for messages, for example "a cache" gives "a cache has no \"level\"".
    std::string where;
    std::string& error;

    // Once error is set this returns null, which turns every later read into a no-op. A missing
    // key records an error unless optional is true.
    const json* find(const char* key, bool optional = false) {
        if (!error.empty()) return nullptr;
        const auto it = object.find(key);
        if (it == object.end()) {
            if (!optional) error = where + " has no \"" + key + "\"";
            return nullptr;
        }
        return &*it;
    }
    void wrong(const char* key) {
        if (error.empty()) error = where + "'s \"" + key + "\" has the wrong type";
    }
    // Null leaves into at its existing value; a missing key or any non-string records an error.
    void text(const char* key, std::string& into) {
        const json* v = find(key);
        if (v == nullptr || v->is_null()) return;
        if (!v->is_string()) return wrong(key);
        into = v->get<std::string>();
    }
    template <typename T>
    void number(const char* key, T& into) {
        const json* v = find(key);
        if (v == nullptr) return;
        if (!v->is_number_unsigned()) return wrong(key);
        into = v->get<T>();
    }
    template <typename T>
    void number(const char* key, std::optional<T>& into) {
        const json* v = find(key);
        if (v == nullptr || v->is_null()) return;
        if (!v->is_number_unsigned()) return wrong(key);
        into = v->get<T>();
    }
    const json* array(const char* key) {
        const json* v = find(key);
        if (v == nullptr) return nullptr;
        if (!v->is_array()) {
            wrong(key);
            return nullptr;
        }
        return v;
    }
};

// A null array returns false without a message of its own, because array() or an earlier problem
// has already set error.
bool objects(const json* array, const std::string& where, std::string& error) {
    if (array == nullptr) return false;
    for (const json& item : *array) {
        if (!item.is_object()) {
            error = where + " holds an item that is not an object";
            return false;
        }
    }
    return true;
}

}  // namespace

// Picks the highest level among data and unified caches, then sums size times instances at that
// level. For example, one 32 MiB L3 with 2 instances plus L1 instruction caches gives 64 MiB. With
// no caches, or with only instruction or level-0 caches, it returns nullopt.
std::optional<std::uint64_t> last_level_cache_bytes(const Machine& machine) {
    std::uint32_t level = 0;
    for (const Cache& c : machine.caches) {
        if (c.type != "instruction" && c.level > level) level = c.level;
    }
    if (level == 0) return std::nullopt;
    std::uint64_t total = 0;
    for (const Cache& c : machine.caches) {
        if (c.level == level && c.type != "instruction") total += c.size_bytes * c.instances;
    }
    return total;
}

ordered_json machine_to_json(const Machine& machine) {
    ordered_json caches = ordered_json::array();
    for (const Cache& c : machine.caches) {
        caches.push_back({{"level", c.level},
                          {"type", c.type},
                          {"size_bytes", c.size_bytes},
                          {"shared_by", c.shared_by},
                          {"instances", c.instances}});
    }
    ordered_json nodes = ordered_json::array();
    for (const NumaNode& n : machine.numa_nodes) nodes.push_back({{"node", n.node}, {"processors", n.processors}});
    const MemoryModules& memory = machine.memory;
    // Stays null when the modules are unknown, so readers can tell an unknown list from an empty
    // one.
    ordered_json modules = nullptr;
    if (memory.known) {
        modules = ordered_json::array();
        for (const MemoryModule& m : memory.modules) {
            modules.push_back({{"locator", m.locator},
                               {"bank_locator", m.bank_locator},
                               {"size_bytes", optional_json(m.size_bytes)},
                               {"type", m.type},
                               {"rated_mts", optional_json(m.rated_mts)},
                               {"configured_mts", optional_json(m.configured_mts)},
                               {"data_width_bits", optional_json(m.data_width_bits)},
                               {"rank", optional_json(m.rank)},
                               {"manufacturer", m.manufacturer},
                               {"part_number", m.part_number}});
        }
    }
    ordered_json j;
    j["caches"] = caches;
    j["last_level_cache_bytes"] = optional_json(last_level_cache_bytes(machine));
    j["numa_nodes"] = nodes;
    j["smbios_source"] = memory.source;
    j["smbios_version"] = memory.smbios_version;
    // Exactly one of modules_unknown and modules is non-null.
    j["modules_unknown"] = memory.known ? ordered_json(nullptr) : ordered_json(memory.unknown_reason);
    j["memory_slots"] = optional_json(memory.slots);
    j["empty_slots"] = memory.empty_slots;
    j["modules"] = modules;
    return j;
}

// Results are appended to machine's vectors, so the caller should pass a fresh Machine. Bad caches
// or numa_nodes arrays return at once. Other problems let reading continue, and error holds the
// first one.
bool machine_from_json(const json& j, Machine& machine, std::string& error) {
    if (!j.is_object()) {
        error = "\"machine\" is not an object";
        return false;
    }
    Fields top{j, "\"machine\"", error};
    const json* caches = top.array("caches");
    if (!objects(caches, "\"machine\"'s \"caches\"", error)) return false;
    // A cache with a bad field is still pushed, half filled. The false result is what marks the
    // whole machine as unusable.
    for (const json& item : *caches) {
        Cache c;
        Fields f{item, "a cache", error};
        f.number("level", c.level);
        f.text("type", c.type);
        f.number("size_bytes", c.size_bytes);
        f.number("shared_by", c.shared_by);
        f.number("instances", c.instances);
        machine.caches.push_back(c);
    }
    const json* nodes = top.array("numa_nodes");
    if (!objects(nodes, "\"machine\"'s \"numa_nodes\"", error)) return false;
    for (const json& item : *nodes) {
        NumaNode n;
        Fields f{item, "a NUMA node", error};
        f.number("node", n.node);
        f.text("processors", n.processors);
        machine.numa_nodes.push_back(n);
    }
    MemoryModules& memory = machine.memory;
    top.text("smbios_source", memory.source);
    top.text("smbios_version", memory.smbios_version);
    top.text("modules_unknown", memory.unknown_reason);
    top.number("memory_slots", memory.slots);
    // The first non-string stops the loop, and the strings before it stay in empty_slots.
    if (const json* empty = top.array("empty_slots")) {
        for (const json& item : *empty) {
            if (!item.is_string()) {
                top.wrong("empty_slots");
                break;
            }
            memory.empty_slots.push_back(item.get<std::string>());
        }
    }
    // A missing "modules" key is an error. A null value leaves memory.known false, so
    // modules_unknown carries the reason.
    const json* modules = top.find("modules");
    if (modules != nullptr && !modules->is_null()) {
        if (!modules->is_array()) {
            top.wrong("modules");
        } else if (objects(modules, "\"machine\"'s \"modules\"", error)) {
            // known is set before the items are read, so it is true even if a module later fails.
            memory.known = true;
            for (const json& item : *modules) {
                MemoryModule m;
                Fields f{item, "a module", error};
                f.text("locator", m.locator);
                f.text("bank_locator", m.bank_locator);
                f.number("size_bytes", m.size_bytes);
                f.text("type", m.type);
                f.number("rated_mts", m.rated_mts);
                f.number("configured_mts", m.configured_mts);
                f.number("data_width_bits", m.data_width_bits);
                f.number("rank", m.rank);
                f.text("manufacturer", m.manufacturer);
                f.text("part_number", m.part_number);
                memory.modules.push_back(m);
            }
        }
    }
    // True only if no read along the way recorded a problem.
    return error.empty();
}

}  // namespace korvanex::report
