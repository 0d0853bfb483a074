#include "options.h"

#include <getopt.h>

#include <limits>

#include "inspect_text.h"
#include "shown_text.h"

namespace {

// What getopt_long returns for each option; IMAGE and the other arguments that are no option
// come back as 1, in order, since nothing is permuted.
enum OptionCode {
  CODE_ARGUMENT = 1,
  CODE_HELP = 'h',
  CODE_VERSION = 'V',
  CODE_JSON = 256,  // above every byte, so no short option can be taken for a long one
  CODE_EXTRACT,
  CODE_MAX_SIZE,
  CODE_AGAINST,
  CODE_DIFF,
  CODE_LONG = 'l',
  CODE_CAT = 300,
  CODE_MARKDOWN,
  CODE_HTML,
};

const option LONG_OPTIONS[] = {
    {"json", no_argument, nullptr, CODE_JSON},
    {"extract", required_argument, nullptr, CODE_EXTRACT},
    {"max-size", required_argument, nullptr, CODE_MAX_SIZE},
    {"against", no_argument, nullptr, CODE_AGAINST},
    {"diff", no_argument, nullptr, CODE_DIFF},
    {"long", no_argument, nullptr, CODE_LONG},
    {"cat", required_argument, nullptr, CODE_CAT},
    {"markdown", no_argument, nullptr, CODE_MARKDOWN},
    {"html", required_argument, nullptr, CODE_HTML},
    {"help", no_argument, nullptr, CODE_HELP},
    {"version", no_argument, nullptr, CODE_VERSION},
    {nullptr, 0, nullptr, 0},
};

// "-": every argument in order (nothing permuted), ":": a missing value is told apart.
constexpr char SHORT_OPTIONS[] = "-:hVl";

const option* long_option(const int code) {
  for (const option* o = LONG_OPTIONS; o->name != nullptr; ++o) {
    if (o->val == code) return o;
  }
  return nullptr;
}

// The arguments as getopt_long reads them, and the same as the system gave them.
struct CommandLine {
  const std::vector<NativeString>* arguments;  // after the program's path
  std::vector<std::string> bytes;              // the program's name, then each argument
  std::vector<char*> pointers;                 // into bytes, ending in nullptr
};

// The argument at index i of getopt's vector, as the system gave it.
const NativeString& argument_at(const CommandLine& line, const int i) {
  return (*line.arguments)[static_cast<std::size_t>(i - 1)];
}

// The value of the option getopt_long has just read: the argument after it, or the rest of it
// after "=".
NativeString option_value(const CommandLine& line) {
  const NativeString& argument = argument_at(line, optind - 1);
  if (optarg == line.pointers[static_cast<std::size_t>(optind - 1)]) return argument;
  return argument.substr(argument.find(NativeString::value_type('=')) + 1);
}

// Why getopt_long refused the option of argument i; optopt tells which it was.
std::string refusal(const CommandLine& line, const int i) {
  const option* const known = long_option(optopt);
  if (known == nullptr || optopt == 0) return "unknown option " + shown_path(argument_at(line, i));
  if (known->has_arg == no_argument) return std::string("--") + known->name + " takes no value";
  return optopt == CODE_EXTRACT ? "--extract needs a directory"
         : optopt == CODE_CAT   ? "--cat needs the name of a node"
         : optopt == CODE_HTML  ? "--html needs a file name"
                                : "--max-size needs a number of bytes";
}

bool take_max_size(const NativeString& value, InspectOptions* const options,
                   std::string* const error) {
  const std::string shown = shown_path(value);
  switch (parse_size(lossless_bytes(value), &options->max_size)) {
    case SIZE_OK:
      options->has_max_size = true;
      return true;
    case SIZE_MALFORMED:
      *error = "--max-size " + shown +
               ": expected a number of bytes, optionally followed by K, M "
               "or G";
      return false;
    case SIZE_TOO_LARGE:
      *error = "--max-size " + shown + ": more than " +
               std::to_string(std::numeric_limits<std::uint64_t>::max()) + " bytes";
      return false;
  }
  return false;
}

// Takes the images named: IMAGE, or OLD and NEW with --diff.
OptionsAction take_images(const std::vector<NativeString>& images, InspectOptions* const options,
                          std::string* const error) {
  const std::size_t wanted = options->diff ? 2 : 1;
  if (images.size() > wanted) {
    *error = "unexpected argument " + shown_path(images[wanted]) + " after " +
             (options->diff ? "NEW" : "IMAGE");
    return OPTIONS_INVALID;
  }
  if (images.size() < wanted) {
    *error = options->diff ? "--diff needs OLD and NEW" : "no IMAGE given";
    return OPTIONS_INVALID;
  }
  options->image = images[0];
  if (options->cat) {
    // --cat writes a file's bytes to standard output: nothing else may go there.
    const char* const excluded = options->json           ? "--json"
                                 : options->long_listing ? "--long"
                                 : options->markdown     ? "--markdown"
                                 : options->html         ? "--html"
                                 : options->extract      ? "--extract"
                                 : options->has_max_size ? "--max-size"
                                 : options->diff         ? "--diff"
                                                         : nullptr;
    if (excluded != nullptr) {
      *error = std::string("--cat excludes ") + excluded;
      return OPTIONS_INVALID;
    }
    return OPTIONS_INSPECT;
  }
  if (options->json && options->long_listing) {
    *error = "--json excludes --long: the document holds every SHA-256";
    return OPTIONS_INVALID;
  }
  // One form on standard output.
  if (options->markdown && (options->json || options->long_listing)) {
    *error = std::string("--markdown excludes ") + (options->json ? "--json" : "--long");
    return OPTIONS_INVALID;
  }
  if (!options->diff) return OPTIONS_INSPECT;
  options->new_image = images[1];
  // What --diff would leave out is refused, not ignored.
  const char* const excluded = options->extract        ? "--extract"
                               : options->long_listing ? "--long"
                                                       : nullptr;
  if (excluded != nullptr) {
    *error = std::string("--diff excludes ") + excluded;
    return OPTIONS_INVALID;
  }
  if (is_standard_input(options->image) && is_standard_input(options->new_image)) {
    *error = "--diff reads standard input once: not as both OLD and NEW";
    return OPTIONS_INVALID;
  }
  return OPTIONS_INSPECT;
}

// --against: every argument from index next of the system's arguments on is an input, and the
// one image named before it is IMAGE.
OptionsAction take_inputs(const std::vector<NativeString>& arguments, const std::size_t next,
                          const std::vector<NativeString>& images, InspectOptions* const options,
                          std::string* const error) {
  if (options->diff || options->cat) {
    *error = options->diff ? "--diff excludes --against" : "--cat excludes --against";
    return OPTIONS_INVALID;
  }
  if (images.empty()) {
    *error = "--against comes after IMAGE";
    return OPTIONS_INVALID;
  }
  if (take_images(images, options, error) != OPTIONS_INSPECT) return OPTIONS_INVALID;
  if (next == arguments.size()) {
    *error = "--against needs at least one FILE_OR_DIR";
    return OPTIONS_INVALID;
  }
  // corvane takes every argument as an input, dashes included, and so does the check.
  options->against = true;
  options->inputs.assign(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  return OPTIONS_INSPECT;
}

}  // namespace

OptionsAction parse_options(const std::vector<NativeString>& arguments,
                            InspectOptions* const options, std::string* const error) {
  *options = InspectOptions{};
  // Options are ASCII, so a copy of each argument that keeps ASCII as it is tells them; every
  // value is then taken from the argument as the system gave it, never through the code page.
  CommandLine line{&arguments, {PROGRAM}, {}};
  for (const NativeString& argument : arguments) line.bytes.push_back(lossless_bytes(argument));
  for (std::string& bytes : line.bytes) line.pointers.push_back(&bytes[0]);
  line.pointers.push_back(nullptr);
  const int count = static_cast<int>(line.bytes.size());
  std::vector<NativeString> images;
  optind = 0;  // both C libraries start afresh from 0
  opterr = 0;  // the messages are ours, with every byte escaped
  for (;;) {
    const int before = optind == 0 ? 1 : optind;
    const int code = getopt_long(count, line.pointers.data(), SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (code == -1) break;
    // A short option inside a cluster leaves optind on its argument until the cluster's end.
    const int at = optind > before ? optind - 1 : optind;
    if (code == '?' || code == ':') {  // which of the two depends on the C library
      *error = refusal(line, at);
      return OPTIONS_INVALID;
    }
    switch (static_cast<OptionCode>(code)) {
      case CODE_ARGUMENT:
        // --diff may come after its images: how many there may be is known at the end.
        images.push_back(argument_at(line, at));
        break;
      case CODE_HELP:
        return OPTIONS_HELP;
      case CODE_VERSION:
        return OPTIONS_VERSION;
      case CODE_JSON:
        options->json = true;
        break;
      case CODE_EXTRACT:
        if (options->extract) {
          *error = "--extract given twice";
          return OPTIONS_INVALID;
        }
        options->directory = option_value(line);
        if (options->directory.empty()) {
          *error = "--extract needs a directory";
          return OPTIONS_INVALID;
        }
        options->extract = true;
        break;
      case CODE_MAX_SIZE:
        if (options->has_max_size) {
          *error = "--max-size given twice";
          return OPTIONS_INVALID;
        }
        if (!take_max_size(option_value(line), options, error)) return OPTIONS_INVALID;
        break;
      case CODE_AGAINST:
        return take_inputs(arguments, static_cast<std::size_t>(optind - 1), images, options, error);
      case CODE_DIFF:
        options->diff = true;
        break;
      case CODE_LONG:
        options->long_listing = true;
        break;
      case CODE_CAT:
        if (options->cat) {
          *error = "--cat given twice";
          return OPTIONS_INVALID;
        }
        options->cat_name = option_value(line);
        if (options->cat_name.empty()) {
          *error = "--cat needs the name of a node";
          return OPTIONS_INVALID;
        }
        options->cat = true;
        break;
      case CODE_MARKDOWN:
        options->markdown = true;
        break;
      case CODE_HTML:
        if (options->html) {
          *error = "--html given twice";
          return OPTIONS_INVALID;
        }
        options->html_path = option_value(line);
        if (options->html_path.empty()) {
          *error = "--html needs a file name";
          return OPTIONS_INVALID;
        }
        // The page is a file replaced whole; standard output carries the listing.
        if (is_standard_input(options->html_path)) {
          *error = "--html writes a file, not standard output: name the file";
          return OPTIONS_INVALID;
        }
        options->html = true;
        break;
    }
  }
  // After "--" the next arguments are the images still missing, whatever they look like; then
  // only --against.
  auto next = static_cast<std::size_t>((optind == 0 ? 1 : optind) - 1);
  while (images.size() < (options->diff ? 2u : 1u) && next < arguments.size()) {
    images.push_back(arguments[next++]);
  }
  if (next < arguments.size() && arguments[next] == native_name("--against")) {
    return take_inputs(arguments, next + 1, images, options, error);
  }
  if (next < arguments.size()) images.push_back(arguments[next]);
  return take_images(images, options, error);
}

bool is_standard_input(const NativeString& image) {
  return image == native_name("-");
}

SizeResult parse_size(const std::string& text, std::uint64_t* const bytes) {
  constexpr std::uint64_t LARGEST = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t unit = 1;
  std::size_t digits = text.size();
  if (digits > 0) {
    const char suffix = text[digits - 1];
    if (suffix == 'K' || suffix == 'M' || suffix == 'G') {
      unit = std::uint64_t{1} << (suffix == 'K' ? 10 : suffix == 'M' ? 20 : 30);
      --digits;
    }
  }
  if (digits == 0) return SIZE_MALFORMED;
  std::uint64_t value = 0;
  bool too_large = false;
  for (std::size_t i = 0; i < digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return SIZE_MALFORMED;
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    if (value > (LARGEST - digit) / 10) too_large = true;
    value = value * 10 + digit;
  }
  if (too_large || value > LARGEST / unit) return SIZE_TOO_LARGE;
  *bytes = value * unit;
  return SIZE_OK;
}
