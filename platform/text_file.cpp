// Text files in DOS text mode: CR dropped wherever it stands, LF ends a line, 0x1A ends the file.
#include "platform/dos_calls.h"
#include "platform/program_end.h"
#include "platform/services.h"

struct TextFile {
  int16_t handle;
  uint8_t ended;  // once the end was met, every later read gives no line
  uint16_t next;
  uint16_t filled;
  uint8_t buffer[128];
};

namespace {

const uint8_t end_of_file_mark = 0x1A;

// The program reads one file at a time.
TextFile the_file;
bool file_open = false;

// The next byte of the file, or -1 at its end (the data's end, 0x1A or a failed read).
int16_t next_byte(TextFile* file) {
  if (file->ended) return -1;
  if (file->next == file->filled) {
    const int16_t got = dos_read(file->handle, file->buffer, sizeof file->buffer);
    if (got <= 0) {
      file->ended = 1;
      return -1;
    }
    file->filled = static_cast<uint16_t>(got);
    file->next = 0;
  }
  const uint8_t byte = file->buffer[file->next++];
  if (byte == end_of_file_mark) {
    file->ended = 1;
    return -1;
  }
  return byte;
}

}  // namespace

TextFile* text_open(const char* path) {
  if (file_open) return nullptr;
  const int16_t handle = dos_open(path);
  if (handle < 0) return nullptr;
  the_file.handle = handle;
  the_file.ended = 0;
  the_file.next = 0;
  the_file.filled = 0;
  file_open = true;
  return &the_file;
}

int16_t text_read_line(TextFile* file, char* buffer, uint16_t capacity) {
  uint16_t stored = 0;
  while (stored + 1 < capacity) {
    const int16_t byte = next_byte(file);
    if (byte < 0) break;
    if (byte == '\r') continue;  // neither stored nor counted
    buffer[stored++] = static_cast<char>(byte);
    if (byte == '\n') break;
  }
  buffer[stored] = 0;
  return stored == 0 && file->ended ? -1 : 0;
}

void text_close(TextFile* file) {
  if (!file_open || file != &the_file) return;
  dos_close(file->handle);
  file_open = false;
}

void close_open_text_file() {
  if (file_open) text_close(&the_file);
}
