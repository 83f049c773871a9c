// Whether this build is sanitized, for the tests that cannot run then.
#pragma once

namespace korvanex::testing {

// Whether the tests, and so the program they start, are built with
// AddressSanitizer. Such a program cannot run where the sanitizer's runtime
// cannot: under an address-space limit (its shadow memory takes terabytes of
// address space), under qemu-user, behind another LD_PRELOAD library (stdbuf),
// or where no thread may start (its leak check needs one at exit).
inline bool built_with_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

}  // namespace korvanex::testing
