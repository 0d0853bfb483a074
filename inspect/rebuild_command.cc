#include "rebuild_command.h"

#include <cstdio>
#include <cstring>

#include "utf8_text.h"

namespace {

bool is_plain_character(const char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         (c != '\0' && std::strchr("_@%+=:,./-", c) != nullptr);
}

bool is_printable(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = printable_character(text, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

// text in bash's $'...'.
std::string dollar_quoted(const std::string& text) {
  std::string word = "$'";
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    const std::size_t length = printable_character(text, at);
    if (c == '\\' || c == '\'') {
      word += {'\\', c};
    } else if (length > 0) {
      word.append(text, at, length);
      at += length;
      continue;
    } else if (c == '\t' || c == '\n' || c == '\r') {
      word += c == '\t' ? "\\t" : c == '\n' ? "\\n" : "\\r";
    } else {
      // Always two digits: a hex digit after the escape is not read as part of it.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
      word += escape;
    }
    ++at;
  }
  return word + "'";
}

// argument as the words of CommandLineToArgvW: quoted when it must be, the backslashes before a
// quote doubled, and each % followed by a quote (see cmd_words).
std::string argv_word(const std::string& argument) {
  const bool quoted = argument.empty() || argument.find_first_of(" \t\"") != std::string::npos;
  std::string word = quoted ? "\"" : "";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      word.append(2 * backslashes + 1, '\\');
      word += '"';
    } else if (c == '%' && quoted) {
      // The quotes end before the % and begin again after it.
      word.append(2 * backslashes, '\\');
      word += "\"%\"";
    } else if (c == '%') {
      // An empty pair of quotes adds nothing to the argument.
      word.append(backslashes, '\\');
      word += "%\"\"";
    } else {
      word.append(backslashes, '\\');
      word += c;
    }
    backslashes = 0;
  }
  word.append(quoted ? 2 * backslashes : backslashes, '\\');
  return quoted ? word + "\"" : word;
}

// Why argument cannot stand in a line of cmd.exe, or empty when it can.
std::string cmd_refusal(const std::string& argument) {
  for (std::size_t at = 0; at < argument.size();) {
    std::uint32_t point = 0;
    const std::size_t length = utf8_character(argument, at, &point);
    if (length == 0 || is_surrogate(point)) {
      return "an argument holds half a surrogate pair alone, which is no text";
    }
    if (is_control_character(point)) {
      return "an argument holds a control character, which cmd.exe cannot take as typed";
    }
    at += length;
  }
  return "";
}

// text as one word of a POSIX shell (see rebuild_command); sets needs_bash when only bash can
// take it.
std::string shell_word(const std::string& text, bool* const needs_bash) {
  bool plain = !text.empty();
  for (const char c : text) plain = plain && is_plain_character(c);
  if (plain) return text;
  if (!is_printable(text)) {
    *needs_bash = true;
    return dollar_quoted(text);
  }
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

// arguments as the words that follow a program's name in a line of cmd.exe, each after a space
// (see rebuild_command). Returns false with refusal set when an argument cannot stand in one.
bool cmd_words(const std::vector<std::string>& arguments, std::string* const words,
               std::string* const refusal) {
  std::string line;
  for (const std::string& argument : arguments) {
    *refusal = cmd_refusal(argument);
    if (!refusal->empty()) return false;
    line += " " + argv_word(argument);
  }
  // cmd.exe reads every quote as the start or the end of a quoted part, whatever stands before
  // it: only outside those parts are its own characters taken for what they mean to it.
  words->clear();
  bool inside = false;
  for (const char c : line) {
    if (c == '"') {
      inside = !inside;
    } else if (!inside && c != '\0' && std::strchr("&|<>()^", c) != nullptr) {
      *words += '^';
    }
    *words += c;
  }
  return true;
}

}  // namespace

RebuildCommand rebuild_command(const std::vector<std::string>& arguments, const bool seeded,
                               const std::uint32_t seed, const CommandInterpreter interpreter) {
  const std::string epoch = std::to_string(seed);
  switch (interpreter) {
    case INTERPRETER_POSIX_SHELL: {
      bool needs_bash = false;
      std::string line = seeded ? "SOURCE_DATE_EPOCH=" + epoch + " corvane" : "corvane";
      for (const std::string& argument : arguments) line += " " + shell_word(argument, &needs_bash);
      return {needs_bash ? REBUILD_BASH : REBUILD_SH, line, ""};
    }
    case INTERPRETER_CMD: {
      std::string words;
      std::string refusal;
      if (!cmd_words(arguments, &words, &refusal)) return {REBUILD_CMD, "", refusal};
      return {REBUILD_CMD,
              (seeded ? "set SOURCE_DATE_EPOCH=" + epoch + "&& corvane" : "corvane") + words, ""};
    }
  }
  return {REBUILD_SH, "", ""};
}

const char* shell_name(const RebuildShell shell) {
  switch (shell) {
    case REBUILD_SH:
      return "sh";
    case REBUILD_BASH:
      return "bash";
    case REBUILD_CMD:
      return "cmd";
  }
  return "sh";
}
