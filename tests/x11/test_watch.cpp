// The file watch on its own: every way another program changes the file the path names asks
// for one redraw once the change has settled, a burst of writes included, through a directory
// replaced and a symbolic link; changes to other files in the directory never ask for one.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "watch.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds deadline{20};

class WatchedFile : public ::testing::Test {
public:
  WatchedFile() {
    char name[] = "/tmp/tileview-watch-XXXXXX";
    directory = mkdtemp(name);
    path = directory + "/image.bin";
    write_file(path, "first bytes");
    write_file(directory + "/other.bin", "a neighbour");
    watch_path(path);
  }

  // Watches `watched` in place of the path watched so far.
  void watch_path(const std::string &watched) {
    std::string error;
    watch = FileWatch::start(watched, error);
    EXPECT_NE(watch, nullptr) << error;
  }
  ~WatchedFile() override { std::system(("rm -rf '" + directory + "'").c_str()); }

  static void write_file(const std::string &file, const std::string &bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }

  // Waits as the loop does and hands each wake-up to the watch, until it asks for a redraw
  // (true) or the deadline passes.
  bool redraw_asked() {
    for (const auto until = Clock::now() + deadline; Clock::now() < until;)
      if (woken(until) && watch->wants_redraw(ViewState{}))
        return true;
    return false;
  }

  // The redraws asked for by whatever wakes the wait now, without waiting for more.
  int redraws_pending() {
    int redraws = 0;
    while (woken(Clock::now()))
      redraws += watch->wants_redraw(ViewState{}) ? 1 : 0;
    return redraws;
  }

  bool woken(Clock::time_point until) {
    std::vector<pollfd> fds;
    for (WaitHandle fd : watch->handles())
      fds.push_back({fd, POLLIN, 0});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    return poll(fds.data(), fds.size(), static_cast<int>(std::max<long>(0, left.count()))) > 0;
  }

  std::string directory, path;
  std::unique_ptr<FileWatch> watch;
};

struct Change {
  const char *what;
  void (*make)(const std::string &path);
};

