/*
 * Builds the name file's path, takes the channel from its first line and copies a name for each of
 * the 256 programs to the heap. One stack buffer holds the channel line and then each name in
 * turn, so a name has to be copied before the next read. A file that cannot be opened or a failed
 * allocation ends the program, so a return means the table is full.
 */
#include "lifecycle/tone_names.h"

#include "lifecycle/parse_decimal.h"
#include "platform/services.h"
#include "screen/console.h"

char* tone_names[256];

namespace {

const char unknown_name[] = "Unknown Name";
const char not_enough_memory[] = "Not enough memory";
const char line_end[] = "\n\r";  // the program's own: LF, then CR
const char no_such_file[] = "No such file :";

// The channel line holds at most 15 bytes of text, a name line at most 63.
const uint16_t channel_line_capacity = 16;
const uint16_t name_line_capacity = 64;

uint16_t text_length(const char* text) {
  uint16_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

bool is_shift_jis_lead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace

char* tone_file_path(const char* program_path, const char* argument) {
  const uint8_t* path = reinterpret_cast<const uint8_t*>(program_path);
  const uint16_t path_length = text_length(program_path);
  uint16_t directory_length = 0;
  uint16_t i = 0;
  while (i < path_length) {
    const uint8_t c = path[i];
    ++i;
    if (is_shift_jis_lead(c)) {
      ++i;  // the second byte of a pair may be 0x5C and is no backslash
    } else if (c == 0x5C) {
      // i is already past the backslash, so the length includes it: "A:\X.EXE" gives 3. With no
      // backslash it stays 0 and the argument stands alone.
      directory_length = i;
    }
  }
  const uint16_t argument_length = text_length(argument);
  char* block = static_cast<char*>(
      heap_alloc(static_cast<uint16_t>(directory_length + argument_length + 1)));
  if (block == nullptr) {
    put_line(not_enough_memory);
    end_program(1);
  }
  for (uint16_t k = 0; k < directory_length; ++k) block[k] = program_path[k];
  // Runs up to and including argument_length to copy the closing NUL, the extra byte allocated
  // above.
  for (uint16_t k = 0; k <= argument_length; ++k) block[directory_length + k] = argument[k];
  return block;
}

int16_t load_tone_names(const char* argument) {
  char* path = tone_file_path(program_path(), argument);
  TextFile* file = text_open(path);
  if (file == nullptr) {
    con_puts(no_such_file);
    put_line(path);
    end_program(255);
  }

  char line[name_line_capacity];
  text_read_line(file, line, channel_line_capacity);  // an empty or missing line gives 2 below
  uint16_t length = text_length(line);
  // parse_decimal gives -1 for any non-digit, so a line end left on "5" would turn channel 5 into
  // 2.
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = 0;
  int16_t channel = parse_decimal(line);
  // The value has already wrapped modulo 65536, so 65537 passes as channel 1.
  if (channel < 1 || channel > 16) channel = 2;

  for (uint16_t k = 0; k < 256; ++k) {
    const char* name = line;
    if (text_read_line(file, line, name_line_capacity) != 0) name = unknown_name;
    length = text_length(name);
    char* block = static_cast<char*>(heap_alloc(static_cast<uint16_t>(length + 1)));
    if (block == nullptr) {
      con_puts(not_enough_memory);
      con_puts(line_end);
      end_program(255);
    }
    for (uint16_t i = 0; i <= length; ++i) block[i] = name[i];
    tone_names[k] = block;
  }
  text_close(file);
  return channel;
}
