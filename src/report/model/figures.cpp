#include "model/figures.h"

namespace korvanex::report {

const std::vector<Figure>& figures() {
    static const std::vector<Figure> list = {
        {"single_gbps", "single", "single GB/s", "GB/s", &Report::single_gbps, "%.2f", 2, true},
        {"peak_gbps", "peak", "peak GB/s", "GB/s", &Report::peak_gbps, "%.2f", 2, true},
        {"scaling", "scaling", "scaling", "", &Report::scaling, "%.2f", 2, true},
        {"arena_ns_per_block", "arena", "arena ns/block", "ns/block", &Report::arena_ns_per_block, "%.3f", 3, false},
    };
    return list;
}

const Figure& figure_named(std::string_view name) {
    for (const Figure& f : figures()) {
        if (name == f.name) return f;
    }
    return figures().front();
}

}  // namespace korvanex::report
