// The GL state of a process cannot cross fork(): the child gets the driver's
// memory without its threads, and a lock held by another thread at the fork
// stays held for ever.  The process that first takes the GPU lock owns that
// state; a child forked from it is refused before it takes the lock.
#pragma once

namespace tessomat {

// nullptr while the calling process may use the GPU (it owns the GL state, or
// no process has taken the GPU lock yet, and this one now owns it); in a
// child forked after its parent used the GPU, the one-line reason.
const char *forked_child_problem();

}  // namespace tessomat
