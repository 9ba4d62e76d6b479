// The option table and the two ways it is read: parse_command_line turns argv into Options,
// reopen_command turns a view back into a command line.
#include "options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <vector>

#include <getopt.h>

#include "arguments.h"
#include "quoting.h"
#include "viewer.h"

namespace {

// A whole number in decimal or, after "0x", in hex, with an optional leading '-'; nothing
// when `text` is anything else or lies outside low..high.
std::optional<long long> whole_number(std::string_view text, long long low, long long high) {
  // Only one '-' is taken off here. A second one, as in "--5", is left for from_chars, which
  // accepts no sign for an unsigned type and so refuses it.
  const bool negative = text.starts_with('-');
  if (negative)
    text.remove_prefix(1);
  int base = 10;
  // The prefix is looked for after the sign, so "-0x10" reads as minus sixteen. A bare "0x" leaves
  // `text` empty and is refused below.
  if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  // The widest magnitude asked for is 0x80000000, from the lowest offset, which an int32_t could
  // not hold. Anything past 32 bits comes back from from_chars as an out-of-range fault.
  std::uint32_t magnitude = 0; // every allowed value fits
  const auto [end, fault] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  // from_chars stops quietly at the first character it cannot use, so `end` has to be compared
  // with the end of the text: "12abc" would otherwise pass as 12.
  if (text.empty() || fault != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  // Widened before it is negated: 0x80000000 becomes -2147483648, where negating the unsigned
  // value would wrap round to 2147483648.
  const long long value = negative ? -static_cast<long long>(magnitude) : magnitude;
  if (value < low || value > high)
    return std::nullopt;
  return value;
}

// `into` keeps its old value when the text is refused. The range is checked before the cast, so
// bounds that fit `Number` guarantee that the cast loses nothing.
template <typename Number>
bool take_number(const char *value, long long low, long long high, Number &into) {
  const std::optional<long long> number = whole_number(value, low, high);
  if (number)
    into = static_cast<Number>(*number);
  return number.has_value();
}

// An empty string is still a value here: it says that the option is to be given, but without
// "=VALUE". Only nullopt leaves the option out.
std::optional<std::string> unless(bool is_default, std::string value) {
  return is_default ? std::nullopt : std::optional(std::move(value));
}

// An entry's position matters twice: it is the order of the help text, and code_of derives the
// code of a letterless option from it. The ranges written out in the texts must be changed
// together with the limits the lambdas pass.
constexpr Option table[] = {
    {"offset", 'o', "N", "start the page at byte N: decimal, 0x hex, or negative (default 0)",
     "a byte offset from -0x80000000 to 0x7fffffff (decimal or 0x hex)",
     [](Options &o, const char *v) { return take_number(v, INT32_MIN, INT32_MAX, o.view.offset); },
     [](const ViewState &view) { return unless(view.offset == 0, signed_hex(view.offset)); }},
    {"rows", 'r', "R", "show R rows of tiles, 1 to 21 (default 21)", "a number from 1 to 21",
     [](Options &o, const char *v) { return take_number(v, 1, max_rows, o.view.rows); },
     [](const ViewState &view) {
       return unless(view.rows == max_rows, std::to_string(view.rows));
     }},
    {"cols", 'c', "C", "show C tiles in each row, 1 to 35 (default 35)", "a number from 1 to 35",
     [](Options &o, const char *v) { return take_number(v, 1, max_cols, o.view.cols); },
     [](const ViewState &view) {
       return unless(view.cols == max_cols, std::to_string(view.cols));
     }},
    {"packed", 'p', nullptr, "put the tiles edge to edge, as l does", nullptr,
     [](Options &o, const char *) {
       o.view.pitch = packed_pitch;
       return true;
     },
     [](const ViewState &view) { return unless(view.pitch != packed_pitch, std::string()); }},
    {"png", 0, "FILE",
     "write the first page, exactly as the window would show it, to FILE as a PNG and exit "
     "without opening a window; - writes to standard output",
     "a file name (- for standard output)",
     [](Options &o, const char *v) {
       // An empty name is refused because an empty `png` already means that the window is wanted.
       o.png = v;
       return !o.png.empty();
     },
     nullptr},
    {"scale", 0, "N", "magnify the PNG N times, 1 to 8 (default 1); only with --png",
     "a number from 1 to 8",
     [](Options &o, const char *v) { return take_number(v, 1, max_png_scale, o.scale); }, nullptr},
    {"regions", 0, nullptr,
     "print the image's runs of one class, one line each: first byte, one past the last, "
     "class (blank, tiles, text, random, data), and for tiles the in-phase offset to give "
     "--offset; then exit without opening a window",
     nullptr,
     [](Options &o, const char *) {
       o.regions = true;
       return true;
     },
     nullptr},
    {"map", 0, "FILE",
     "write the map of the whole image, one pixel a block of 1024 bytes in rows of 256, each "
     "class its colour, to FILE as a PNG and exit without opening a window; - writes to "
     "standard output",
     "a file name (- for standard output)",
     [](Options &o, const char *v) {
       // An empty name is refused for the same reason as with --png: parse_command_line reads an
       // empty `map` as not given.
       o.map = v;
       return !o.map.empty();
     },
     nullptr},
    {"no-watch", 0, nullptr, "do not redraw the page when the image changes on disk", nullptr,
     [](Options &o, const char *) {
       o.watch = false;
       return true;
     },
     nullptr},
    {"no-map", 0, nullptr,
     "show the page alone, without the map of the whole image at the window's right", nullptr,
     [](Options &o, const char *) {
       o.window_map = false;
       return true;
     },
     nullptr},
    {"fullscreen", 0, nullptr,
     "fill the monitor with the window, the page at the largest whole factor that fits; a "
     "double-click on the page toggles it",
     nullptr,
     [](Options &o, const char *) {
       o.fullscreen = true;
       return true;
     },
     nullptr},
    {"help", 'h', nullptr, "show this help and exit", nullptr,
     [](Options &o, const char *) {
       // Changing `action` is also what ends the loop in parse_command_line, so whatever follows
       // on the command line is not read.
       o.action = Options::Action::help;
       return true;
     },
     nullptr},
    {"version", 0, nullptr, "show the version and exit", nullptr,
     [](Options &o, const char *) {
       o.action = Options::Action::version;
       return true;
     },
     nullptr},
};

// getopt_long's code for an option: its letter, or a number past every character.
int code_of(std::size_t index) {
  // Starting at 256 keeps these codes clear of the letters and of the ':' and '?' that getopt_long
  // returns for errors: "png", at index 4, gets 260.
  return table[index].letter != 0 ? table[index].letter : 256 + static_cast<int>(index);
}

// The result is nullptr for a code that no entry has. This includes 0, which code_of never gives
// and which stands for an unknown long name.
const Option *option_with_code(int code) {
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (code_of(i) == code)
      return &table[i];
  return nullptr;
}

std::string long_name(const Option &option) {
  return std::string("--") + option.name;
}

// For an argument that names no option: `element` is "--name[=value]" or, for a letter,
// nothing. getopt_long also takes unambiguous abbreviations; an ambiguous one is named so.
std::string unknown_option(const char *element, int letter) {
  if (letter != 0)
    return "unknown option '-" + shown_name(std::string(1, static_cast<char>(letter))) + "'";
  // Without an '=' find gives npos, and substr then keeps the whole element.
  const std::string given = std::string(element).substr(0, std::string(element).find('='));
  // Collects each long name that begins with what was typed: "--r" gives "--rows, --regions".
  std::string candidates;
  for (const Option &option : table)
    if (long_name(option).starts_with(given))
      candidates += (candidates.empty() ? "" : ", ") + long_name(option);
  // A comma can only come from the separator, since no option name holds one, so finding it means
  // at least two names matched.
  if (candidates.find(',') != std::string::npos)
    return "option '" + shown_name(given) + "' is ambiguous: " + candidates;
  return "unknown option '" + shown_name(given) + "'";
}

// getopt_long's description of every option, built once from the table.
struct GetoptTables {
  std::string letters = ":"; // ':' first: a missing value reads as ':', not as '?'
  std::vector<option> longs;
  GetoptTables() {
    for (std::size_t i = 0; i < std::size(table); ++i) {
      const bool has_value = table[i].argument != nullptr;
      // With a null flag pointer getopt_long returns the last field itself, so a long option and
      // its letter arrive as the same code.
      longs.push_back(
          {table[i].name, has_value ? required_argument : no_argument, nullptr, code_of(i)});
      // For the present table the string becomes ":o:r:c:ph"; a colon after a letter marks that it
      // needs a value.
      if (table[i].letter != 0)
        letters += std::string(1, table[i].letter) + (has_value ? ":" : "");
    }
    // getopt_long takes no count: it stops at an entry of zeros, so this one must stay last.
    longs.push_back({});
  }
};

} // namespace

std::span<const Option> option_table() {
  return table;
}

std::string option_term(const Option &option) {
  std::string term = option.letter != 0 ? std::string("-") + option.letter + ", " : "";
  term += long_name(option);
  return option.argument != nullptr ? term + "=" + option.argument : term;
}

// Options are taken as they are met, so `options` may be partly filled when this returns false.
bool parse_command_line(int argc, char **argv, Options &options, std::string &error) {
  static const GetoptTables tables;
  opterr = 0; // the messages are ours
  optind = 0; // read from the start, whatever was read before
  while (options.action == Options::Action::show) {
    // getopt_long may reorder argv as it goes, moving the arguments that are not options to the
    // end.
    const int code = getopt_long(argc, argv, tables.letters.c_str(), tables.longs.data(), nullptr);
    if (code == -1)
      break;
    // On an error the code says only what went wrong, and optopt says where: the code of a known
    // option whose value is missing or unwanted, the letter of an unknown short option, or 0 for
    // an unknown or ambiguous long name. The last two find no entry, which sends '?' on to
    // unknown_option.
    const Option *option = option_with_code(code == ':' || code == '?' ? optopt : code);
    if (code == ':')
      error = "option '" + long_name(*option) + "' requires a value";
    else if (code == '?' && option != nullptr)
      error = "option '" + long_name(*option) + "' takes no value";
    else if (code == '?')
      error = unknown_option(argv[optind - 1], optopt);
    else if (!option->take(options, optarg))
      error = long_name(*option) + " '" + shown_name(optarg) + "' is not " + option->wanted;
    // A message in `error` is the only sign of failure in this loop, so the caller must pass the
    // string in empty.
    if (!error.empty())
      return false;
  }
  // Help and version skip the checks on combinations below, and `path` keeps its default.
  if (options.action != Options::Action::show)
    return true;
  // `scale` is an optional so that an explicit --scale=1 without --png is refused too, although 1
  // is the default.
  if (options.scale && options.png.empty()) {
    error = "--scale is only for --png: the window's magnification follows the desktop";
    return false;
  }
  if (!options.png.empty() && (options.regions || !options.map.empty())) {
    error = "--png does not go with --regions or --map: each writes its own output";
    return false;
  }
  // Only the shared stream is a conflict: --regions together with a map written to a named file
  // passes.
  if (options.regions && options.map == "-") {
    error = "--regions and --map=- would both write to standard output";
    return false;
  }
  // With the options moved to the front, optind stands at the first image name. When there is
  // none, the default path stays.
  if (optind < argc)
    options.path = argv[optind];
  return true;
}

std::string reopen_command(const std::string &path, const ViewState &view) {
  std::string line = "tileview";
  for (const Option &option : table)
    if (option.reopening != nullptr)
      if (const std::optional<std::string> value = option.reopening(view)) {
        // The options come out in table order, each after one space. For a view with 4 columns and
        // packed tiles this adds " --cols=4 --packed", as the empty value of --packed gets no '='.
        line.append(" ").append(long_name(option));
        if (!value->empty())
          line.append("=").append(*value);
      }
  // "./-x" rather than "-- -x", so that options may still follow the path.
  return line + " " + command_word(path.starts_with('-') ? "./" + path : path);
}
