// The benchmark that `run` starts: where it is looked for, and its identity.
#include "io/benchmark_file.h"

#include <gtest/gtest.h>

#include <string>

namespace korvanex::report {
namespace {

TEST(BenchmarkFile, FolderToSearchAndSha256) {
    // With a non-empty first argument its folder is returned and the second argument, however odd,
    // is not consulted.
    EXPECT_EQ(own_folder("/opt/kx/bin/korvanex-report", "whatever"), "/opt/kx/bin");
    EXPECT_EQ(own_folder("", "/opt/kx/bin/korvanex-report"), "/opt/kx/bin") << "without /proc, argv[0] decides";
    EXPECT_EQ(own_folder("", "./korvanex-report"), ".");
    EXPECT_EQ(own_folder("", "korvanex-report"), "") << "found on PATH: no folder of its own";
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Padding adds one 0x80 byte and an eight-byte length, so 56 + 1 + 8 = 65 bytes no longer fit
    // in one 64-byte block.
    EXPECT_EQ(sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1")
        << "56 bytes: the length needs a second block";
    // 1000 bytes are 15 full blocks and 40 bytes left over, plus padding, giving 16 blocks; only
    // the first 16 hex digits are compared.
    EXPECT_EQ(sha256_hex(std::string(1000, 'a')).substr(0, 16), "41edece42d63e8d9");
}

}  // namespace
}  // namespace korvanex::report
