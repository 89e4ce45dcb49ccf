// CP932 to UTF-8 for the console, in the WebAssembly build only: its C library's iconv knows no
// CP932, so these take the place of iconv_open, iconv and iconv_close there, with the host's
// CP932 table made at build time. They convert from CP932 to UTF-8 and refuse anything else.
#include <errno.h>
#include <iconv.h>
#include <string.h>
#include <strings.h>

#include "cp932_table.inc"

namespace {

int cp932_converter;  // the one handle: iconv_t is a pointer to it

bool named_cp932(const char* name) {
  return strcasecmp(name, "CP932") == 0 || strcasecmp(name, "WINDOWS-31J") == 0;
}
bool named_utf8(const char* name) {
  return strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
}

unsigned code_of_pair(unsigned char lead, unsigned char trail) {
  if (lead < 0x81 || lead > 0xFC || trail < 0x40 || trail > 0xFC) return 0;
  return cp932_pairs[lead - 0x81][trail - 0x40];
}

size_t utf8(unsigned code, char* out) {
  if (code < 0x80) {
    out[0] = static_cast<char>(code);
    return 1;
  }
  if (code < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code >> 6));
    out[1] = static_cast<char>(0x80 | (code & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (code >> 12));
  out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (code & 0x3F));
  return 3;
}

}  // namespace

extern "C" {

iconv_t iconv_open(const char* to, const char* from) {
  if (!named_utf8(to) || !named_cp932(from)) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  return reinterpret_cast<iconv_t>(&cp932_converter);
}

size_t iconv(iconv_t, char** in, size_t* in_left, char** out, size_t* out_left) {
  if (in == nullptr || *in == nullptr) return 0;  // back to the initial state: there is none
  while (*in_left > 0) {
    const unsigned char first = static_cast<unsigned char>(**in);
    unsigned code = 0;
    size_t taken = 1;
    if (first < 0x80) {
      code = first;
    } else if (first >= 0xA1 && first <= 0xDF) {
      code = 0xFF61 + (first - 0xA1);  // half-width katakana
    } else {
      if (*in_left < 2) {
        errno = EINVAL;
        return static_cast<size_t>(-1);
      }
      code = code_of_pair(first, static_cast<unsigned char>((*in)[1]));
      taken = 2;
    }
    if (code == 0 && first != 0) {
      errno = EILSEQ;
      return static_cast<size_t>(-1);
    }
    char bytes[3];
    const size_t length = utf8(code, bytes);
    if (*out_left < length) {
      errno = E2BIG;
      return static_cast<size_t>(-1);
    }
    memcpy(*out, bytes, length);
    *out += length;
    *out_left -= length;
    *in += taken;
    *in_left -= taken;
  }
  return 0;
}

int iconv_close(iconv_t) { return 0; }

}  // extern "C"
