// A loadable module with one thread-local block of its own. Each thread that first touches the
// block has the dynamic loader allocate it on the heap, with the block's size.
#include <cstddef>

namespace {

thread_local char block[40];

} // namespace

extern "C" {

__attribute__((visibility("default"))) char* tls_module_block() {
    return block;
}

__attribute__((visibility("default"))) size_t tls_module_block_size() {
    return sizeof block;
}

} // extern "C"
