// The machine's key source in a home where someone plays live: each sweep reads the key matrix
// as the home's keys set it, and between sweeps come what was typed for the DOS key buffer and
// the break the home asks for. The home says how its input is taken in (without blocking).
#pragma once

#include <array>
#include <csignal>
#include <cstdint>
#include <deque>

#include "live/key_matrix.h"
#include "pc98/parts.h"

namespace live {

class LiveKeys : public pc98::KeySource {
 public:
  // break_request: set (by a signal handler) when the break interrupt is to be raised, cleared
  // here once it is; none for a home that asks for no break.
  explicit LiveKeys(KeyMatrix& matrix, volatile std::sig_atomic_t* break_request = nullptr)
      : matrix_(matrix), break_request_(break_request) {}

  // A character typed, for the DOS key buffer.
  void type(uint8_t character) { typed_.push_back(character); }

  bool change_waiting() override;
  bool next_sweep(Sweep& sweep) override;
  bool next_event(Event& event) override;

 protected:
  // Takes in what the home's keys have done, never blocks.
  virtual void take_input() = 0;

 private:
  bool break_asked() const { return break_request_ != nullptr && *break_request_ != 0; }

  KeyMatrix& matrix_;
  volatile std::sig_atomic_t* break_request_;
  std::array<uint8_t, 16> groups_{};
  std::deque<uint8_t> typed_;
};

}  // namespace live
