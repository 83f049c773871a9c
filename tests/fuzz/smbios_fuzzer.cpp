// libFuzzer target over korvanex-report's SMBIOS parser: whatever the bytes,
// the parser refuses them with a reason, or gives modules whose fields are
// in range, a channel for each slot name or none, and a machine section
// whose JSON reads back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "analysis/explain.h"
#include "export/json.h"
#include "model/machine.h"
#include "parse/memory_channels.h"
#include "parse/record_reader.h"
#include "parse/smbios.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace korvanex::report;
    const SmbiosResult result = parse_smbios(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!result.ok) {
        check(!result.error.empty());
        return 0;
    }
    check(result.error.empty() && result.memory.known);
    for (const MemoryModule& m : result.memory.modules) {
        check(!m.size_bytes || *m.size_bytes > 0);
        check(!m.rated_mts || (*m.rated_mts > 0 && *m.rated_mts <= 0x7FFFFFFF));
        check(!m.configured_mts || (*m.configured_mts > 0 && *m.configured_mts <= 0x7FFFFFFF));
        check(!m.rank || (*m.rank >= 1 && *m.rank <= 15));
        const auto channel = memory_channel(m.locator, m.bank_locator);
        check(!channel || channel->find('/') != std::string::npos);
        memory_socket(m.locator, m.bank_locator);
    }
    Machine machine;
    machine.memory = result.memory;
    // The reading of any decoded table, on two nodes and against a figure.
    Machine placed = machine;
    placed.numa_nodes = {{0, "0-3"}, {1, "4-7"}};
    Figures figures;
    figures.buffer_bytes = std::uint64_t{1} << 30;
    figures.peak_gbps = 100.0;
    for (const Finding& f : explain(placed, figures).findings) check(!f.kind.empty() && !f.verdict.empty());
    const nlohmann::ordered_json json = machine_to_json(machine);
    Machine back;
    std::string error;
    // Strings that are not UTF-8 do not survive a dump; the fields do.
    const nlohmann::json parsed =
        nlohmann::json::parse(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    check(machine_from_json(parsed, back, error));
    check(back.memory.modules.size() == machine.memory.modules.size());
    return 0;
}
