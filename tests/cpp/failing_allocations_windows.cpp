// Failing allocations on Windows: the C library has no aligned_alloc, and Asio takes the
// memory of its operations from operator new, which failing_allocations.cpp replaces.
// Nothing more is needed here.
#include "failing_allocations.h"
