// The block of this library's thread-local data, made where its lack can be handled.
#include "uaclient/transport/ThreadDataRoom.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <link.h>

namespace UaStack {
namespace {

// Touched to make the thread's block (any of the library's thread-local variables would do).
thread_local volatile bool threadDataMade = false;

// What the C library allocates for the block of the module that holds this code: its size, and
// the room for an alignment beyond malloc's own; 0 when the module has none (or is the program).
std::size_t thread_data_allocation() noexcept
{
    struct Search {
        std::uintptr_t code = 0;
        std::size_t bytes = 0;
    } search;
    search.code = reinterpret_cast<std::uintptr_t>(&thread_data_allocation);
    (void)::dl_iterate_phdr(
        [](dl_phdr_info* module, std::size_t, void* data) -> int {
            auto* found = static_cast<Search*>(data);
            bool holdsCode = false;
            const ElfW(Phdr)* block = nullptr;
            for (ElfW(Half) i = 0; i < module->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = module->dlpi_phdr[i];
                const std::uintptr_t start = module->dlpi_addr + header.p_vaddr;
                if (header.p_type == PT_LOAD && found->code >= start && found->code < start + header.p_memsz) {
                    holdsCode = true;
                } else if (header.p_type == PT_TLS) {
                    block = &header;
                }
            }
            if (!holdsCode) {
                return 0;
            }
            if (block != nullptr && module->dlpi_name != nullptr && module->dlpi_name[0] != '\0') {
                const std::size_t align = block->p_align;
                found->bytes = block->p_memsz + (align > alignof(std::max_align_t) ? align - 1 : 0);
            }
            return 1;
        },
        &search);
    return search.bytes;
}

} // namespace

bool reserve_thread_data() noexcept
{
    static const std::size_t bytes = thread_data_allocation();
    if (bytes > 0) {
        // Given back at once: the block's own allocation, of the same size on the same thread,
        // takes it from the thread's cache of freed memory.
        // Through a pointer the compiler cannot see through: it may not drop the pair as unused.
        static void* (*volatile const allocate)(std::size_t) = std::malloc;
        void* trial = allocate(bytes);
        if (trial == nullptr) {
            return false;
        }
        std::free(trial);
    }
    threadDataMade = true;
    return true;
}

} // namespace UaStack
