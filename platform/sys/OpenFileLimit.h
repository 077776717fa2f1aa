#pragma once
// The number of descriptors the process may hold open.

// Raises the soft limit of open files to the hard limit, as servers do: the
// usual soft limit would let a few hundred idle visitors refuse the site.
// Nothing changes when the system refuses.
void RaiseOpenFileLimit();
