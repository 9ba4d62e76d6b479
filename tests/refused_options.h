// Command lines that tileview must refuse, with what it must say before "Try 'tileview
// --help'." and exit status 2: read by the parser's tests and run through the real program.
#pragma once

#include <string>
#include <vector>

// One refusal: the arguments after the program's name, and the error text alone, without the hint
// and exit status common to all cases.
struct RefusedCase {
  std::vector<std::string> arguments;
  std::string want_error;
};

// Each case puts the option and the quoted value in front of this tail, so --rows=0 must give
// "--rows '0' is not a number from 1 to 21". Both tails must stay defined above refused_cases,
// whose initialiser reads them.
inline const std::string rows_range = " is not a number from 1 to 21";
// The bounds are those of a signed 32-bit number: 2147483648 is one above 0x7fffffff and
// -0x80000001 one below the lowest, so both are among the cases.
inline const std::string offset_range =
    " is not a byte offset from -0x80000000 to 0x7fffffff (decimal or 0x hex)";

// Numbers are tried just outside their ranges (0 and 22 for rows, 36 for columns, 9 for the scale)
// and in forms that only begin like a number. A short option is reported under its long name, so
// -r gives '--rows'. Control bytes must come back escaped: the single byte ESC appears in the
// message as the four characters \033. In the last case the bad value has to win over the --help
// that follows it.
inline const RefusedCase refused_cases[] = {
    {{"--rows=0"}, "--rows '0'" + rows_range},
    {{"--rows=22", "rom.bin"}, "--rows '22'" + rows_range},
    {{"-r", "-1"}, "--rows '-1'" + rows_range},
    {{"--rows="}, "--rows ''" + rows_range},
    {{"--rows=3x"}, "--rows '3x'" + rows_range},
    {{"--cols=0"}, "--cols '0' is not a number from 1 to 35"},
    {{"-c36"}, "--cols '36' is not a number from 1 to 35"},
    {{"--offset=12abc"}, "--offset '12abc'" + offset_range},
    {{"--offset=0x80000000"}, "--offset '0x80000000'" + offset_range},
    {{"--offset=2147483648"}, "--offset '2147483648'" + offset_range},
    {{"--offset=-0x80000001"}, "--offset '-0x80000001'" + offset_range},
    {{"--offset=0x100000000"}, "--offset '0x100000000'" + offset_range},
    {{"--offset=0x"}, "--offset '0x'" + offset_range},
    {{"--offset=+5"}, "--offset '+5'" + offset_range},
    {{"--offset= 5"}, "--offset ' 5'" + offset_range},
    {{"--offset=--5"}, "--offset '--5'" + offset_range},
    {{"--scale=9", "--png=a.png"}, "--scale '9' is not a number from 1 to 8"},
    {{"--png=a.png", "--scale=0"}, "--scale '0' is not a number from 1 to 8"},
    {{"--scale=2", "rom.bin"},
     "--scale is only for --png: the window's magnification follows the desktop"},
    {{"--png="}, "--png '' is not a file name (- for standard output)"},
    {{"--map="}, "--map '' is not a file name (- for standard output)"},
    {{"--png=a.png", "--regions", "rom.bin"},
     "--png does not go with --regions or --map: each writes its own output"},
    {{"--map=m.png", "--png=-"},
     "--png does not go with --regions or --map: each writes its own output"},
    {{"--regions=yes"}, "option '--regions' takes no value"},
    {{"--regions", "--map=-"}, "--regions and --map=- would both write to standard output"},
    {{"--bogus"}, "unknown option '--bogus'"},
    {{"--bo\033[2Jgus=1"}, "unknown option '--bo\\033[2Jgus'"},
    {{"--offset=1\033[2J"}, "--offset '1\\033[2J'" + offset_range},
    {{"--versions"}, "unknown option '--versions'"},
    {{"--bogus=3", "rom.bin"}, "unknown option '--bogus'"},
    {{"-x"}, "unknown option '-x'"},
    {{"-px"}, "unknown option '-x'"},
    {{"--p"}, "option '--p' is ambiguous: --packed, --png"},
    {{"--packed=1"}, "option '--packed' takes no value"},
    {{"--no-watch=yes"}, "option '--no-watch' takes no value"},
    {{"--rows"}, "option '--rows' requires a value"},
    {{"-r"}, "option '--rows' requires a value"},
    {{"rom.bin", "--png"}, "option '--png' requires a value"},
    {{"--rows=0", "--help"}, "--rows '0'" + rows_range}, // read in order
};
