/*
 * Checks a package image against the inputs corvane would pack from the given arguments.
 * plan_against runs corvane's plan to list every input with its node name and role, and indexes
 * the accepted inputs by name. For each node, begin_node_check matches it to the first unused
 * input of that name, compare_node_piece compares the payload pieces with the input's bytes as
 * they arrive, and end_node_check turns the outcome into a verdict; check_node_key adds session
 * key differences. end_against then reports inputs that no node held, and plan_rebuild builds the
 * command for a rebuild.
 */
#include "against.h"

#include <algorithm>
#include <cinttypes>

#include "argument_word.h"
#include "console_texts.h"
#include "image_file.h"
#include "inspect_status.h"
#include "plan.h"
#include "rebuild_command.h"
#include "report.h"
#include "report_form.h"
#include "status.h"
#include "text_output.h"

namespace {

// Roles index the two input lists of a name; since they are 0 and 1, 1 - role is the other role.
constexpr int PLAIN = 0;
constexpr int FIRMWARE = 1;

// The name is escaped byte by byte, so a name from the image can be shown between quotes whatever
// bytes it holds.
std::string in_quotes(const std::string& name) {
  return "\"" + escape_bytes(name.data(), name.size()) + "\"";
}

std::string node_place(const ImageNode& node) {
  return ::node_place(node.index, node.offset);
}

std::string input_text(const CheckedInput& input) {
  return "input " + shown_path(input.native_path);
}

// Records a difference.
void note_difference(Against* const against, const std::string& text,
                     std::vector<std::string>* const differences) {
  differences->push_back(text);
  ++against->difference_count;
}

// Records a difference of input, whose verdict is the first difference found.
void add_difference(Against* const against, CheckedInput* const input, const InputVerdict verdict,
                    const std::string& text, std::vector<std::string>* const differences) {
  // Only the first difference sets the verdict and detail; later ones are still counted and
  // listed. A node whose flags differ and that is also out of order keeps flags_differ but adds
  // two differences.
  if (input->verdict == VERDICT_MATCHES) {
    input->verdict = verdict;
    input->detail = text;
  }
  note_difference(against, text, differences);
}

// The reason corvane prints for refusing step, without its line end.
std::string refusal_reason(const PlanStep& step) {
  std::string text = refusal_text(step);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The first input still unmatched in role, taken off the list; false when there is none.
bool take_input(UnmatchedInputs* const unmatched, const int role, std::size_t* const input) {
  // next[role] is a cursor into the list, so the inputs of a name are handed out in the order the
  // plan produced them, each one at most once.
  if (unmatched->next[role] == unmatched->inputs[role].size()) return false;
  *input = unmatched->inputs[role][unmatched->next[role]++];
  return true;
}

// Unmatched nodes are kept as runs of consecutive indexes: with {1, 2} stored, node 3 extends it
// to {1, 3}, while node 5 starts {5, 5}. This relies on nodes arriving in increasing index order.
void add_unmatched_node(Against* const against, const std::size_t index) {
  if (!against->unmatched_nodes.empty() && against->unmatched_nodes.back().last + 1 == index) {
    against->unmatched_nodes.back().last = index;
  } else {
    against->unmatched_nodes.push_back({index, index});
  }
}

// Opens the matched input to compare its bytes with the node's payload, when the node is whole
// and the sizes agree.
void start_comparing(Against* const against, const ImageNode& node) {
  const CheckedInput& input = against->inputs[against->current];
  // A failure leaves unreadable set with its reason, and end_node_check then reports the input as
  // unreadable.
  if (against->open_input(input, &against->input, &against->unreadable_reason) != INSPECT_OK) {
    // It was a file when the plan was made: it has changed since.
    against->unreadable = true;
    return;
  }
  // has_changed compares the open file with what was measured when the plan was made (identity,
  // size, modification and change times).
  if (against->input.has_changed()) {
    against->unreadable = true;
    against->unreadable_reason = CHANGED_WHILE_READ;
    against->input.close();
    return;
  }
  // The size is kept even when no bytes will be compared, because payload_difference reports it as
  // the expected length.
  against->input_size = static_cast<std::int64_t>(against->input.size);
  // A partial node or a size mismatch is decided from the sizes alone in end_node_check, so the
  // input is closed without reading it.
  if (!node.is_whole || against->input.size != node.payload_length) {
    against->input.close();
    return;
  }
  against->comparing = true;
}

// True when the input compared to its measured end ends there and is still the file measured;
// otherwise sets why not.
bool input_ends_unchanged(Against* const against) {
  std::uint8_t beyond = 0;
  // One byte is read at the measured size: 0 bytes means the file still ends there, more means it
  // grew, and a negative count leaves the reason that read_at set.
  const std::int64_t more =
      against->input.read_at(&beyond, 1, against->input.size, &against->unreadable_reason);
  if (more != 0) {
    if (more > 0) against->unreadable_reason = grew(against->input.size);
    return false;
  }
  if (against->input.has_changed()) {
    against->unreadable_reason = CHANGED_WHILE_READ;
    return false;
  }
  return true;
}

// Chooses what was found from the worst case first: no whole payload, then a different length,
// then the first differing byte, for example 0x41 at byte 7 where the input has 0x42.
std::string payload_difference(const Against& against, const ImageNode& node) {
  const CheckedInput& input = against.inputs[against.current];
  const std::string expected = "expected the " + std::to_string(against.input_size) + " bytes of " +
                               input_text(input) + ", found ";
  std::string found;
  if (!node.is_whole) {
    found = "no whole payload";
  } else if (against.input_size != node.payload_length) {
    found = std::to_string(node.payload_length) + " bytes";
  } else {
    found = formatted("0x%02x at byte %" PRIu64 " where the input has 0x%02x", against.node_byte,
                      against.first_difference, against.input_byte);
  }
  return node_place(node) + ": payload: " + expected + found;
}

// The input of a help or version word, which stops corvane before it packs anything.
CheckedInput word_input(const NativeString& argument, const ArgumentWord word) {
  // A help or version word gets the verdict no_package, which end_against counts as a difference.
  CheckedInput input{};
  input.path = narrow_name(argument);
  input.native_path = argument;
  input.verdict = VERDICT_NO_PACKAGE;
  input.detail = input_text(input) + ": no file or directory of that name, so corvane prints its " +
                 (word == WORD_HELP ? "usage" : "version") + " and writes no package";
  return input;
}

}  // namespace

// Wraps the input as an image source whose has_changed also compares the file with the
// measurements taken at plan time; the lambda holds its own copies of both.
int open_measured_input(const CheckedInput& input, ImageSource* const source,
                        std::string* const reason) {
  InputFile file;
  const int opened = open_input(input.native_path, &file);
  if (opened != PLATFORM_OK) {
    *reason = opened == PLATFORM_NOT_A_FILE ? "not a regular file" : system_reason();
    return INSPECT_FAILED;
  }
  *source = file_image_source(file);
  const InputFile measured = input.measured;
  source->has_changed = [file, measured] {
    return input_has_changed(file) || !is_same_file(file.identity, measured.identity) ||
           file.size != measured.size || file.modified != measured.modified ||
           file.changed != measured.changed;
  };
  return INSPECT_OK;
}

// The Against state is reset, so a second call starts from nothing.
void plan_against(const std::vector<NativeString>& arguments, const InputOpener& open_input,
                  Against* const against) {
  *against = Against{};
  against->open_input = open_input;
  against->arguments = arguments;
  std::size_t word_index = 0;
  const ArgumentWord word = first_argument_word(arguments, &word_index);
  // As with corvane, a help or version word means nothing is packed, so that word becomes the only
  // input and no plan is made.
  if (word != WORD_INPUT) {
    against->inputs.push_back(word_input(arguments[word_index], word));
    return;
  }
  // corvane run here would replace ./package.img, and never packs it.
  Plan plan;
  start_plan(&plan, arguments, {native_name(OUTPUT_FILE_NAME), {}});
  PlanStep step;
  while (next_plan_step(&plan, &step)) {
    // A directory the plan accepts is not an input of its own and is skipped; a refused directory
    // is kept so that its refusal is reported.
    if (step.kind == STEP_DIRECTORY && step.verdict == STATUS_OK) continue;
    // Inputs are opened again one at a time to compare them: thousands are never held open.
    if (step.verdict == STATUS_OK) close_input(step.input);
    // Every input starts as missing; begin_node_check sets it to matches when a node takes it, and
    // end_against reports those that stay missing.
    CheckedInput input{step.path, step.native_path, "", 0, step.input, VERDICT_MISSING, "", false,
                       0};
    if (step.verdict == STATUS_OK) {
      input.node_name = step.node_name;
      input.flags = step.is_firmware ? NODE_FLAG_UPGRADE : 0;
      // by_name stores positions in against->inputs; inputs.size() is read before the push_back
      // below, so it is this input's position.
      against->by_name[step.node_name].inputs[step.is_firmware ? FIRMWARE : PLAIN].push_back(
          against->inputs.size());
    } else {
      // Refused inputs never enter by_name, so no node can match them; they surface only through
      // end_against.
      input.verdict = step.verdict == STATUS_OUTPUT_FILE ? VERDICT_OUTPUT_FILE : VERDICT_REFUSED;
      input.detail =
          input_text(input) + ": refused by corvane: " + shown_text(refusal_reason(step));
    }
    against->inputs.push_back(input);
  }
  end_plan(&plan);
}

void begin_node_check(Against* const against, const ImageNode& node,
                      std::vector<std::string>* const differences) {
  // All per-node state is reset first, because compare_node_piece and end_node_check act on
  // whatever the last node left.
  against->matched = false;
  against->comparing = false;
  against->unreadable = false;
  against->input_size = -1;
  against->compared = 0;
  against->differs = false;
  const std::string name(node.descriptor.name, node_name_length(node.descriptor));
  const auto unmatched = against->by_name.find(name);
  // Only flags exactly equal to NODE_FLAG_UPGRADE make a node firmware; any other value counts as
  // plain.
  const int role = node.descriptor.flags == NODE_FLAG_UPGRADE ? FIRMWARE : PLAIN;
  std::size_t index = 0;
  // An input of the other role is taken when none of the node's role is left, so a wrong flag is
  // reported as a flags difference rather than as an unmatched node.
  if (unmatched == against->by_name.end() || (!take_input(&unmatched->second, role, &index) &&
                                              !take_input(&unmatched->second, 1 - role, &index))) {
    add_unmatched_node(against, node.index);
    note_difference(against, node_place(node) + ": no input accounts for " + in_quotes(name),
                    differences);
    return;
  }
  CheckedInput& input = against->inputs[index];
  input.matched = true;
  input.node_index = node.index;
  input.verdict = VERDICT_MATCHES;
  against->matched = true;
  against->current = index;
  if (node.descriptor.flags != input.flags) {
    add_difference(against, &input, VERDICT_FLAGS_DIFFER,
                   node_place(node) + ": flags: expected " + hex32(input.flags) + " for " +
                       input_text(input) + ", found " + hex32(node.descriptor.flags),
                   differences);
  }
  // Inputs are stored in plan order, so taking an input that comes before the last matched one
  // means the nodes are in another order than corvane writes them.
  if (against->has_last_match && index < against->last_match) {
    const CheckedInput& later = against->inputs[against->last_match];
    add_difference(against, &input, VERDICT_OUT_OF_ORDER,
                   node_place(node) + ": out of order: " + input_text(input) + " comes before " +
                       input_text(later) + " (node " + std::to_string(against->last_match_node) +
                       ")",
                   differences);
  }
  const std::size_t length = node_name_length(node.descriptor);
  // The scan starts one byte past the NUL: for "app" the NUL is byte 3, so bytes 4 up to
  // NODE_NAME_SIZE - 1 must be 0. Only the first nonzero byte is reported.
  for (std::size_t i = length + 1; i < NODE_NAME_SIZE; ++i) {
    if (node.descriptor.name[i] == 0) continue;
    add_difference(against, &input, VERDICT_NAME_FIELD_DIFFERS,
                   node_place(node) +
                       ": name: expected 0 after the name's NUL, as corvane writes it, found " +
                       formatted("0x%02x", static_cast<unsigned char>(node.descriptor.name[i])) +
                       " at byte " + std::to_string(i) + " of the field",
                   differences);
    break;
  }
  // The last match is moved even when differences were found, so the order check of the next node
  // compares against this one.
  against->has_last_match = true;
  against->last_match = index;
  against->last_match_node = node.index;
  start_comparing(against, node);
}

void check_node_key(Against* const against, const ImageNode& node, const KeyStep& step,
                    std::vector<std::string>* const differences) {
  std::string expected;
  // Draws that fit one run of keys (not drawn, the run's first key, or the key drawn next) add no
  // difference.
  switch (step.draw) {
    case KEY_NOT_DRAWN:
    case KEY_BEGINS_RUN:
    case KEY_DRAWN_NEXT:
      return;
    case KEY_ANOTHER_RUN:
    case KEY_DRAWN_LATER:
      // With two expected keys the text reads "K1 or K2, the keys drawn after node N's".
      for (std::size_t i = 0; i < step.expected_count; ++i) {
        expected += (i > 0 ? " or " : "") + hex32(step.expected[i]);
      }
      expected += std::string(step.expected_count == 1 ? ", the key" : ", the keys") +
                  " drawn after node " + std::to_string(step.previous_index) + "'s";
      break;
    case KEY_NO_SEED:
      expected = "a key with bits 15 and 31 clear, as corvane draws them";
      break;
  }
  std::string text = node_place(node) + ": session key: expected " + expected + ", found " +
                     hex32(node.descriptor.session_key);
  // One run made it, but corvane run again on these inputs draws no key to leave out: the
  // package is not what it makes of them.
  if (step.draw == KEY_DRAWN_LATER) {
    text += ", drawn " + std::to_string(step.skipped_keys) +
            (step.skipped_keys == 1 ? " key" : " keys") +
            " later, as when a firmware input fails after its key was drawn";
  }
  // With a matched input its verdict may change; an unmatched node's key is only counted, as the
  // node was already reported.
  if (against->matched) {
    add_difference(against, &against->inputs[against->current], VERDICT_SESSION_KEY_DIFFERS, text,
                   differences);
  } else {
    note_difference(against, text, differences);
  }
}

void compare_node_piece(Against* const against, const std::uint8_t* const bytes,
                        const std::size_t length) {
  if (!against->comparing || against->unreadable) return;
  // The buffer only grows, so one allocation serves every later piece of the same or smaller size.
  if (against->buffer.size() < length) against->buffer.resize(length);
  // The input is read at compared, the count of bytes so far, so pieces must arrive in order with
  // no gap.
  const std::int64_t got = against->input.read_at(against->buffer.data(), length, against->compared,
                                                  &against->unreadable_reason);
  if (got != static_cast<std::int64_t>(length)) {
    against->unreadable = true;
    // Shorter than it measured: it changed meanwhile.
    if (got >= 0) {
      against->unreadable_reason = ended_early(against->compared + static_cast<std::uint64_t>(got),
                                               static_cast<std::uint64_t>(against->input_size));
    }
    return;
  }
  // After the first difference bytes are still read, so that an early end or a change is caught,
  // but the recorded position stays the first one: a mismatch 10 bytes into a piece at 4096
  // records 4106.
  if (!against->differs) {
    const auto differing = std::mismatch(bytes, bytes + length, against->buffer.data());
    if (differing.first != bytes + length) {
      against->differs = true;
      const auto at = static_cast<std::size_t>(differing.first - bytes);
      against->first_difference = against->compared + at;
      against->node_byte = bytes[at];
      against->input_byte = against->buffer[at];
    }
  }
  against->compared += length;
}

int end_node_check(Against* const against, const ImageNode& node,
                   std::vector<std::string>* const differences, std::FILE* const errors) {
  if (!against->matched) return INSPECT_OK;
  CheckedInput& input = against->inputs[against->current];
  // A whole node with an unchecked checksum was not read to its end; a partial node has no payload
  // to read, so it counts as read.
  const bool node_read = !node.is_whole || node.checksum_result != CHECKSUM_UNCHECKED;
  if (against->comparing) {
    // The end of the input is checked only when the node's payload was read through.
    if (node_read && !against->unreadable && !input_ends_unchanged(against)) {
      against->unreadable = true;
    }
    against->input.close();
    against->comparing = false;
  }
  if (!node_read) {
    // The image could not be read to the node's end: what the input holds beyond is unknown.
    if (input.verdict == VERDICT_MATCHES) {
      input.verdict = VERDICT_UNCHECKED;
      input.detail = input_text(input) + ": unchecked: the image could not be read to its end";
    }
    return INSPECT_OK;
  }
  if (against->unreadable) {
    // Unreadable overrides any earlier verdict and is a failure of the check, not a difference: it
    // is printed on errors and counted apart.
    input.verdict = VERDICT_UNREADABLE;
    input.detail =
        "cannot read " + input_text(input) + ": " + shown_text(against->unreadable_reason);
    ++against->unread_input_count;
    print_message(errors, input.detail);
    return INSPECT_FAILED;
  }
  if (!node.is_whole || against->input_size != node.payload_length || against->differs) {
    add_difference(against, &input, VERDICT_PAYLOAD_DIFFERS, payload_difference(*against, node),
                   differences);
  }
  return INSPECT_OK;
}

void end_against(Against* const against, const bool complete,
                 std::vector<std::string>* const differences) {
  for (CheckedInput& input : against->inputs) {
    // In an image that was not read to its end, an input no node took may still be held by a node
    // never reached, so it is unchecked rather than missing.
    if (input.verdict == VERDICT_MISSING && !complete) {
      input.verdict = VERDICT_UNCHECKED;
      input.detail = input_text(input) + ": unchecked: the image could not be read to its end";
      continue;
    }
    if (input.verdict == VERDICT_MISSING) {
      input.detail = input_text(input) + ": missing: no node " + in_quotes(input.node_name) +
                     (input.flags == NODE_FLAG_UPGRADE ? " flagged upgrade" : "") + " holds it";
    }
    // An input refused as the output file is not counted here, while refused, missing and
    // no_package inputs are.
    if (input.verdict == VERDICT_REFUSED || input.verdict == VERDICT_MISSING ||
        input.verdict == VERDICT_NO_PACKAGE) {
      note_difference(against, input.detail, differences);
    }
  }
}

void plan_rebuild(Against* const against, const KeyChain& chain, const std::int64_t now) {
  // The first seed seeds_by_likelihood returns is used; with none, the command is built unseeded
  // with seed 0.
  const std::vector<std::uint32_t> seeds = seeds_by_likelihood(chain, now);
  against->seeded = !seeds.empty();
  against->seed = against->seeded ? seeds[0] : 0;
  std::vector<std::string> arguments;
  for (const NativeString& argument : against->arguments) {
    // Each argument is turned into bytes with lossless_bytes, so the command repeats every
    // argument as given.
    arguments.push_back(lossless_bytes(argument));
  }
  against->rebuild =
      rebuild_command(arguments, against->seeded, against->seed, command_interpreter());
}

const char* verdict_name(const InputVerdict verdict) {
  // These are the names the inspector writes for each verdict.
  switch (verdict) {
    case VERDICT_MATCHES:
      return "matches";
    case VERDICT_REFUSED:
      return "refused";
    case VERDICT_OUTPUT_FILE:
      return "output_file";
    case VERDICT_MISSING:
      return "missing";
    case VERDICT_FLAGS_DIFFER:
      return "flags_differ";
    case VERDICT_PAYLOAD_DIFFERS:
      return "payload_differs";
    case VERDICT_OUT_OF_ORDER:
      return "out_of_order";
    case VERDICT_NAME_FIELD_DIFFERS:
      return "name_field_differs";
    case VERDICT_SESSION_KEY_DIFFERS:
      return "session_key_differs";
    case VERDICT_UNREADABLE:
      return "unreadable";
    case VERDICT_UNCHECKED:
      return "unchecked";
    case VERDICT_NO_PACKAGE:
      return "no_package";
  }
  // A value outside the enumeration is named unchecked.
  return "unchecked";
}
