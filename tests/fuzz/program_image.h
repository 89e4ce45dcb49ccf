// The program keeps its state in static data (key_state, PerformanceState, tone_names, the open
// text file, the buffer of standard output) that only a new process would set back. A fuzzer
// runs the program many times in one process: it saves the start-up image of those data once
// and puts it back before every run.
#pragma once

// Once, before the first run. Fails loudly when the program's data are not where they should be.
void save_program_image();
// Before every run: the program's static data as the process started with them.
void restore_program_image();
