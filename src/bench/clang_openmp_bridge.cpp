// Built only by Clang (src/CMakeLists.txt). Clang generates OpenMP code for one
// runtime interface only, LLVM libomp's __kmpc_* entry points, while the
// program runs on GCC's libgomp. These three entry points, the only ones the
// program's constructs (a parallel region with a num_threads clause; atomics
// compile to plain instructions) make Clang call, start the region through
// libgomp's own GOMP_parallel, so that a Clang build has libgomp's thread
// pool, stacks, limits and failure behaviour, exactly as a GCC build.
//
// A construct that needs another entry point fails to link, naming it.
#include <omp.h>

#include <cstdarg>
#include <cstdint>

extern "C" {

// libgomp's entry point for a parallel region, as GCC calls it: runs fn(data)
// on a team of num_threads threads (0: the runtime's choice), the calling
// thread among them, and returns when all have finished.
void GOMP_parallel(void (*fn)(void*), void* data, unsigned num_threads, unsigned flags);

struct ident_t;  // source location record; not needed here
using kmpc_micro = void (*)(std::int32_t* global_tid, std::int32_t* bound_tid, ...);

}  // extern "C"

namespace {

// Clang passes a region's shared variables as pointer-sized arguments; the
// program's regions have a handful.
constexpr int kMaxRegionArguments = 8;

struct Region {
    kmpc_micro body;
    int argc;
    void* args[kMaxRegionArguments];
};

// A num_threads clause is announced by __kmpc_push_num_threads right before
// the region it belongs to, on the same thread.
thread_local unsigned pending_team_size = 0;

void run_region_body(void* data) {
    const Region* region = static_cast<const Region*>(data);
    std::int32_t global_tid = omp_get_thread_num();
    std::int32_t bound_tid = global_tid;
    void* const* a = region->args;
    switch (region->argc) {
        case 0: region->body(&global_tid, &bound_tid); break;
        case 1: region->body(&global_tid, &bound_tid, a[0]); break;
        case 2: region->body(&global_tid, &bound_tid, a[0], a[1]); break;
        case 3: region->body(&global_tid, &bound_tid, a[0], a[1], a[2]); break;
        case 4: region->body(&global_tid, &bound_tid, a[0], a[1], a[2], a[3]); break;
        case 5: region->body(&global_tid, &bound_tid, a[0], a[1], a[2], a[3], a[4]); break;
        case 6: region->body(&global_tid, &bound_tid, a[0], a[1], a[2], a[3], a[4], a[5]); break;
        case 7: region->body(&global_tid, &bound_tid, a[0], a[1], a[2], a[3], a[4], a[5], a[6]); break;
        default: region->body(&global_tid, &bound_tid, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]); break;
    }
}

}  // namespace

extern "C" {

std::int32_t __kmpc_global_thread_num(ident_t*) { return omp_get_thread_num(); }

void __kmpc_push_num_threads(ident_t*, std::int32_t, std::int32_t num_threads) {
    pending_team_size = num_threads > 0 ? static_cast<unsigned>(num_threads) : 0u;
}

void __kmpc_fork_call(ident_t*, std::int32_t argc, kmpc_micro body, ...) {
    Region region{body, argc, {}};
    if (argc > kMaxRegionArguments) __builtin_trap();  // a region this bridge was not made for
    std::va_list list;
    va_start(list, body);
    for (int i = 0; i < argc; ++i) region.args[i] = va_arg(list, void*);
    va_end(list);
    const unsigned team_size = pending_team_size;
    pending_team_size = 0;
    GOMP_parallel(run_region_body, &region, team_size, 0);
}

}  // extern "C"
