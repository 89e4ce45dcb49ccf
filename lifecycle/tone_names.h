// The tone-name file: line 1 the MIDI channel, lines 2..257 the names of the 256 programs.
#pragma once

#include <stdint.h>

// Entry k names program k: the line as read (without CR, with its LF when the LF fitted), or
// "Unknown Name" when the file ended first. Each in a block of its own, filled once at start.
extern char* tone_names[256];

// The directory part of the program path (up to its last backslash, found by a scan that skips
// the second byte of every Shift-JIS pair), then the argument. Ends the program with status 1
// when no memory is left for it.
char* tone_file_path(const char* program_path, const char* argument);

// Reads the file named by the argument from the program's directory and fills tone_names.
// Gives the channel 1..16 (2 when the channel line is not such a number). Ends the program when
// the file cannot be opened or memory runs out.
int16_t load_tone_names(const char* argument);
