#include "checksum/validation.h"

#include "checksum/kernels.h"

namespace korvanex {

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

    std::fprintf(out, "    AVX2 single        %lld\n", static_cast<long long>(measured.single_checksum));
    const std::int64_t peak = measured.processors > 1 ? measured.peak_checksum : measured.single_checksum;
    if (measured.processors > 1) {
        std::fprintf(out, "    AVX2 peak          %lld\n", static_cast<long long>(peak));
    }

    if (measured.single_checksum == scalar && peak == scalar) {
        std::fprintf(out, "    invariant          %s\n", "MATCH");
        std::fprintf(out, "\nRESULT: PASS\n");
        return ExitStatus::Pass;
    }
    std::fprintf(out, "    invariant          %s\n", "MISMATCH");
    std::fprintf(err, "\nFAIL: scalar and AVX2 checksums disagree.\n");
    return ExitStatus::Mismatch;
}

}  // namespace korvanex
