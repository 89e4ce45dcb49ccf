#include "bench/com_program.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

namespace bench {
namespace {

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

Run* run = nullptr;

uint16_t read_register(int id) {
  uint16_t value = 0;
  uc_reg_read(run->cpu, id, &value);
  return value;
}

void write_register(int id, uint16_t value) { uc_reg_write(run->cpu, id, &value); }

// A fixed sequence of bytes that no program can expect: what DOS leaves in memory and registers.
uint32_t rubbish() {
  run->rubbish ^= run->rubbish << 13;
  run->rubbish ^= run->rubbish >> 17;
  run->rubbish ^= run->rubbish << 5;
  return run->rubbish;
}

// Rubbish in what an INT 18h or INT 21h may change beyond its results: the upper halves of the
// 32-bit registers (ESP's aside: no real-mode code changes it) and FS and GS.
void scramble_undefined_registers() {
  for (int id : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                 UC_X86_REG_EDI, UC_X86_REG_EBP}) {
    uint32_t value = 0;
    uc_reg_read(run->cpu, id, &value);
    value = (value & 0xFFFF) | (rubbish() & 0xFFFF0000);
    uc_reg_write(run->cpu, id, &value);
  }
  write_register(UC_X86_REG_FS, static_cast<uint16_t>(rubbish()));
  write_register(UC_X86_REG_GS, static_cast<uint16_t>(rubbish()));
}

uint32_t read_flags() {
  uint32_t value = 0;
  uc_reg_read(run->cpu, UC_X86_REG_EFLAGS, &value);
  return value;
}

void write_flags(uint32_t value) { uc_reg_write(run->cpu, UC_X86_REG_EFLAGS, &value); }

void set_flag(uint32_t flag, bool on) {
  const uint32_t flags = read_flags();
  write_flags(on ? flags | flag : flags & ~flag);
}

uint32_t linear(uint16_t segment, uint16_t offset) { return segment * 16u + offset; }

uint16_t read_word(uint32_t address) {
  return static_cast<uint16_t>(run->memory[address] | run->memory[address + 1] << 8);
}

void write_word(uint32_t address, uint16_t value) {
  run->memory[address] = static_cast<uint8_t>(value);
  run->memory[address + 1] = static_cast<uint8_t>(value >> 8);
}

std::string where() {
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", read_register(UC_X86_REG_CS),
                read_register(UC_X86_REG_IP));
  return text;
}

// The CPU stops at the end of the instruction in progress; hooks that still come are ignored.
void fault(const std::string& reason) {
  if (run->ended) return;
  run->fault = "CPU: " + reason;
  run->ended = true;
  uc_emu_stop(run->cpu);
}

// Notes SP; an SP on the program's stack below its reserve is a fault: the stack has run into
// the heap.
void note_stack() {
  const uint16_t sp = read_register(UC_X86_REG_SP);
  if (read_register(UC_X86_REG_SS) != psp_segment || sp <= run->stack_bottom) return;
  if (!run->lowest_sp || sp < *run->lowest_sp) run->lowest_sp = sp;
  if (sp < run->stack_floor) {
    char text[80];
    std::snprintf(text, sizeof text, "the stack ran past its reserve into the heap (SP %04X), near ", sp);
    fault(text + where());
  }
}

// DS:DX and the count of bytes there, or null when they do not lie within the memory.
uint8_t* buffer_at_ds_dx(uint32_t count) {
  const uint32_t address = linear(read_register(UC_X86_REG_DS), read_register(UC_X86_REG_DX));
  if (address + count > memory_size) return nullptr;
  return run->memory + address;
}

// The string at DS:DX up to its end mark (the mark not counted), or -1 when it has none within
// 64 KiB.
int32_t string_length_at_ds_dx(uint8_t end_mark) {
  const uint8_t* text = buffer_at_ds_dx(0);
  if (text == nullptr) return -1;
  const uint32_t room = memory_size - static_cast<uint32_t>(text - run->memory);
  for (uint32_t n = 0; n < 0x10000 && n < room; ++n) {
    if (text[n] == end_mark) return static_cast<int32_t>(n);
  }
  return -1;
}

// Carry clear and AX = value, or carry set and AX = the DOS error code.
void dos_result(int16_t value, uint16_t error) {
  const bool failed = value < 0;
  write_register(UC_X86_REG_AX, failed ? error : static_cast<uint16_t>(value));
  set_flag(carry_flag, failed);
}

void set_al(uint8_t value) {
  write_register(UC_X86_REG_AX,
                 static_cast<uint16_t>((read_register(UC_X86_REG_AX) & 0xFF00) | value));
}

void unknown_dos_function(uint16_t ax) {
  char text[64];
  std::snprintf(text, sizeof text, "INT 21h AX=%04Xh that nothing answers, before ", ax);
  fault(text + where());
}

