/*
 * Cuts a command tail into NUL-terminated arguments that point into the tail itself.
 */
#include "platform/command_tail.h"

int16_t split_command_tail(char* tail, char** arguments, int16_t max_arguments) {
  for (char* end = tail; *end != 0; ++end) {
    if (*end == '\r') {
      *end = 0;
      break;
    }
  }
  int16_t count = 0;
  char* p = tail;
  while (*p != 0) {
    while (*p == ' ' || *p == '\t') *p++ = 0;
    // Trailing blanks yield no argument; past max_arguments the rest is dropped.
    if (*p == 0 || count == max_arguments) break;
    arguments[count++] = p;
    while (*p != 0 && *p != ' ' && *p != '\t') ++p;
  }
  return count;
}
