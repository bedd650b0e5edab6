// A simulator that uses a benchmark helper.
#include "bench/latency.h"
