// Which arguments corvane takes for its help and version words instead of inputs: the driver asks
// before it packs anything, and corvane-inspect asks what a run on given arguments would do.
#pragma once

#include <cstddef>
#include <vector>

#include "platform.h"

// What an argument asks of corvane before anything is packed.
enum ArgumentWord {
  WORD_INPUT,    // a file or directory to pack
  WORD_HELP,     // --help, -h, -? or /?, naming no existing path: the banner and the usage
  WORD_VERSION,  // --version or -V, naming no existing path: the banner
};

// Reads argument as corvane does. A help or version word is one only when no file or directory
// of that name exists, so that such a file is still packed as it always was.
ArgumentWord argument_word(const NativeString& argument);

// The first help or version word among arguments, which decides what corvane prints, or
// WORD_INPUT when there is none and every argument is an input. Sets index to the word's place
// when there is one.
ArgumentWord first_argument_word(const std::vector<NativeString>& arguments, std::size_t* index);
