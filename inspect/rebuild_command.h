// The command that makes a package again byte for byte: corvane with the same arguments, from the
// same directory, and with the seed of its session keys as SOURCE_DATE_EPOCH when it holds
// firmware. It is written for the platform's command interpreter, so that the line runs exactly as
// it is printed, typed or pasted: a POSIX shell, or cmd.exe on Windows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text_output.h"

// The interpreter a line is written for.
enum RebuildShell {
  REBUILD_SH,    // any POSIX shell, bash included
  REBUILD_BASH,  // bash (ksh93 and zsh too): sh has no way to write a control byte or a byte
                 // that is no UTF-8 in a line as typed, and bash's $'...' has
  REBUILD_CMD,   // cmd.exe as it starts, with delayed expansion (/V:ON) off
};

struct RebuildCommand {
  RebuildShell shell;
  std::string line;     // the command as it is typed, in the text of messages (see shown_path);
                        // empty when no line can say every argument
  std::string refusal;  // why no line can, when it is empty
};

// The command for interpreter that runs corvane with arguments (as lossless_bytes gives them) and,
// when seeded, with SOURCE_DATE_EPOCH set to seed: "SOURCE_DATE_EPOCH=S corvane ARGUMENTS" in a
// POSIX shell, "set SOURCE_DATE_EPOCH=S&& corvane ARGUMENTS" in cmd.exe (a space before && would
// end up in the value). A package without firmware is the same whatever seeds its keys.
//
// Each argument is one word, which reaches corvane as it is. For a POSIX shell: as it is when it
// holds only characters that no shell treats specially; else between single quotes, each single
// quote in it written as '\'', when every byte of it is printable ASCII or part of a printable
// UTF-8 character; else in bash's $'...', where \\, \', \t, \n, \r and \xHH write what is
// neither, and the line is for bash. For cmd.exe, so that corvane's CommandLineToArgvW gives each
// back as it is: a word is quoted where it holds a space, a tab or a quote, or is empty; each %
// stands right before a quote, so that cmd.exe finds no %NAME% to expand in it; and outside
// quotes each of & | < > ( ) ^ is escaped with ^. An argument that holds what no line of cmd.exe
// can, a control character or half a surrogate pair alone, leaves the line empty, and refusal
// says why.
RebuildCommand rebuild_command(const std::vector<std::string>& arguments, bool seeded,
                               std::uint32_t seed, CommandInterpreter interpreter);

// The shell's name as the JSON document gives it: "sh", "bash" or "cmd".
const char* shell_name(RebuildShell shell);
