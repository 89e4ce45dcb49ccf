/* The program's writable static data (program_sections.h) as one block between two symbols. */
SECTIONS {
  .sonapad_state : {
    sonapad_state_start = .;
    *(.sonapad.data .sonapad.data.*)
    *(.sonapad.bss .sonapad.bss.*)
    sonapad_state_end = .;
  }
} INSERT AFTER .data;
