// Writes the CP932 double-byte table of the host's iconv as C++ source, for the WebAssembly
// build, whose C library has no CP932: the page's console then decodes every pair exactly as the
// scenario runners' console does. One entry per lead 0x81..0xFC and trail 0x40..0xFC, the
// character's code point, or 0 where CP932 has none. With a second file named, also every
// character the console can show there, one "U+XXXX" a line, for cutting the screen font down
// to them.
#include <iconv.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s TABLE.inc [CHARACTERS.txt]\n", argv[0]);
    return 2;
  }
  std::FILE* characters = argc == 3 ? std::fopen(argv[2], "w") : nullptr;
  if (argc == 3 && characters == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  if (characters != nullptr) {
    // Single bytes: ASCII, half-width katakana, and the replacement character of bytes that
    // stand for nothing.
    for (unsigned c = 0x20; c < 0x7F; ++c) std::fprintf(characters, "U+%04X\n", c);
    for (unsigned c = 0xFF61; c <= 0xFF9F; ++c) std::fprintf(characters, "U+%04X\n", c);
    std::fprintf(characters, "U+FFFD\n");
  }
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::perror("cp932_table: iconv_open CP932");
    return 1;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out, "// Made by web/tools/cp932_table.cpp from the host's iconv.\n"
                    "const unsigned short cp932_pairs[124][189] = {\n");
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    std::fprintf(out, "{");
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      unsigned char code[8] = {};
      char* in_p = in;
      char* out_p = reinterpret_cast<char*>(code);
      size_t in_left = 2, out_left = sizeof code;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      const size_t done = iconv(cd, &in_p, &in_left, &out_p, &out_left);
      unsigned value = 0;
      if (done != static_cast<size_t>(-1) && in_left == 0 && out_left == sizeof code - 4) {
        value = code[0] | code[1] << 8 | code[2] << 16 | code[3] << 24;
        if (value > 0xFFFF) value = 0;
      }
      if (value != 0 && characters != nullptr) std::fprintf(characters, "U+%04X\n", value);
      std::fprintf(out, "%u,", value);
    }
    std::fprintf(out, "},\n");
  }
  std::fprintf(out, "};\n");
  iconv_close(cd);
  if (characters != nullptr && std::fclose(characters) != 0) return 1;
  return std::fclose(out) == 0 ? 0 : 1;
}
