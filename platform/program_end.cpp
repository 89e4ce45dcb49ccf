/*
 * Flushes and closes before dos_exit, which never returns, or goes straight to it.
 */
#include "platform/dos_calls.h"
#include "platform/program_end.h"
#include "platform/services.h"

void end_program(uint8_t status) {
  write_out_standard_output();
  close_open_text_file();
  dos_exit(status);
}

void end_program_at_once(uint8_t status) { dos_exit(status); }
