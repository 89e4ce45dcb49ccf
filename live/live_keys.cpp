#include "live/live_keys.h"

namespace live {

bool LiveKeys::change_waiting() {
  take_input();
  return matrix_.changes_waiting() || !typed_.empty() || break_asked();
}

// Both readings alike: a live key changes between sweeps, never within one.
bool LiveKeys::next_sweep(Sweep& sweep) {
  matrix_.apply_next_sweep(groups_);
  sweep.first_reading = groups_;
  sweep.second_reading = groups_;
  return true;
}

bool LiveKeys::next_event(Event& event) {
  if (break_asked()) {
    *break_request_ = 0;
    event = {Event::Kind::raise_break, 0};
    return true;
  }
  if (typed_.empty()) return false;
  event = {Event::Kind::typed, typed_.front()};
  typed_.pop_front();
  return true;
}

}  // namespace live
