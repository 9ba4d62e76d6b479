// The command line in the browser: the page starts the program with its runtime, before any
// file is given, and the program waits here for the first one; its words are then the page's
// address as options and the file's name (shell.html's argumentsFromAddress).
#include "arguments.h"

#include <string>
#include <vector>

#include <emscripten.h>

EM_ASYNC_JS(int, page_first_arguments, (), { return await tileview.firstArguments(); });
EM_JS(int, page_argument_length, (int index),
      { return lengthBytesUTF8(tileview.arguments[index]); });
EM_JS(void, page_argument, (int index, char *out, int size),
      { stringToUTF8Array(tileview.arguments[index], HEAPU8, out, size); });

void utf8_command_line(int &argc, char **&argv) {
  static std::vector<std::string> words; // argv lives as long as the program
  static std::vector<char *> pointers;
  const int count = page_first_arguments();
  words.assign(1, argc > 0 ? argv[0] : "tileview");
  for (int index = 0; index < count; ++index) {
    std::string word(static_cast<std::size_t>(page_argument_length(index)), '\0');
    page_argument(index, word.data(), static_cast<int>(word.size()) + 1);
    words.push_back(std::move(word));
  }
  pointers.clear();
  for (std::string &word : words)
    pointers.push_back(word.data());
  pointers.push_back(nullptr);
  argc = static_cast<int>(words.size());
  argv = pointers.data();
}
