// Text from outside the program (arguments, paths, names in a package, values of variables, the
// system's reasons) as the tools show it to a person, escaped so that no byte can disturb a
// terminal or a log reader, whatever the bytes were. One function does it, shown_text; what a
// kind of text keeps as it is, it is told. A command for a shell is another destination, with
// its own rules (see rebuild_command.h).
#pragma once

#include <string>

#include "platform.h"

// What a text shown to a person keeps as it is; everything else is written as an escape, \xHH
// for a byte.
enum class Shown {
  // Printable ASCII: the system's reasons, values of variables, and on POSIX paths typed by the
  // user, whose bytes are in an encoding nobody states. A backslash stays as it is, being the
  // separator of the tools' home platform.
  ASCII,
  // Printable ASCII, a backslash written \\, so that the bytes can be read back from the text:
  // names and lines from a package, and what is named after them.
  READ_BACK,
  // Every byte but the control bytes: below 0x20, 0x7F, and the two bytes of U+0080 to U+009F
  // where names are UTF-8 (see narrow_names_are_utf8). corvane's own console texts, which show
  // a name in the letters of its script, whatever its code page.
  CONSOLE_BYTES,
  // Every printable character of UTF-8 (WTF-8) text as it is; a control character below U+0080
  // and a byte that begins no character as \xHH, any other control character and half a
  // surrogate pair alone as \uXXXX. On Windows, paths typed by the user, shown as typed.
  CHARACTERS,
};

// Returns text with everything that shown does not keep escaped.
std::string shown_text(const std::string& text, Shown shown = Shown::ASCII);

// A path or name as corvane's console texts show it: shown_text with Shown::CONSOLE_BYTES.
std::string shown_name(const std::string& name);

// A path typed by the user (or joined to one by a walk) as every message shows it, exactly, in
// the text of messages (see message_text): on POSIX its bytes as Shown::ASCII keeps them; on
// Windows its characters as Shown::CHARACTERS does, never narrowed to the code page.
std::string shown_path(const NativeString& path);
