#include "platform/dos_calls.h"
#include "platform/services.h"

int16_t key_available() {
  // With break checking on, DOS would look for Ctrl+C during the status query and raise the
  // break interrupt; switched off for the query, a Ctrl+C is an ordinary character.
  const uint8_t saved = dos_get_break();
  dos_set_break(0);
  const int16_t ready = dos_input_ready();
  dos_set_break(saved);
  return ready;
}
