#include "model/figures.h"

namespace korvanex::report {

const std::vector<Figure>& figures() {
    static const std::vector<Figure> list = {
        {"single_gbps", "single GB/s", &Report::single_gbps, "%.2f"},
        {"peak_gbps", "peak GB/s", &Report::peak_gbps, "%.2f"},
        {"scaling", "scaling", &Report::scaling, "%.2f"},
        {"arena_ns_per_block", "arena ns/block", &Report::arena_ns_per_block, "%.3f"},
    };
    return list;
}

}  // namespace korvanex::report
