// Reads a file of the host whole for the test tools (a scenario, a DOS program, its symbols):
// only a regular file, and no more than the limit, so that a device, a FIFO or a folder given by
// mistake is refused with a reason instead of read forever or as empty.
#pragma once

#include <cstddef>
#include <string>

namespace pc98 {

// False and the reason ("not a regular file", "larger than 65024 bytes", the system's error)
// when the file cannot be had.
bool read_host_file(const std::string& path, size_t limit, std::string& bytes, std::string& error);

// The text with every byte outside printable ASCII as \xNN, and cut at the limit with "...": a
// message that quotes a file's bytes is safe on any terminal.
std::string printable(const std::string& text, size_t limit = 80);

}  // namespace pc98
