#pragma once
// Memory this process freed, given back to the system.
namespace vitrel {

// Once start-up is over: the toolkit's theme and the engine's libraries leave megabytes freed
// in the heap that the allocator would otherwise keep for later. Takes a millisecond or so.
void ReturnFreedMemory();

}  // namespace vitrel