void break_handler() { std::longjmp(run->landing, break_raised); }

// MS-DOS error codes.
const uint16_t file_not_found = 2;
const uint16_t invalid_handle = 6;

void dos_call() {
  pc98::Machine& machine = *run->machine;
  const uint16_t ax = read_register(UC_X86_REG_AX);
  const uint8_t function = static_cast<uint8_t>(ax >> 8);
  const uint8_t al = static_cast<uint8_t>(ax);
  const int16_t bx = static_cast<int16_t>(read_register(UC_X86_REG_BX));
  const uint16_t cx = read_register(UC_X86_REG_CX);
  const uint8_t dl = static_cast<uint8_t>(read_register(UC_X86_REG_DX));
  switch (function) {
    case 0x06:
      machine.direct_console_io(dl);
      if (dl == 0xFF) {  // input: the machine takes a waiting character and shows none
        set_al(0);
        set_flag(zero_flag, true);
      }
      return;
    case 0x07:
      set_al(machine.direct_console_input());
      return;
    case 0x09: {  // the text up to '$', to standard output
      const int32_t length = string_length_at_ds_dx('$');
      if (length < 0) return fault("INT 21h AH=09h text without '$' before " + where());
      machine.write_file(1, buffer_at_ds_dx(0), static_cast<uint16_t>(length));
      set_al('$');
      return;
    }
    case 0x25:
      write_word(linear(0, al * 4u), read_register(UC_X86_REG_DX));
      write_word(linear(0, al * 4u + 2), read_register(UC_X86_REG_DS));
      if (al == 0x23) machine.set_break_handler(break_handler);
      return;
    case 0x33:
      if (al == 0x00) {
        write_register(UC_X86_REG_DX, static_cast<uint16_t>((read_register(UC_X86_REG_DX) & 0xFF00) |
                                                            machine.get_break_checking()));
        return;
      }
      if (al == 0x01) return machine.set_break_checking(dl);
      return unknown_dos_function(ax);
    case 0x3D: {
      if (al != 0x00) return unknown_dos_function(ax);  // only reading is known
      if (string_length_at_ds_dx(0) < 0) return fault("INT 21h AH=3Dh path without NUL before " + where());
      dos_result(machine.open_file(reinterpret_cast<const char*>(buffer_at_ds_dx(0))), file_not_found);
      return;
    }
    case 0x3E:
      machine.close_file(bx);
      set_flag(carry_flag, false);
      return;
    case 0x3F:
    case 0x40: {
      uint8_t* buffer = buffer_at_ds_dx(cx);
      if (buffer == nullptr) return fault("INT 21h buffer beyond the memory before " + where());
      dos_result(function == 0x3F ? machine.read_file(bx, buffer, cx)
                                  : machine.write_file(bx, buffer, cx),
                 invalid_handle);
      return;
    }
    case 0x44:
      if (al != 0x06 || bx != 0) return unknown_dos_function(ax);
      set_al(machine.input_ready() != 0 ? 0xFF : 0x00);
      set_flag(carry_flag, false);
      return;
    case 0x4C:
      machine.exit(al);
    default:
      return unknown_dos_function(ax);
  }
}

void key_bios_call() {
  const uint16_t ax = read_register(UC_X86_REG_AX);
  if (ax >> 8 != 0x04) {
    char text[64];
    std::snprintf(text, sizeof text, "INT 18h AX=%04Xh that nothing answers, before ", ax);
    return fault(text + where());
  }
  const uint8_t keys = run->machine->sense_key_group(static_cast<uint8_t>(ax));
  write_register(UC_X86_REG_AX, static_cast<uint16_t>(keys << 8 | (ax & 0xFF)));
  if (run->figures != nullptr && run->machine->sweeps() != run->sweeps_seen) {
    run->sweeps_seen = run->machine->sweeps();
    run->figures->instructions_at_sweep.push_back(run->figures->instructions);
    if (!run->function_at.empty()) {
      run->figures->instructions_by_function_at_sweep.push_back(
          run->figures->instructions_by_function);
    }
  }
}

// The CPU takes INT 23h where the interrupted call returns to, as DOS makes it do: FLAGS, CS and
// IP on the program's stack, IF and TF clear, on through the vector the program set.
void take_break_interrupt() {
  const uint16_t ss = read_register(UC_X86_REG_SS);
  uint16_t sp = read_register(UC_X86_REG_SP);
  const uint32_t flags = read_flags();
  const uint16_t pushed[3] = {static_cast<uint16_t>(flags), read_register(UC_X86_REG_CS),
                              read_register(UC_X86_REG_IP)};
  for (uint16_t word : pushed) {
    sp = static_cast<uint16_t>(sp - 2);
    write_word(linear(ss, sp), word);
  }
  write_register(UC_X86_REG_SP, sp);
  write_flags(flags & ~(interrupt_flag | trap_flag));
  write_register(UC_X86_REG_CS, read_word(linear(0, 0x23 * 4 + 2)));
  write_register(UC_X86_REG_IP, read_word(linear(0, 0x23 * 4)));
}

