// POSIX: text goes out as bytes, and a terminal makes of them what its own encoding says.
#include "platform.h"
#include "text_output.h"

MessageText message_text() {
  return MESSAGE_BYTES;
}

int write_text(std::FILE* const stream, const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() ? PLATFORM_OK
                                                                         : PLATFORM_FAILED;
}

bool writes_exactly(std::FILE*, const std::string&) {
  return true;
}

CommandInterpreter command_interpreter() {
  return INTERPRETER_POSIX_SHELL;
}
