#pragma once
// Facts about the running process that sizing decisions need.

namespace Process {

// The cores this process may run on (its affinity mask, which taskset and
// container limits narrow), at least 1.
int UsableCores();

} // namespace Process
