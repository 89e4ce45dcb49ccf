// The emulated CPU's hooks: each call of the program into the machine (an interrupt, IN, OUT)
// and each fault of the CPU; the older processors' view of FLAGS and of the instructions they
// lack; and the watchdog of the time limit.
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <mutex>
#include <thread>

#include "bench/com_run.h"

namespace bench {
namespace {

// The hooks. Each sets the landing before it calls the machine; a call that ends the run stops
// the CPU and comes back as a plain return from the hook.

void on_interrupt(uc_engine*, uint32_t number, void*) {
  if (run->ended) return;
  note_stack();
  if (run->ended) return;
  switch (setjmp(run->landing)) {
    case called:
      take_interrupt(number);
      if (!run->ended) scramble_undefined_registers();
      return;
    case run_ended:
      run->ended = true;
      uc_emu_stop(run->cpu);
      return;
    case break_raised:
      take_break_interrupt();
      return;
  }
}

uint32_t on_in(uc_engine*, uint32_t port, int size, void*) {
  if (run->ended) return 0xFF;
  if (size != 1) {
    char text[64];
    std::snprintf(text, sizeof text, "IN of %d bytes from port %04Xh, near ", size, port);
    fault(text + where());
    return 0xFF;
  }
  note_stack();
  if (setjmp(run->landing) != called) {
    run->ended = true;
    uc_emu_stop(run->cpu);
    return 0xFF;
  }
  return run->machine->port_in(static_cast<uint16_t>(port));
}

void on_out(uc_engine*, uint32_t port, int size, uint32_t value, void*) {
  if (run->ended) return;
  if (size != 1) {
    char text[64];
    std::snprintf(text, sizeof text, "OUT of %d bytes to port %04Xh, near ", size, port);
    return fault(text + where());
  }
  note_stack();
  if (setjmp(run->landing) != called) {
    run->ended = true;
    uc_emu_stop(run->cpu);
    return;
  }
  run->machine->port_out(static_cast<uint16_t>(port), static_cast<uint8_t>(value));
}

bool on_unmapped_memory(uc_engine*, uc_mem_type type, uint64_t address, int, int64_t, void*) {
  char text[96];
  std::snprintf(text, sizeof text, "%s at %05llXh, beyond the first MiB, near ",
                type == UC_MEM_FETCH_UNMAPPED ? "code fetched"
                : type == UC_MEM_WRITE_UNMAPPED ? "memory written"
                                                : "memory read",
                static_cast<unsigned long long>(address));
  fault(text + where());
  return false;
}

// A write above the memory DOS gave the program (which ends at its initial SP + 2 when it gave
// less than 64 KiB): on a PC-98 that memory belongs to the next memory block or to nobody.
void on_write_beyond_block(uc_engine*, uc_mem_type, uint64_t address, int, int64_t, void*) {
  char text[96];
  std::snprintf(text, sizeof text, "memory written at %05llXh, beyond what DOS gave the program, near ",
                static_cast<unsigned long long>(address));
  fault(text + where());
}

void on_instruction(uc_engine*, uint64_t address, uint32_t, void*) {
  ++run->figures->instructions;
  note_stack();
  if (!run->function_at.empty()) {
    const uint64_t offset = address - linear(psp_segment, 0);
    const size_t function =
        offset <= 0xFFFF ? run->function_at[offset] : run->function_at[0];  // offset 0: none
    ++run->figures->instructions_by_function[function];
  }
}

// An 8086 or a 286 in place of the 386 the emulator is: what PUSHF stored shows bits 12..15 of
// FLAGS as those processors do, and an instruction they do not have stops the run. The 8086
// (and the V30, which has the 186's additions) lacks the 386's prefixes and 0F opcodes and the
// 186's; the 286 lacks the 386's prefixes and 0F opcodes.
void as_older_processor(uc_engine*, uint64_t address, uint32_t, void*) {
  if (run->after_pushf) {
    const uint32_t top = linear(read_register(UC_X86_REG_SS), read_register(UC_X86_REG_SP));
    const uint16_t pushed = read_word(top);
    write_word(top, run->processor == Processor::i8086 ? pushed | 0xF000 : pushed & 0x0FFF);
  }
  uint32_t at = static_cast<uint32_t>(address);
  // Segment and repeat prefixes are the 8086's own.
  while (at < memory_size - 1 && (run->memory[at] == 0x26 || run->memory[at] == 0x2E ||
                                  run->memory[at] == 0x36 || run->memory[at] == 0x3E ||
                                  run->memory[at] == 0xF2 || run->memory[at] == 0xF3)) {
    ++at;
  }
  const uint8_t opcode = run->memory[at];
  run->after_pushf = opcode == 0x9C;
  bool missing = opcode == 0x66 || opcode == 0x67 || opcode == 0x64 || opcode == 0x65;
  // The 286's 0F opcodes are those of its protected mode, 0F 00 to 0F 06.
  if (run->processor == Processor::i286 && opcode == 0x0F && at + 1 < memory_size) {
    missing = run->memory[at + 1] > 0x06;
  }
  if (run->processor == Processor::i8086) {
    missing = missing || opcode == 0x0F || (opcode >= 0x60 && opcode <= 0x6F) ||
              opcode == 0xC0 || opcode == 0xC1 || opcode == 0xC8 || opcode == 0xC9;
  }
  if (missing) {
    char text[64];
    std::snprintf(text, sizeof text, "instruction %02Xh that the %s does not have, at ", opcode,
                  run->processor == Processor::i8086 ? "8086" : "286");
    fault(text + where());
  }
}

// Stops the CPU when the run has not ended within the time limit. (Unicorn's own time limit
// wakes a thread every 2 microseconds to look at the clock.)
class Watchdog {
 public:
  explicit Watchdog(uint32_t seconds)
      : thread_([this, seconds] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_.wait_for(lock, std::chrono::seconds(seconds), [this] { return finished_; })) {
            run->timed_out = true;
            uc_emu_stop(run->cpu);
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::thread thread_;
};

}  // namespace

void open_cpu(uint16_t stack_pointer, const RunOptions& options) {
  uc_open(UC_ARCH_X86, UC_MODE_16, &run->cpu);
  uc_mem_map_ptr(run->cpu, 0, memory_size, UC_PROT_ALL, run->memory);
  uc_hook hook;
  uc_hook_add(run->cpu, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), nullptr, 1, 0);
  uc_hook_add(run->cpu, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), nullptr, 1, 0,
              UC_X86_INS_IN);
  uc_hook_add(run->cpu, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), nullptr, 1, 0,
              UC_X86_INS_OUT);
  uc_hook_add(run->cpu, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped_memory),
              nullptr, 1, 0);
  if (stack_pointer < ample_stack_pointer) {
    uc_hook_add(run->cpu, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_write_beyond_block),
                nullptr, linear(psp_segment, stack_pointer) + 2, linear(psp_segment, 0xFFFF));
  }
  if (options.count_instructions) {
    uc_hook_add(run->cpu, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), nullptr,
                1, 0);
  }
  if (options.processor != Processor::i386) {
    uc_hook_add(run->cpu, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(as_older_processor),
                nullptr, 1, 0);
  }
  for (int segment : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
    write_register(segment, psp_segment);
  }
  // The other registers as MS-DOS leaves them for a .COM, with rubbish in their upper halves.
  scramble_undefined_registers();
  const uint32_t esp = (rubbish() & 0xFFFF0000) | stack_pointer;
  uc_reg_write(run->cpu, UC_X86_REG_ESP, &esp);
  write_register(UC_X86_REG_AX, 0);
  write_register(UC_X86_REG_BX, 0);
  write_register(UC_X86_REG_CX, 0x00FF);
  write_register(UC_X86_REG_DX, psp_segment);
  write_register(UC_X86_REG_SI, program_origin);
  write_register(UC_X86_REG_DI, stack_pointer);
  write_register(UC_X86_REG_BP, 0x091C);
  write_flags(0x0202);
}

// The machine's start: runs the CPU until the program ends (the machine's end of the run is
// completed here, outside the emulator) or the CPU stops without an end.
void start() {
  pc98::Machine& machine = *run->machine;
  machine.set_end_landing(&run->landing);
  uc_err error;
  {
    Watchdog watchdog(run->time_limit_seconds);
    error = uc_emu_start(run->cpu, linear(psp_segment, program_origin), nowhere, 0, 0);
  }
  machine.set_end_landing(nullptr);
  if (run->ended && run->fault.empty()) machine.finish_run();
  if (run->fault.empty()) {
    if (error != UC_ERR_OK) {
      run->fault = std::string("CPU: ") + uc_strerror(error) + ", near " + where();
    } else if (run->timed_out) {
      run->fault = "CPU: no end within " + std::to_string(run->time_limit_seconds) + " s, at " + where();
    } else {
      const uint32_t ip = linear(read_register(UC_X86_REG_CS), read_register(UC_X86_REG_IP));
      const bool halted = ip > 0 && run->memory[ip - 1] == 0xF4;
      run->fault = std::string("CPU: ") + (halted ? "HLT" : "stopped") + ", before " + where();
    }
  }
  machine.stop(run->fault.c_str());
}

}  // namespace bench
