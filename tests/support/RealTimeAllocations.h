#pragma once

// Counts the allocations (operator new) made on a thread while it is marked
// as real-time. Linking this replaces operator new in the test program.
namespace roomfit::test {

void SetRealTimeScope(bool inside); // for the calling thread
int RealTimeAllocations();
void ResetRealTimeAllocations();

} // namespace roomfit::test
