// Forced in front of every source of the program in the fuzz build: the program's writable
// static data go to sections of their own, which program_state.ld gathers into one block, so
// that the data's start-up image can be put back before each run (program_image.h). The names
// hold a dot so that AddressSanitizer still guards every variable in them.
#pragma clang section bss=".sonapad.bss" data=".sonapad.data"
