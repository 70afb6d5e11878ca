#pragma once

// The process's limit on open files. Every line a run holds open takes descriptors, and so does
// every simulated device: the soft limit is often 1024 while the hard one allows far more.
#include <cstdint>

namespace uprovia {

// Raises the soft limit on open files to the hard one; returns the limit in force after it.
// Calling it again only reads the limit.
std::uint64_t RaiseOpenFileLimit();

} // namespace uprovia
