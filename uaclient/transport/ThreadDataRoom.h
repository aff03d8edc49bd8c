// The room of this library's thread-local data on a thread: made where its lack can be handled
// (a thread's start, a host thread's call into the library), not at a first touch deep inside.
#pragma once

namespace UaStack {

// Loaded with dlopen, the library's thread-local variables (one block for all of them) are made on
// a thread's first touch of any of them, and the C library ends the process when it cannot get
// that memory then. This makes the block now, after the same allocation was tried (and given
// back, for the block to take at once): false, and nothing touched, when memory is short. A thread
// that got true may touch the library's thread-local data. Any thread, any number of times.
[[nodiscard]] bool reserve_thread_data() noexcept;

} // namespace UaStack
