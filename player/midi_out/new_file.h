// Files the player writes (a recording, a rendering): each is a file of its own, never one that
// was there before, and what is written stays within the file-size limit.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace player {

// Creates a new regular file for asked (to write, and to read back what it holds), or, where a file of that name is there, for the next
// free name: take.mid, take-2.mid, take-3.mid ... The name taken is put in taken. Any other kind
// of thing at asked (a device, a pipe, a folder) is refused: a recording needs a file it can
// seek in and keep whole. Gives the descriptor, or -1 with error ("take.mid: Read-only file
// system", the name's control bytes escaped).
int create_new_file(const std::string& asked, std::string& taken, std::string& error);

// The file-size limit of the process (ulimit -f), in bytes; no limit: the largest offset.
off_t file_size_limit();

// Writes all the bytes at the offset; false with errno set when not all could be written. A
// write that would pass the file-size limit is not tried (it would raise SIGXFSZ): EFBIG.
bool write_all_at(int fd, const void* bytes, size_t count, off_t at);

// Finishes a file that create_new_file made: sees that it is still there (not removed, its folder
// with it, while it was written), that its bytes reached the disk, and closes it. The first
// trouble met ("take.mid: removed while recording", the doing given), "" when none.
std::string finish_new_file(int fd, const std::string& path, const char* doing);

// The reason for errno as the player's last words give it: "take.mid: No space left on device".
std::string file_trouble(const std::string& path, int error_number);
// The system's words for errno; for too many open files, with the limit the process has.
std::string system_reason(int error_number);

}  // namespace player
