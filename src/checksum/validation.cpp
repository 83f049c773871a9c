#include "checksum/validation.h"

#include <optional>

#include "checksum/kernels.h"

namespace korvanex {

namespace {

// The AVX2 checksum a line shows for one measurement: its checksum pass's
// total, or, when that equals the scalar checksum, the first of its other
// pass totals that differs. So a wrong sum in any of the measurement's
// passes is shown, and makes the checksums disagree.
std::int64_t shown_checksum(std::int64_t checksum, const std::optional<std::int64_t>& other_total,
                            std::int64_t scalar) {
    return checksum == scalar && other_total ? *other_total : checksum;
}

}  // namespace

ExitStatus run_validation_section(std::FILE* out, std::FILE* err, const std::uint8_t* data, std::uint64_t size,
                                  bool avx2_is_usable, const ThroughputHandoff& measured) {
    const std::int64_t scalar = checksum_scalar(data, size);
    std::fprintf(out, "[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION\n");
    std::fprintf(out, "    scalar checksum    %lld\n", static_cast<long long>(scalar));

    if (!avx2_is_usable) {
        std::fprintf(out, "    AVX2 checksum      not measured: AVX2 is not usable here\n");
        std::fprintf(out, "    invariant          UNSUPPORTED\n");
        return ExitStatus::Avx2Unusable;
    }

    const std::int64_t single = shown_checksum(measured.single_checksum, measured.single_other_total, scalar);
    std::fprintf(out, "    AVX2 single        %lld\n", static_cast<long long>(single));
    const std::int64_t peak = measured.processors > 1
                                  ? shown_checksum(measured.peak_checksum, measured.peak_other_total, scalar)
                                  : single;
    if (measured.processors > 1) {
        std::fprintf(out, "    AVX2 peak          %lld\n", static_cast<long long>(peak));
    }

    if (single == scalar && peak == scalar) {
        std::fprintf(out, "    invariant          %s\n", "MATCH");
        std::fprintf(out, "\nRESULT: PASS\n");
        return ExitStatus::Pass;
    }
    std::fprintf(out, "    invariant          %s\n", "MISMATCH");
    std::fprintf(err, "\nFAIL: scalar and AVX2 checksums disagree.\n");
    return ExitStatus::Mismatch;
}

}  // namespace korvanex
