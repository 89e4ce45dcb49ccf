// Unicorn 2.0 (Debian 12's libunicorn2) sends every guest memory write through the path that
// looks for translated code to invalidate, and on that path builds a "page collection": the
// page locks of QEMU's multithreaded translator, a tree with several allocations, made and
// destroyed again for each write. Unicorn runs one CPU in one thread and its page locks do
// nothing, so the collection is pure cost; a program whose polling loop pushes and calls ran
// four times slower for it. These definitions take the collection's place (the library calls
// both through its procedure linkage table, so the program's own definitions win); later Unicorn
// releases dropped the collection themselves. The invalidation of translated code that a write
// hits is untouched: it never needed the collection but to unlock it.
#include <cstdint>

#include <unicorn/unicorn.h>

// Only the 2.0 releases have the collection; elsewhere these names may mean something else.
#if UC_API_MAJOR == 2 && UC_API_MINOR == 0
extern "C" {

void* page_collection_lock_x86_64(void* /*uc*/, uint64_t /*start*/, uint64_t /*end*/) {
  return nullptr;
}

void page_collection_unlock_x86_64(void* /*collection*/) {}

}
#endif
