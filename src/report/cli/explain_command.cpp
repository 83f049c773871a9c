// korvanex-report explain [INPUT]: what a figure means on the machine it was
// measured on: caches, memory modules and channels, memory profile, NUMA,
// scaling. Without INPUT, this machine alone.
#include <cstdio>
#include <memory>
#include <string>

#include <CLI/CLI.hpp>

#include "analysis/explain.h"
#include "analysis/this_machine.h"
#include "cli/commands.h"
#include "export/text.h"
#include "export/explain_output.h"
#include "model/record.h"
#include "parse/load.h"
#include "platform/machine.h"

namespace korvanex::report {

namespace {

struct ExplainSettings {
    std::string input;
    std::string smbios;
    std::string format = "text";
};

int explain_command(const ExplainSettings& settings) {
    RunSet set;
    if (!settings.input.empty()) {
        LoadResult loaded = load_runs(settings.input);
        if (!loaded.ok) {
            print_error(describe(loaded.problem));
            return kStatusInputOutput;
        }
        set = loaded.set;
    }
    Machine machine;
    const bool own = !set.machine;
    if (own || !settings.smbios.empty()) {
        const MachineResult read = read_this_machine(settings.smbios);
        if (!read.ok) {
            print_error(describe(read.problem));
            return kStatusInputOutput;
        }
        machine = read.machine;
        // A record's own machine keeps its caches and nodes; --smbios gives
        // its modules.
        if (!own) {
            const MemoryModules modules = machine.memory;
            machine = *set.machine;
            machine.memory = modules;
        }
    } else {
        machine = *set.machine;
    }
    Reading reading = explain(machine, figures_of(set));
    reading.source = settings.input;
    reading.own_machine = own && !settings.input.empty();
    if (settings.format == "json") {
        return write_output("-", json_document(reading_to_json(reading))) ? kStatusOk : kStatusInputOutput;
    }
    print_reading(stdout, reading);
    return kStatusOk;
}

}  // namespace

MachineResult read_this_machine(const std::string& smbios_file) {
    return machine_from_layout(platform::read_machine_layout(), smbios_file);
}

void add_explain_command(CLI::App& app, Invocation& invocation) {
    auto settings = std::make_shared<ExplainSettings>();
    CLI::App* explain_app = app.add_subcommand(
        "explain", "What the figures mean on their machine: caches, memory modules and channels, NUMA, scaling");
    explain_app
        ->add_option("INPUT", settings->input,
                     "A report, run --save folder or run export (default: this machine alone)")
        ->type_name("INPUT");
    explain_app
        ->add_option("--smbios", settings->smbios,
                     "Read the memory modules from FILE: a copy of the SMBIOS table (/sys/firmware/dmi/tables/DMI), "
                     "or what dmidecode's dump-bin option writes")
        ->type_name("FILE");
    explain_app->add_option("--format", settings->format, "text, or json")
        ->check(CLI::IsMember({"text", "json"}))
        ->capture_default_str();
    explain_app->callback([settings, &invocation] { invocation.status = explain_command(*settings); });
}

}  // namespace korvanex::report