void take_interrupt(uint32_t number) {
  switch (number) {
    case 0x18:
      return key_bios_call();
    case 0x21:
      return dos_call();
    case 0x20:  // the PSP's INT 20h, where a RET from the program's top level lands
      run->machine->exit(0);
    default: {
      // Software interrupts and the CPU's own exceptions come here alike.
      char text[64];
      std::snprintf(text, sizeof text, "interrupt %02Xh that nothing answers, at or before ", number);
      fault(text + where());
    }
  }
}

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

// The PSP as MS-DOS builds it for the program, and the environment it points to.
void build_psp(uint8_t* memory, const pc98::Machine& machine) {
  uint8_t* psp = memory + linear(psp_segment, 0);
  std::memset(psp, 0, 0x100);
  psp[0x00] = 0xCD;  // INT 20h
  psp[0x01] = 0x20;
  psp[0x02] = static_cast<uint8_t>(memory_top_segment);
  psp[0x03] = static_cast<uint8_t>(memory_top_segment >> 8);
  psp[0x2C] = static_cast<uint8_t>(environment_segment);
  psp[0x2D] = static_cast<uint8_t>(environment_segment >> 8);
  psp[0x50] = 0xCD;  // the DOS call far entry: INT 21h, RETF
  psp[0x51] = 0x21;
  psp[0x52] = 0xCB;
  // The command tail: its length, the bytes as typed, CR (not counted).
  const std::string& tail = machine.command_tail();
  psp[0x80] = static_cast<uint8_t>(tail.size() - 1);
  std::memcpy(psp + 0x81, tail.data(), tail.size());

  // Environment strings, a NUL after the last; then, as DOS 3.0 and later leave it, a count of
  // further strings and the program's path. A system that gives no path counts none.
  std::string environment = std::string("COMSPEC=A:\\COMMAND.COM") + '\0' + '\0';
  const std::string path = machine.program_path();
  if (path.empty()) {
    environment += std::string("\0\0", 2) + '\0';
  } else {
    environment += std::string("\1\0", 2) + path + '\0';
  }
  std::memcpy(memory + linear(environment_segment, 0), environment.data(), environment.size());
}

}  // namespace

bool parse_symbols(const std::string& text, ProgramSymbols& symbols, std::string& error) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;  // undefined symbols have no address
    char* end = nullptr;
    const unsigned long value = std::strtoul(address.c_str(), &end, 16);
    if (*end != 0) {
      error = "line " + std::to_string(number) + ": not ADDRESS TYPE NAME";
      return false;
    }
    std::optional<uint16_t>* field = name == "heap_start"      ? &symbols.heap_start
                                     : name == "heap_next"     ? &symbols.heap_next
                                     : name == "stack_reserve" ? &symbols.stack_reserve
                                                               : nullptr;
    if (field == nullptr) continue;
    if (value > 0xFFFF) {
      error = "line " + std::to_string(number) + ": " + name + " beyond the segment";
      return false;
    }
    *field = static_cast<uint16_t>(value);
  }
  // Functions: code symbols, global or local, within the segment.
  lines.clear();
  lines.seekg(0);
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name) || (type != "T" && type != "t")) continue;
    const unsigned long value = std::strtoul(address.c_str(), nullptr, 16);
    if (value <= 0xFFFF) symbols.functions.push_back({static_cast<uint16_t>(value), name});
  }
  std::stable_sort(symbols.functions.begin(), symbols.functions.end(),
                   [](const ProgramSymbols::Function& a, const ProgramSymbols::Function& b) {
                     return a.address < b.address;
                   });
  return true;
}

