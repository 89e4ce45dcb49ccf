// The program's fixed course: command line, tone-name file, settings, display, MIDI interface,
// performance, and the farewell in a fixed order.
#include "keyboard/scan_loop.h"
#include "lifecycle/parse_decimal.h"
#include "lifecycle/performance_state.h"
#include "lifecycle/tone_names.h"
#include "midi/messages.h"
#include "midi/midi_port.h"
#include "platform/services.h"
#include "screen/console.h"
#include "screen/layout.h"

namespace {

const char usage_text[] = "Usage:SONAPad [Note name file] [tone number] [velocity]";

// The break interrupt ends the run where it stands: nothing more goes to the instrument or the
// screen, and buffered standard output is dropped.
void on_break() { end_program_at_once(1); }

}  // namespace

void sonapad_main(int16_t count, char** arguments) {
  take_break_interrupt(on_break);
  if (count < 1) {
    con_puts(usage_text);
    end_program(255);
  }

  performance.channel = static_cast<int16_t>(load_tone_names(arguments[0]) - 1);

  if (count >= 2) {
    // The display counts programs from 1; only the low 8 bits of the number less one count.
    const uint8_t b = static_cast<uint8_t>(static_cast<uint16_t>(parse_decimal(arguments[1])) - 1u);
    performance.program = b <= 127 ? b : 0;
  }
  if (count >= 3) {
    const int16_t v = parse_decimal(arguments[2]);
    performance.velocity = (v >= 0 && v <= 127) ? v : 64;
  }

  draw_screen();
  show_channel();
  show_program();
  show_velocity();
  draw_octave_labels(performance.octave_shift);

  midi_open();
  send_program_change();

  performance_loop();

  send_farewell();
  con_puts(exit_text);
  midi_close();
  end_program(0);
}
