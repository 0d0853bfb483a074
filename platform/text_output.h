// What the tools write for a person to read or to run, as each platform takes it: the text of
// messages, which on Windows carries a path typed by the user as the characters typed, and the
// command interpreter a printed command is written for.
#pragma once

#include <cstdio>
#include <string>

// How the tools' messages carry a path typed by the user, from the moment it is put into a
// message until write_text writes it.
enum MessageText {
  MESSAGE_BYTES,  // POSIX: the path's own bytes, in an encoding nobody states; a message shows
                  // every byte outside printable ASCII escaped
  MESSAGE_UTF8,   // Windows: the characters as typed, as UTF-8 (see lossless_bytes)
};

MessageText message_text();

// Writes text, a message of the tools (ASCII, with paths as message_text says), to stream:
// standard output or standard error. POSIX writes the bytes as they are. Windows writes text to
// a console as UTF-16, so that every character shows as itself; anywhere else (a file, a pipe)
// in the code page of the file APIs, each character that code page lacks as \uXXXX (\UXXXXXXXX
// beyond U+FFFF), never as a character that merely looks like it. Returns PLATFORM_OK, or
// PLATFORM_FAILED when not all of it was written (system_reason says why).
int write_text(std::FILE* stream, const std::string& text);

// True when write_text writes every character of text to stream as itself: always on POSIX and
// to a console; in a code page only when it holds each of them.
bool writes_exactly(std::FILE* stream, const std::string& text);

// The command interpreter of the platform's users, for whom a tool writes a command to run.
enum CommandInterpreter {
  INTERPRETER_POSIX_SHELL,
  INTERPRETER_CMD,  // cmd.exe
};

CommandInterpreter command_interpreter();
