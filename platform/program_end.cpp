#include "platform/dos_calls.h"
#include "platform/services.h"

void end_program(uint8_t status) {
  write_out_standard_output();
  close_open_text_file();
  dos_exit(status);
}

void end_program_at_once(uint8_t status) { dos_exit(status); }

int16_t key_available() {
  // With break checking on, DOS would look for Ctrl+C during the status query and raise the
  // break interrupt; switched off for the query, a Ctrl+C is an ordinary character.
  const uint8_t saved = dos_get_break();
  dos_set_break(0);
  const int16_t ready = dos_input_ready();
  dos_set_break(saved);
  return ready;
}
