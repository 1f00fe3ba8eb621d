// How the process's heap gives memory back to the system.
//
// By default the C library hands the free top of its heap back as soon as it
// passes a limit that follows the largest block freed so far (from 128 KiB),
// and serves every block of 128 KiB or more from a mapping of its own that it
// unmaps on release. A server that builds documents of a few megabytes one
// after another then pays, on each, the system calls and the page faults of
// memory it held a moment before: for a Carta Porte of 1,000 goods, half of
// its time.
#pragma once

namespace platform {

// Fixed limits for the whole process, set once at start-up before any other
// thread runs: up to 32 MiB free at the top of each heap stays with the
// process, the heap grows 4 MiB past each need, and only blocks of 32 MiB or
// more get mappings of their own (returned on release). Whether the C library
// took all three.
bool KeepFreedMemory();

}  // namespace platform