RunFigures run_com_program(pc98::Machine& machine, const pc98::Scenario& scenario,
                           const std::vector<uint8_t>& image, const ProgramSymbols& symbols,
                           const RunOptions& options) {
  RunFigures figures;
  Run state;
  state.machine = &machine;
  state.time_limit_seconds = options.time_limit_seconds;
  if (options.count_instructions) state.figures = &figures;
  if (options.count_instructions && !symbols.functions.empty()) {
    // Each function runs to the next one's address; the last one to the end of the image.
    const size_t none = symbols.functions.size();
    state.function_at.assign(0x10000, static_cast<uint16_t>(none));
    for (size_t i = 0; i < none; ++i) {
      const uint32_t end = i + 1 < none ? symbols.functions[i + 1].address
                                        : program_origin + static_cast<uint32_t>(image.size());
      for (uint32_t at = symbols.functions[i].address; at < end && at <= 0xFFFF; ++at) {
        state.function_at[at] = static_cast<uint16_t>(i);
      }
    }
    figures.instructions_by_function.assign(none + 1, 0);
  }
  state.processor = options.processor;
  state.memory = static_cast<uint8_t*>(std::aligned_alloc(4096, memory_size));
  run = &state;
  for (uint32_t at = 0; at < memory_size; at += 4) {
    const uint32_t word = rubbish();
    std::memcpy(state.memory + at, &word, 4);
  }
  build_psp(state.memory, machine);
  std::memcpy(state.memory + linear(psp_segment, program_origin), image.data(), image.size());

  // SP as DOS sets it: 0xFFFE with a whole segment free. A scenario's heap limit is met by giving
  // the program exactly that much room between its heap and its stack.
  uint16_t stack_pointer = ample_stack_pointer;
  if (scenario.heap_limit && symbols.heap_start && symbols.stack_reserve) {
    const uint32_t top = uint32_t{*symbols.heap_start} + *scenario.heap_limit + *symbols.stack_reserve;
    if (top < ample_stack_pointer) stack_pointer = static_cast<uint16_t>(top);
  }
  if (options.initial_sp) stack_pointer = *options.initial_sp;
  // A heap pointer among the zeroed data reads as no heap until the program sets it up: a
  // program that ends before then (too old a processor, too little memory) has used none.
  if (symbols.heap_next && *symbols.heap_next >= program_origin + image.size()) {
    write_word(linear(psp_segment, *symbols.heap_next), 0);
  }
  // DOS leaves a 0 word at the top of a .COM's stack.
  write_word(linear(psp_segment, stack_pointer), 0);
  figures.initial_sp = stack_pointer;
  if (symbols.heap_start) {
    state.stack_bottom = *symbols.heap_start;
    const uint32_t floor = uint32_t{*symbols.heap_start} + symbols.stack_reserve.value_or(0);
    if (symbols.stack_reserve && floor <= stack_pointer) {
      state.stack_floor = static_cast<uint16_t>(stack_pointer - *symbols.stack_reserve);
    }
  }

  uc_open(UC_ARCH_X86, UC_MODE_16, &state.cpu);
  uc_mem_map_ptr(state.cpu, 0, memory_size, UC_PROT_ALL, state.memory);
  uc_hook hook;
  uc_hook_add(state.cpu, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), nullptr, 1, 0);
  uc_hook_add(state.cpu, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_in), nullptr, 1, 0,
              UC_X86_INS_IN);
  uc_hook_add(state.cpu, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(on_out), nullptr, 1, 0,
              UC_X86_INS_OUT);
  uc_hook_add(state.cpu, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(on_unmapped_memory),
              nullptr, 1, 0);
  if (stack_pointer < ample_stack_pointer) {
    uc_hook_add(state.cpu, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(on_write_beyond_block),
                nullptr, linear(psp_segment, stack_pointer) + 2, linear(psp_segment, 0xFFFF));
  }
  if (options.count_instructions) {
    uc_hook_add(state.cpu, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), nullptr,
                1, 0);
  }
  if (options.processor != Processor::i386) {
    uc_hook_add(state.cpu, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(as_older_processor),
                nullptr, 1, 0);
  }
  for (int segment : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) {
    write_register(segment, psp_segment);
  }
  // The other registers as MS-DOS leaves them for a .COM, with rubbish in their upper halves.
  scramble_undefined_registers();
  const uint32_t esp = (rubbish() & 0xFFFF0000) | stack_pointer;
  uc_reg_write(state.cpu, UC_X86_REG_ESP, &esp);
  write_register(UC_X86_REG_AX, 0);
  write_register(UC_X86_REG_BX, 0);
  write_register(UC_X86_REG_CX, 0x00FF);
  write_register(UC_X86_REG_DX, psp_segment);
  write_register(UC_X86_REG_SI, program_origin);
  write_register(UC_X86_REG_DI, stack_pointer);
  write_register(UC_X86_REG_BP, 0x091C);
  write_flags(0x0202);

  machine.run(start);

  // A program that ended before it set its heap up has used none of it.
  if (symbols.heap_start && symbols.heap_next) {
    const uint16_t next = read_word(linear(psp_segment, *symbols.heap_next));
    if (next >= *symbols.heap_start && next <= stack_pointer) {
      figures.heap_used = static_cast<uint16_t>(next - *symbols.heap_start);
    }
  }
  figures.lowest_sp = state.lowest_sp;
  run = nullptr;
  uc_close(state.cpu);
  std::free(state.memory);
  return figures;
}

}  // namespace bench
