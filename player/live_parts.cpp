/*
 * Wires the player's callbacks into one machine, whose sleep becomes a blocking wait on them.
 */
#include "player/live_parts.h"

#include "live/live_settings.h"
#include "player/break_request.h"

namespace player {

LiveParts::Keys::Keys(Parts& parts, KeyMatrix& matrix) : LiveKeys(matrix, &break_requested), parts(parts) {}

// Members initialize in declaration order: parts_ must stay first, since the devices keep
// references to it, and machine_ last.
LiveParts::LiveParts(Parts parts, KeyMatrix& keys, std::string drive_a, const std::string& program_name,
                     const std::vector<std::string>& arguments)
    : parts_(std::move(parts)),
      keys_(parts_, keys),
      screen_(parts_),
      midi_(parts_),
      drive_a_(std::move(drive_a)),
      machine_(live::live_setup(program_name, arguments), live::live_machine_parts(keys_, drive_a_, midi_, screen_)) {
  live::lift_call_limit(machine_);
}

void LiveParts::Screen::sleep() {
  parts.wait_for_input();
  // The wait only wakes; what woke it is read here.
  parts.take_input();
}

}  // namespace player
