// Inside the x86 bench: the one run in progress, which the loader, the CPU's hooks and the DOS
// services share, and the accessors of the emulated CPU's registers and memory.
#pragma once

#include <unicorn/unicorn.h>

#include <csetjmp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bench/com_program.h"
#include "pc98/machine.h"

namespace bench {

// Real-mode memory: the first MiB, with the program's PSP at 1000:0000 and its environment
// just below it. MS-DOS would give a .COM all memory up to the top of the 640 KiB.
const uint32_t memory_size = 0x100000;
const uint16_t psp_segment = 0x1000;
const uint16_t environment_segment = 0x0F00;
const uint16_t memory_top_segment = 0xA000;
const uint16_t program_origin = 0x100;
const uint16_t ample_stack_pointer = 0xFFFE;
const uint64_t nowhere = 0x10FFF0;  // beyond the mapped memory: the CPU never stops by itself

const uint32_t carry_flag = 1u << 0;
const uint32_t zero_flag = 1u << 6;
const uint32_t trap_flag = 1u << 8;
const uint32_t interrupt_flag = 1u << 9;

// How a hook's call into the machine came back to it.
enum Landing { called = 0, run_ended = 1, break_raised = 2 };

// The one run in progress: the machine calls plain functions, and so do the CPU's hooks.
struct Run {
  pc98::Machine* machine = nullptr;
  uc_engine* cpu = nullptr;
  uint8_t* memory = nullptr;
  // Set by every hook before it calls the machine: the machine's end of the run and the break
  // interrupt come back here, inside the hook, rather than unwinding the emulator's own frames.
  std::jmp_buf landing;
  bool ended = false;  // the machine ended the run, or the CPU faulted; the CPU is stopping
  std::string fault;   // why the CPU stopped, when it faulted
  RunFigures* figures = nullptr;
  Processor processor = Processor::i386;
  bool after_pushf = false;  // the instruction before this one was PUSHF
  uint32_t sweeps_seen = 0;
  uint32_t time_limit_seconds = 0;
  bool timed_out = false;  // set by the watchdog
  // The program's stack: SP above stack_bottom (heap_start) is on it; at or below lies the image
  // with any stack of the program's own (its break handler's ends at heap_start). Below
  // stack_floor it has run into the heap.
  uint16_t stack_bottom = 0;
  uint16_t stack_floor = 0;
  std::optional<uint16_t> lowest_sp;
  uint32_t rubbish = 0x2545F491;  // the state of the rubbish generator
  // With the program's functions known and instructions counted: the index of the function each
  // offset of the program's segment lies in (the last index: none).
  std::vector<uint16_t> function_at;
};

extern Run* run;

// The registers and FLAGS of the emulated CPU, and its memory by linear address.
uint16_t read_register(int id);
void write_register(int id, uint16_t value);
uint32_t read_flags();
void write_flags(uint32_t value);
void set_flag(uint32_t flag, bool on);
inline uint32_t linear(uint16_t segment, uint16_t offset) { return segment * 16u + offset; }
uint16_t read_word(uint32_t address);
void write_word(uint32_t address, uint16_t value);
// A fixed sequence of bytes that no program can expect: what DOS leaves in memory and registers.
uint32_t rubbish();
// Rubbish in what an INT 18h or INT 21h may change beyond its results.
void scramble_undefined_registers();
std::string where();  // CS:IP, "1000:0131"
// The CPU stops at the end of the instruction in progress, for the reason given.
void fault(const std::string& reason);
// Notes SP; an SP on the program's stack below its reserve is a fault.
void note_stack();

// Memory and PSP (dos_memory.cpp): the first MiB filled with rubbish, the PSP and environment as
// MS-DOS builds them, the image at 100h; the initial SP as DOS sets it.
void load_program(const pc98::Machine& machine, const std::vector<uint8_t>& image);
uint16_t initial_stack_pointer(const pc98::Scenario& scenario, const ProgramSymbols& symbols,
                               const RunOptions& options);
void prepare_stack(uint16_t stack_pointer, const ProgramSymbols& symbols, size_t image_size);

// The DOS services (dos_services.cpp): the software interrupts the program makes, and the break
// interrupt DOS raises.
void take_interrupt(uint32_t number);
void take_break_interrupt();

// The CPU (cpu_hooks.cpp): opened with its hooks and the registers as DOS leaves them for a .COM;
// start runs it until the program ends or the CPU stops.
void open_cpu(uint16_t stack_pointer, const RunOptions& options);
void start();

}  // namespace bench