void append(const std::string &path, const char *bytes) {
  std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

const Change changes[] = {
    {"written in place",
     [](const std::string &path) {
       const int fd = open(path.c_str(), O_WRONLY);
       EXPECT_EQ(pwrite(fd, "F", 1, 0), 1);
       close(fd);
     }},
    {"grown", [](const std::string &path) { append(path, " and more"); }},
    {"truncated", [](const std::string &path) { EXPECT_EQ(truncate(path.c_str(), 3), 0); }},
    {"replaced by a file renamed over it",
     [](const std::string &path) {
       WatchedFile::write_file(path + ".new", "new bytes");
       EXPECT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
     }},
    {"removed and created anew",
     [](const std::string &path) {
       EXPECT_EQ(unlink(path.c_str()), 0);
       WatchedFile::write_file(path, "created anew");
     }},
};

TEST_F(WatchedFile, EachChangeAsksForOneRedraw) {
  ASSERT_NE(watch, nullptr);
  EXPECT_EQ(redraws_pending(), 0) << "a watch that has seen nothing asks for nothing";
  for (int round = 0; round < 2; ++round)
    for (const Change &change : changes) {
      change.make(path);
      EXPECT_TRUE(redraw_asked()) << change.what << ", round " << round;
      EXPECT_EQ(redraws_pending(), 0) << change.what << ", round " << round;
    }
}

// The second change to a replaced file is seen too: the watch follows the path to the new
// file rather than staying on the one it replaced.
TEST_F(WatchedFile, FollowsThePathToTheNewFile) {
  ASSERT_NE(watch, nullptr);
  for (const Change &change : changes) {
    change.make(path);
    ASSERT_TRUE(redraw_asked()) << change.what;
    append(path, "!");
    EXPECT_TRUE(redraw_asked()) << "a write after: " << change.what;
  }
}

// An assembler writes its output in many pieces: one redraw once they have all been written.
TEST_F(WatchedFile, BurstOfWritesGivesOneRedraw) {
  ASSERT_NE(watch, nullptr);
  int redraws = 0;
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  for (int piece = 0; piece < 40; ++piece) {
    ASSERT_EQ(write(fd, "sixteen bytes!!!", 16), 16);
    redraws += redraws_pending();
  }
  close(fd);
  EXPECT_TRUE(redraw_asked());
  EXPECT_EQ(redraws + redraws_pending(), 0) << "the burst asked for more than one redraw";
}

// A file created anew is watched from its first byte: a write into it at once is a change of
// its own, which starts the quiet time again, rather than waiting for the timer.
TEST_F(WatchedFile, WritesIntoAFileCreatedAnewAreSeenAtOnce) {
  ASSERT_NE(watch, nullptr);
  ASSERT_EQ(unlink(path.c_str()), 0);
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(woken(Clock::now() + deadline));
  watch->wants_redraw(ViewState{}); // takes the creation
  ASSERT_EQ(write(fd, "new bytes", 9), 9);
  pollfd events{watch->handles()[0], POLLIN, 0};
  EXPECT_EQ(poll(&events, 1, 0), 1) << "the write into the new file was not seen";
  close(fd);
  EXPECT_TRUE(redraw_asked());
}

// A clean rebuild: the image's directory removed and made again, the file written anew; and
// the writes in place after it.
TEST_F(WatchedFile, DirectoryRemovedAndMadeAgain) {
  const std::string sub = directory + "/build";
  for (const std::string &nested : {sub, sub + "/deeper"}) {
    const std::string file = nested + "/image.bin";
    std::filesystem::create_directories(nested);
    write_file(file, "first");
    watch_path(file);
    ASSERT_NE(watch, nullptr);
    for (int round = 0; round < 3; ++round) {
      std::filesystem::remove_all(sub);
      ASSERT_TRUE(redraw_asked()) << file << ", round " << round << ": the directory went";
      std::filesystem::create_directories(nested);
      write_file(file, "rebuilt");
      ASSERT_TRUE(redraw_asked()) << file << ", round " << round << ": rebuilt";
      EXPECT_EQ(redraws_pending(), 0);
      append(file, " in place");
      ASSERT_TRUE(redraw_asked()) << file << ", round " << round << ": written in place";
    }
  }
}

// A symbolic link: its target rebuilt by write-and-rename in the target's own directory, the
// link retargeted, and the new target rebuilt; the old target no longer counts.
TEST_F(WatchedFile, SymbolicLinkFollowedToItsTarget) {
  const std::string targets = directory + "/targets", other = directory + "/others";
  std::filesystem::create_directories(targets);
  std::filesystem::create_directories(other);
  write_file(targets + "/rom.bin", "first");
  write_file(other + "/rom.bin", "second");
  const std::string link = directory + "/link.bin";
  ASSERT_EQ(symlink("targets/rom.bin", link.c_str()), 0);
  watch_path(link);
  ASSERT_NE(watch, nullptr);
  const auto rebuild = [](const std::string &file) {
    write_file(file + ".new", "rebuilt");
    EXPECT_EQ(rename((file + ".new").c_str(), file.c_str()), 0);
  };
  rebuild(targets + "/rom.bin");
  ASSERT_TRUE(redraw_asked()) << "the target rebuilt";
  append(targets + "/rom.bin", " in place");
  ASSERT_TRUE(redraw_asked()) << "the target written in place";
  ASSERT_EQ(symlink("others/rom.bin", (link + ".new").c_str()), 0);
  ASSERT_EQ(rename((link + ".new").c_str(), link.c_str()), 0);
  ASSERT_TRUE(redraw_asked()) << "the link retargeted";
  rebuild(other + "/rom.bin");
  ASSERT_TRUE(redraw_asked()) << "the new target rebuilt";
  rebuild(targets + "/rom.bin");
  EXPECT_EQ(redraws_pending(), 0) << "the old target rebuilt";
}

// A relative path in a current directory that is removed: nothing that comes later can be
// named by it, and the user is told so, once.
TEST_F(WatchedFile, WatchingThatBecomesImpossibleIsSaidOnce) {
  const int kept = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(kept, 0);
  ASSERT_EQ(chdir(directory.c_str()), 0);
  watch_path("image.bin");
  std::filesystem::remove_all(directory);
  ::testing::internal::CaptureStderr();
  const bool asked = watch != nullptr && redraw_asked();
  const int more = watch != nullptr ? redraws_pending() : 0;
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(fchdir(kept), 0);
  close(kept);
  EXPECT_TRUE(asked) << "the directory went";
  EXPECT_EQ(more, 0);
  EXPECT_EQ(said, "tileview: cannot watch 'image.bin' any more: No such file or directory\n");
}

// Nor do they while the file is gone and once it is back: only while it is gone do the names
// that come to the directory count.
TEST_F(WatchedFile, OtherFilesInTheDirectoryWakeNothing) {
  ASSERT_NE(watch, nullptr);
  append(directory + "/other.bin", " grows");
  EXPECT_FALSE(woken(Clock::now()));
  write_file(directory + "/image.bin.old", "a new neighbour");
  EXPECT_FALSE(woken(Clock::now())) << "a new file beside the image woke the wait";
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_TRUE(redraw_asked()) << "the image removed";
  write_file(directory + "/while-gone.bin", "a neighbour while the image is gone");
  EXPECT_EQ(redraws_pending(), 0);
  write_file(path, "back");
  ASSERT_TRUE(redraw_asked()) << "the image made again";
  write_file(directory + "/after.bin", "a neighbour once the image is back");
  EXPECT_FALSE(woken(Clock::now())) << "a new file beside the image made again woke the wait";
  EXPECT_EQ(chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(redraws_pending(), 0) << "the image's mode changed";
}

TEST(FileWatch, DirectoryThatCannotBeWatched) {
  std::string error;
  EXPECT_EQ(FileWatch::start("/nonexistent-directory/image.bin", error), nullptr);
  EXPECT_EQ(error, "cannot watch '/nonexistent-directory/image.bin': No such file or directory");
}

} // namespace
