// Windows: a console takes UTF-16 and shows every character; a file or a pipe takes bytes, read
// in the code page, which holds only some characters. The narrow C streams would turn each
// character it lacks into one that looks like it (o for U+014D), which names another file.
#include <io.h>

#include <cstdint>

#include "platform.h"
#include "text_output.h"
#include "windows_handles.h"

namespace {

// WriteConsoleW is documented for at most 64 KiB at a time on older systems.
constexpr std::size_t CONSOLE_PIECE = 16384;

HANDLE stream_handle(std::FILE* const stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

bool is_console(std::FILE* const stream) {
  DWORD mode = 0;
  return GetConsoleMode(stream_handle(stream), &mode) != 0;
}

// ASCII is itself in every code page Windows uses for its narrow calls and its consoles.
bool is_ascii(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::wstring utf16_text(const std::string& text) {
  const int size = static_cast<int>(text.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
  return wide;
}

// Appends the bytes of the character of length UTF-16 units at character in code_page to bytes.
// Returns false, appending nothing, when the code page has no byte for exactly that character.
bool append_in_code_page(const UINT code_page, const wchar_t* const character, const int length,
                         std::string* const bytes) {
  char buffer[16];
  BOOL substituted = FALSE;
  // UTF-8 holds every character, and takes neither the flag nor the question.
  const bool utf8 = code_page == CP_UTF8;
  const int count =
      WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, character, length, buffer,
                          sizeof buffer, nullptr, utf8 ? nullptr : &substituted);
  if (count <= 0 || substituted) return false;
  bytes->append(buffer, static_cast<std::size_t>(count));
  return true;
}

// text in the code page of the file APIs, each character it lacks escaped; sets exact to whether
// none was.
std::string code_page_text(const std::string& text, bool* const exact) {
  *exact = true;
  if (is_ascii(text)) return text;
  const std::wstring wide = utf16_text(text);
  const UINT code_page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  std::string bytes;
  for (std::size_t i = 0; i < wide.size();) {
    const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() &&
                      wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
    const int length = pair ? 2 : 1;
    if (!append_in_code_page(code_page, &wide[i], length, &bytes)) {
      *exact = false;
      const std::uint32_t point =
          pair ? 0x10000 + ((wide[i] - 0xD800u) << 10) + (wide[i + 1] - 0xDC00u) : wide[i];
      char escape[16];
      std::snprintf(escape, sizeof escape, point > 0xFFFF ? "\\U%08x" : "\\u%04x",
                    static_cast<unsigned>(point));
      bytes += escape;
    }
    i += static_cast<std::size_t>(length);
  }
  return bytes;
}

}  // namespace

MessageText message_text() {
  return MESSAGE_UTF8;
}

int write_text(std::FILE* const stream, const std::string& text) {
  if (text.empty()) return PLATFORM_OK;
  if (is_console(stream)) {
    // What the stream holds goes first, so that the console shows everything in order.
    if (std::fflush(stream) != 0) return PLATFORM_FAILED;
    const std::wstring wide = utf16_text(text);
    const HANDLE console = stream_handle(stream);
    for (std::size_t done = 0; done < wide.size();) {
      const std::size_t left = wide.size() - done;
      DWORD put = 0;
      if (WriteConsoleW(console, wide.data() + done,
                        static_cast<DWORD>(left < CONSOLE_PIECE ? left : CONSOLE_PIECE), &put,
                        nullptr) == 0 ||
          put == 0) {
        return PLATFORM_FAILED;
      }
      done += put;
    }
    return PLATFORM_OK;
  }
  bool exact = true;
  const std::string bytes = code_page_text(text, &exact);
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() ? PLATFORM_OK
                                                                            : PLATFORM_FAILED;
}

bool writes_exactly(std::FILE* const stream, const std::string& text) {
  if (is_ascii(text) || is_console(stream)) return true;
  bool exact = true;
  code_page_text(text, &exact);
  return exact;
}

CommandInterpreter command_interpreter() {
  return INTERPRETER_CMD;
}
