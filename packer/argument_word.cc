/*
 * Sorts command-line arguments into help words, version words and inputs, where a word that names
 * an existing path stays an input, and finds the first word among a list.
 */
#include "argument_word.h"

#include <initializer_list>

namespace {

bool is_one_of(const NativeString& argument, std::initializer_list<const char*> words) {
  for (const char* const word : words) {
    if (argument == native_name(word)) return true;
  }
  return false;
}

}  // namespace

ArgumentWord argument_word(const NativeString& argument) {
  const bool is_help = is_one_of(argument, {"--help", "-h", "-?", "/?"});
  const bool is_version = is_one_of(argument, {"--version", "-V"});
  // Matching is exact: "-H" or "--HELP" is an input.
  if ((!is_help && !is_version) || path_exists(argument)) return WORD_INPUT;
  return is_help ? WORD_HELP : WORD_VERSION;
}

ArgumentWord first_argument_word(const std::vector<NativeString>& arguments,
                                 std::size_t* const index) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const ArgumentWord word = argument_word(arguments[i]);
    if (word == WORD_INPUT) continue;
    *index = i;
    return word;
  }
  // With no word found, *index is left as the caller set it.
  return WORD_INPUT;
}
