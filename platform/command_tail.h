#pragma once

#include <stdint.h>

// Splits the command line in place at spaces and tabs (no quoting) and stores up to
// max_arguments pointers. The tail ends at its CR, as DOS leaves it, or at a NUL. Gives the
// number of arguments.
int16_t split_command_tail(char* tail, char** arguments, int16_t max_arguments);
