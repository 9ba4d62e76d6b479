// The real program's options and arguments, run without a display: --help, -h and --version
// answer and exit 0, or 1 when their text cannot be written; refused options exit 2 before
// any window; after "--", even an argument that begins with '-' is the image's path.
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "help.h"
#include "refused_options.h"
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

// Standard output on a full device: the text is lost, and the program says so.
TEST(Options, AnswersThatCannotBeWrittenSaySo) {
  for (const char *option : {"--help", "--version", "-h"}) {
    Process run({"/bin/sh", "-c", "exec \"$0\" \"$1\" > /dev/full", TILEVIEW_PATH, option}, "");
    EXPECT_EQ(run.wait_exit(), 1) << option;
    EXPECT_EQ(run.standard_error(), "tileview: write error: No space left on device\n") << option;
  }
}

// Every refused command line of the table, with DISPLAY unset: had it gone on to open a
// window, the display's failure would say so and exit 1.
TEST(Options, RefusedBeforeAnyWindowWithStatusTwo) {
  for (const RefusedCase &c : refused_cases) {
    std::vector<std::string> argv{TILEVIEW_PATH};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    Process run(argv, "");
    std::string label;
    for (const std::string &argument : c.arguments)
      label += " " + argument;
    EXPECT_EQ(run.wait_exit(), 2) << label;
    EXPECT_EQ(run.standard_output(), "") << label;
    EXPECT_EQ(run.standard_error(), "tileview: " + c.want_error + "\nTry 'tileview --help'.\n")
        << label;
  }
}

TEST(Options, AfterTheOptionsAPath) {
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
      {"--help", "tileview: cannot set up the display: "},
  };
  for (const Case &c : cases) {
    Process run({TILEVIEW_PATH, "--", c.argument}, "", directory);
    EXPECT_EQ(run.wait_exit(), 1) << c.argument;
    EXPECT_EQ(run.standard_output(), "") << c.argument;
    EXPECT_EQ(run.standard_error().substr(0, c.want_error.size()), c.want_error) << c.argument;
  }
  unlink((std::string(directory) + "/--help").c_str());
  rmdir(directory);
}

// An image the user may not read. As root the program runs as nobody, from a copy in a
// scratch directory that nobody may enter.
TEST(Options, UnreadableImageIsRefused) {
  char directory[] = "/tmp/tileview-denied-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  chmod(directory, 0755);
  const std::string image = std::string(directory) + "/secret.rom";
  const std::string program = std::string(directory) + "/tileview";
  std::ofstream(image) << "tiles";
  chmod(image.c_str(), 0);
  {
    std::ifstream from(TILEVIEW_PATH, std::ios::binary);
    std::ofstream to(program, std::ios::binary);
    to << from.rdbuf();
  }
  chmod(program.c_str(), 0755);
  std::vector<std::string> argv{program, image};
  if (geteuid() == 0)
    argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  Process run(argv, "");
  EXPECT_EQ(run.wait_exit(), 1);
  EXPECT_EQ(run.standard_error(), "tileview: cannot open '" + image + "': Permission denied\n");
  unlink(image.c_str());
  unlink(program.c_str());
  rmdir(directory);
}

} // namespace
