/*
 * Checks run_validation_section, which prints report section [4] comparing the scalar checksum of
 * a byte buffer with the AVX2 totals in a ThroughputHandoff, writes any failure note to a second
 * stream and returns an ExitStatus. Each case captures both streams in CapturedFile objects and
 * compares their whole text and the status exactly. The table covers several combinations: one or
 * no processor, totals that agree or differ, timed passes that disagree, and AVX2 being unusable.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "captured_file.h"
#include "checksum/validation.h"

namespace korvanex {
namespace {

using unit::CapturedFile;

// 0x55 is four codes of 1 (+4 per byte), 0xAA four codes of 2 (-4 per byte).
const std::uint8_t kPositive[] = {0x55, 0x55, 0x01};  // scalar checksum 9
// Three 0xAA bytes at -4 each give -12, so the minus sign of a negative total can be checked.
const std::uint8_t kNegative[] = {0xAA, 0xAA, 0xAA};  // scalar checksum -12

// One table row: the inputs to run_validation_section and the exact stdout, stderr and status it
// must produce.
struct VerdictCase {
    const char* name;
    bool avx2;
    // Rows that give only three values leave the later members at their defaults.
    ThroughputHandoff handoff;  // processors, single, peak, threads started, single and peak other totals
    std::string out;
    std::string err;
    ExitStatus status;
};

TEST(ValidationSection, VerdictLinesAndStatus) {
    // Every row feeds kPositive, so the heading and the scalar line reading 9 are the same in each
    // expected output.
    const std::string head =
        "[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION\n"
        "    scalar checksum    9\n";
    // Per the rows, the peak line is printed only with more than one processor, and the FAIL note
    // goes to stderr only on a mismatch.
    const VerdictCase cases[] = {
        {"all equal, several processors", true, {8, 9, 9},
         head + "    AVX2 single        9\n"
                "    AVX2 peak          9\n"
                "    invariant          MATCH\n"
                "\nRESULT: PASS\n",
         "", ExitStatus::Pass},
        // With one processor (or none reported) the peak is the single
        // checksum; whatever else the hand-off holds plays no part.
        {"one processor", true, {1, 9, 12345},
         head + "    AVX2 single        9\n"
                "    invariant          MATCH\n"
                "\nRESULT: PASS\n",
         "", ExitStatus::Pass},
        {"no processor reported", true, {0, 9, 12345},
         head + "    AVX2 single        9\n"
                "    invariant          MATCH\n"
                "\nRESULT: PASS\n",
         "", ExitStatus::Pass},
        {"single differs", true, {8, 10, 9},
         head + "    AVX2 single        10\n"
                "    AVX2 peak          9\n"
                "    invariant          MISMATCH\n",
         "\nFAIL: scalar and AVX2 checksums disagree.\n", ExitStatus::Mismatch},
        {"peak differs", true, {8, 9, -9},
         head + "    AVX2 single        9\n"
                "    AVX2 peak          -9\n"
                "    invariant          MISMATCH\n",
         "\nFAIL: scalar and AVX2 checksums disagree.\n", ExitStatus::Mismatch},
        {"single differs, one processor", true, {1, 8, 9},
         head + "    AVX2 single        8\n"
                "    invariant          MISMATCH\n",
         "\nFAIL: scalar and AVX2 checksums disagree.\n", ExitStatus::Mismatch},
        // A measurement whose passes disagreed shows the total that differs
        // from the scalar checksum.
        {"a timed pass of the single measurement differs", true, {8, 9, 9, true, 10, std::nullopt},
         head + "    AVX2 single        10\n"
                "    AVX2 peak          9\n"
                "    invariant          MISMATCH\n",
         "\nFAIL: scalar and AVX2 checksums disagree.\n", ExitStatus::Mismatch},
        {"a timed pass of the peak measurement differs", true, {8, 9, 9, true, std::nullopt, -7},
         head + "    AVX2 single        9\n"
                "    AVX2 peak          -7\n"
                "    invariant          MISMATCH\n",
         "\nFAIL: scalar and AVX2 checksums disagree.\n", ExitStatus::Mismatch},
        {"the checksum pass differs, the other passes are right", true, {8, 11, 9, true, 9, std::nullopt},
         head + "    AVX2 single        11\n"
                "    AVX2 peak          9\n"
                "    invariant          MISMATCH\n",
         "\nFAIL: scalar and AVX2 checksums disagree.\n", ExitStatus::Mismatch},
        {"a pass differs, one processor", true, {1, 9, 9, true, 8, std::nullopt},
         head + "    AVX2 single        8\n"
                "    invariant          MISMATCH\n",
         "\nFAIL: scalar and AVX2 checksums disagree.\n", ExitStatus::Mismatch},
        {"AVX2 not usable", false, {8, 1, 2},
         head + "    AVX2 checksum      not measured: AVX2 is not usable here\n"
                "    invariant          UNSUPPORTED\n",
         "", ExitStatus::Avx2Unusable},
    };
    for (const VerdictCase& c : cases) {
        // Labels any failure with the row name, since all rows run in one test.
        SCOPED_TRACE(c.name);
        // Fresh captures for each row, so text from an earlier row cannot appear in a later
        // comparison.
        CapturedFile out;
        CapturedFile err;
        // If a capture cannot be opened, ASSERT_TRUE returns from the test, and the remaining rows
        // are skipped.
        ASSERT_TRUE(out.ok() && err.ok());
        const ExitStatus status =
            run_validation_section(out.get(), err.get(), kPositive, sizeof kPositive, c.avx2, c.handoff);
        EXPECT_EQ(status, c.status);
        // The text must match exactly, including spacing and the blank line before RESULT.
        EXPECT_EQ(out.text(), c.out);
        EXPECT_EQ(err.text(), c.err);
    }
}

TEST(ValidationSection, NegativeChecksumsPrintWithMinusSign) {
    CapturedFile out;
    CapturedFile err;
    ASSERT_TRUE(out.ok() && err.ok());
    // Four processors, so the peak line is printed; both totals equal the scalar -12, so the
    // result is Pass.
    const ThroughputHandoff handoff{4, -12, -12};
    EXPECT_EQ(run_validation_section(out.get(), err.get(), kNegative, sizeof kNegative, true, handoff),
              ExitStatus::Pass);
    EXPECT_EQ(out.text(),
              "[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION\n"
              "    scalar checksum    -12\n"
              "    AVX2 single        -12\n"
              "    AVX2 peak          -12\n"
              "    invariant          MATCH\n"
              "\nRESULT: PASS\n");
    // A passing run writes nothing to stderr.
    EXPECT_EQ(err.text(), "");
}

}  // namespace
}  // namespace korvanex
