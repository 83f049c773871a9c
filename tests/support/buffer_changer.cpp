// A library loaded into korvanex (LD_PRELOAD) by the black-box tests, to
// change the test buffer while the timed passes run, as a machine that reads
// back other bytes than it wrote would. The program itself is the one built.
//
// It watches the program's block reservations for the test buffer of
// "--size-mb 1" (33554432 bytes) and, from then on, flips every bit of one
// byte in the middle of that buffer at each clock reading the main thread
// makes. Once the buffer exists, the clock is read only around the timed
// samples: the flip before a sample's first pass is undone after its last,
// so every timed pass sums the changed buffer, and the fill, the warm-up and
// checksum passes and the scalar pass sum the buffer as it was filled.
#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr std::size_t kBufferBytes = 33554432;

unsigned char* buffer = nullptr;

template <typename Function>
Function next_definition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t bytes) {
    using Reserve = int (*)(void**, std::size_t, std::size_t);
    static const Reserve reserve = next_definition<Reserve>("posix_memalign");
    const int status = reserve(block, alignment, bytes);
    if (status == 0 && bytes == kBufferBytes) buffer = static_cast<unsigned char*>(*block);
    return status;
}

extern "C" int clock_gettime(clockid_t clock, timespec* now) {
    using Read = int (*)(clockid_t, timespec*);
    static const Read read = next_definition<Read>("clock_gettime");
    if (buffer != nullptr && clock == CLOCK_MONOTONIC && syscall(SYS_gettid) == getpid()) {
        buffer[kBufferBytes / 2] ^= 0xFF;
    }
    return read(clock, now);
}
