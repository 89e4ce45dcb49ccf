// What end_program finishes before DOS ends the process.
#pragma once

// Writes out what put_line buffered.
void write_out_standard_output();
// Closes the text file, if one is open.
void close_open_text_file();
