#pragma once

// The heap as the memory programs see it: a program linking heap_tally.cpp
// stands in for malloc and its kin, so that it counts every allocation,
// operator new's and rapidjson's (which calls malloc itself). Sizes are the
// allocator's usable sizes: its rounding, not its block headers. One thread.

namespace moxbench::heap {

long long live();        // bytes alive now
long long peak();        // most bytes alive since the last resetPeak()
void resetPeak();        // the peak becomes what is alive now
long long allocations(); // blocks allocated so far

} // namespace moxbench::heap
