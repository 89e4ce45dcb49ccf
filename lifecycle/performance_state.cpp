/*
 * Gives the shared settings their starting values: velocity 64, everything else 0.
 */
#include "lifecycle/performance_state.h"

PerformanceState performance = {0, 64, 0, 0, 0, 0, 0, 0, 0, 0};
