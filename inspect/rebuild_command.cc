#include "rebuild_command.h"

#include <cstring>

#include "report.h"

namespace {

bool is_plain_character(const char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::strchr("_@%+=:,./-", c) != nullptr;
}

}  // namespace

std::string shell_word(const std::string& text) {
  bool plain = !text.empty();
  for (const char c : text) plain = plain && is_plain_character(c);
  if (plain) return text;
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

std::string rebuild_command(const std::vector<NativeString>& arguments, const bool seeded,
                            const std::uint32_t seed, bool* const exact) {
  std::string command =
      seeded ? "SOURCE_DATE_EPOCH=" + std::to_string(seed) + " corvane" : "corvane";
  *exact = true;
  for (const NativeString& argument : arguments) {
    bool shown_exactly = true;
    command += " " + shell_word(shown_text(narrow_name(argument, &shown_exactly)));
    *exact = *exact && shown_exactly;
  }
  return command;
}
