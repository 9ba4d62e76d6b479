// The real program's options and arguments, run without a display: --help, -h and --version
// answer and exit 0; everything else, even when it begins with '-', is the image's path.
#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#include "help.h"
#include "x_session.h"

namespace {

struct OptionCase {
  std::vector<std::string> arguments;
  std::string want_output;
};

TEST(Options, AnswerOnStandardOutputAndExitZero) {
  const OptionCase cases[] = {
      {{"--help"}, usage_text()},
      {{"-h"}, usage_text()},
      {{"--help", "ignored.rom"}, usage_text()},
      {{"--version"}, std::string("tileview ") + TILEVIEW_VERSION + "\n"},
  };
  for (const OptionCase &c : cases) {
    std::vector<std::string> argv{TILEVIEW_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Process run(argv, "");
    EXPECT_EQ(run.wait_exit(), 0) << c.arguments[0];
    EXPECT_EQ(run.standard_output(), c.want_output) << c.arguments[0];
    EXPECT_EQ(run.standard_error(), "") << c.arguments[0];
  }
}

TEST(Options, AnythingElseIsAPath) {
  char directory[] = "/tmp/tileview-options-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  std::ofstream(std::string(directory) + "/--help") << "tiles";
  struct Case {
    const char *argument;
    std::string want_error;
  };
  const Case cases[] = {
      // The file opens, so the next step, the display, is what fails here.
      {"./--help", "tileview: cannot set up the display: "},
      {"-x", "tileview: cannot open '-x': No such file or directory\n"},
      {"--versions", "tileview: cannot open '--versions': No such file or directory\n"},
  };
  for (const Case &c : cases) {
    Process run({TILEVIEW_PATH, c.argument}, "", directory);
    EXPECT_EQ(run.wait_exit(), 1) << c.argument;
    EXPECT_EQ(run.standard_output(), "") << c.argument;
    EXPECT_EQ(run.standard_error().substr(0, c.want_error.size()), c.want_error) << c.argument;
  }
  unlink((std::string(directory) + "/--help").c_str());
  rmdir(directory);
}

} // namespace
