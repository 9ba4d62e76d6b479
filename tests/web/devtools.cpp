// The DevTools client of devtools.h: the browser started on two pipes (descriptors 3 and 4 in
// its process), each message a JSON object ended by a NUL byte.
#include "devtools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

std::string json_string(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// A text search, not a parser: it takes the first place, at any depth, where the name is followed
// directly by a string. A number, an object or a blank after the colon is not matched. Where a
// name occurs more than once, the caller has to cut the text down first.
std::optional<std::string> json_field(const std::string &json, const std::string &name) {
  const std::string key = "\"" + name + "\":\"";
  std::size_t at = json.find(key);
  if (at == std::string::npos)
    return std::nullopt;
  std::string value;
  for (at += key.size(); at < json.size() && json[at] != '"'; ++at) {
    if (json[at] != '\\') {
      value += json[at];
      continue;
    }
    const char escaped = json[++at];
    // The two strings run in parallel: the letter at one index of `plain` stands for the character
    // at the same index of `meant`, so n gives a newline.
    const std::string plain = "\"\\/bfnrt", meant = "\"\\/\b\f\n\r\t";
    if (escaped == 'u') {
      const unsigned code = std::stoul(json.substr(at + 1, 4), nullptr, 16);
      at += 4;
      if (code < 0x80) {
        value += static_cast<char>(code);
      } else if (code < 0x800) {
        value += static_cast<char>(0xC0 | code >> 6);
        value += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        value += static_cast<char>(0xE0 | code >> 12);
        value += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        value += static_cast<char>(0x80 | (code & 0x3F));
      }
    } else if (const std::size_t which = plain.find(escaped); which != std::string::npos) {
      value += meant[which];
    }
  }
  return value;
}

// Each character adds six bits, and as soon as eight are waiting a byte goes out. "TQ==" brings 19
// and 16, 12 bits in all: the upper eight are 77, 'M', and the four left over are dropped.
std::string base64_decode(const std::string &text) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = alphabet.find(c);
    if (value == std::string::npos)
      continue; // padding
    // Bits already written are never cleared: they move up and out of the unsigned value, and the
    // mask below cuts off those still there.
    bits = bits << 6 | static_cast<unsigned>(value);
    if ((count += 6) >= 8) {
      count -= 8;
      out += static_cast<char>(bits >> count & 0xFF);
    }
  }
  return out;
}

namespace {

// A descriptor that survives exec, at `target`.
void keep_at(int fd, int target) {
  if (fd != target) {
    dup2(fd, target);
    close(fd);
  }
  // dup2 leaves its copy open across exec, but when fd is already the target no copy is made, so
  // the flag is cleared here in either case.
  fcntl(target, F_SETFD, 0);
}

} // namespace

// The work is in start() because gtest's ASSERT macros return from the function and so cannot be
// used in a constructor.
Browser::Browser(int width, int height) {
  start(width, height);
}

// Makes a profile directory and two pipes, forks the browser onto them, then looks up its page and
// attaches a session to it. command() needs that session's id, so it can be used only after this
// has succeeded.
void Browser::start(int width, int height) {
  char pattern[] = "/tmp/tileview-chromium-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  profile_ = pattern;
  int commands[2], answers[2];
  ASSERT_EQ(pipe(commands), 0);
  ASSERT_EQ(pipe(answers), 0);
  std::vector<std::string> words = {"chromium",
                                    "--headless=new",
                                    "--disable-gpu",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--user-data-dir=" + profile_,
                                    "--window-size=" + std::to_string(width) + "," +
                                        std::to_string(height),
                                    "--remote-debugging-pipe"};
  // Chromium does not start as root with its sandbox on.
  if (geteuid() == 0)
    words.push_back("--no-sandbox");
  words.push_back("about:blank");
  pid_ = fork();
  ASSERT_GE(pid_, 0);
  if (pid_ == 0) {
    // Above 4 first, so that neither pipe's end is overwritten by the other's dup2.
    const int in = fcntl(commands[0], F_DUPFD, 10), out = fcntl(answers[1], F_DUPFD, 10);
    keep_at(in, 3);
    keep_at(out, 4);
    // The :: selects the system call, since Browser has an open() of its own.
    const int quiet = ::open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    std::vector<char *> argv;
    for (std::string &word : words)
      argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp("chromium", argv.data());
    // Reached only when exec failed. _exit skips the exit handlers and buffered output that the
    // child copied from the test program.
    _exit(127);
  }
  // The child's ends are closed here because, while this process held the writing end of
  // `answers`, a browser that died would never show as end of file.
  close(commands[0]);
  close(answers[1]);
  to_browser_ = commands[1];
  from_browser_ = answers[0];
  // Writing to a browser that has gone then fails and post() returns -1, rather than the signal
  // ending the tests.
  signal(SIGPIPE, SIG_IGN);
  // The page's target, then a session on it.
  const std::string targets = send("Target.getTargets", "{}", "");
  const std::size_t page = targets.find("\"type\":\"page\"");
  ASSERT_NE(page, std::string::npos) << "no page in " << targets;
  // json_field takes the first match, which could belong to another target, so the text is cut at
  // the last targetId before the page's type. This relies on the id coming before the type in each
  // target.
  const std::size_t start = targets.rfind("\"targetId\":\"", page);
  const auto target = json_field(targets.substr(start), "targetId");
  ASSERT_TRUE(target);
  // With flatten, messages for the page carry the session's id beside their own, as post() writes
  // it.
  const std::string attached = send(
      "Target.attachToTarget", "{\"targetId\":" + json_string(*target) + ",\"flatten\":true}", "");
  const auto session = json_field(attached, "sessionId");
  ASSERT_TRUE(session) << attached;
  session_ = *session;
  command("Page.enable");
}

// The browser is asked to close and gets 100 waits of 20 ms, about two seconds, before it is
// killed. The profile is removed only after the process has been waited for.
Browser::~Browser() {
  if (pid_ > 0) {
    if (to_browser_ >= 0)
      send("Browser.close", "{}", "");
    close(to_browser_);
    close(from_browser_);
    // A browser that does not close within its time is ended.
    for (int tries = 0; tries < 100; ++tries) {
      // With WNOHANG the call returns at once, and gives the pid only when the process has ended.
      // Setting pid_ to -1 then keeps the kill below from a number the system may have given to
      // another process.
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // The browser's last helper processes can still remove a file of the profile while it goes:
  // what vanished meanwhile is looked for again, and a profile that stays is left.
  std::error_code error;
  for (int tries = 0; !profile_.empty() && tries < 5; ++tries)
    if (std::filesystem::remove_all(profile_, error) != static_cast<std::uintmax_t>(-1))
      break;
}

// One read can bring part of a message or several, so bytes gather in pending_ until a NUL ends
// one, and what follows it stays for the next call. A message already gathered is returned even
// after the deadline. Nothing is returned once time is up or the pipe has closed.
std::optional<std::string> Browser::next_message(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const std::size_t end = pending_.find('\0');
    if (end != std::string::npos) {
      std::string message = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    pollfd ready{from_browser_, POLLIN, 0};
    // A timeout or an interrupted wait goes round again, and the deadline test above decides
    // whether to stop.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0)
      continue;
    char buffer[65536];
    const ssize_t got = read(from_browser_, buffer, sizeof buffer);
    if (got <= 0)
      return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

// Sends without waiting and returns the number by which answer() knows the reply, or -1 when the
// message was not written whole. `params` must be finished JSON, while the method and session are
// quoted here. An empty session addresses the browser itself rather than the page.
int Browser::post(const std::string &method, const std::string &params,
                  const std::string &session) {
  const int id = next_id_++;
  std::string message = "{\"id\":" + std::to_string(id) + ",\"method\":" + json_string(method) +
                        ",\"params\":" + params;
  if (!session.empty())
    message += ",\"sessionId\":" + json_string(session);
  message += "}";
  message += '\0';
  if (write(to_browser_, message.data(), message.size()) != static_cast<ssize_t>(message.size()))
    return -1;
  return id;
}

// Messages that are not the wanted reply, events and answers to other posts alike, are read and
// dropped, so an earlier post's answer cannot be asked for afterwards. The comma in the prefix
// keeps id 1 from matching id 12. The result is empty after a failed post, an error reply, a
// closed pipe or 30 seconds.
std::string Browser::answer(int id) {
  if (id < 0)
    return "";
  const std::string mine = "{\"id\":" + std::to_string(id) + ",";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (const auto message = next_message(deadline)) {
    if (message->starts_with(mine))
      return message->find("\"error\":") == mine.size() ? std::string() : *message;
  }
  return "";
}

std::string Browser::send(const std::string &method, const std::string &params,
                          const std::string &session) {
  return answer(post(method, params, session));
}

std::string Browser::command(const std::string &method, const std::string &params) {
  return send(method, params, session_);
}

// A promise is awaited and its outcome returned. Only a string comes back, because json_field
// finds quoted values alone: an expression that yields 3 or true gives "", so it has to be turned
// into a string in the page.
std::string Browser::evaluate(const std::string &expression) {
  const std::string answer =
      command("Runtime.evaluate", "{\"expression\":" + json_string(expression) +
                                      ",\"returnByValue\":true,\"awaitPromise\":true}");
  return json_field(answer, "value").value_or("");
}

// The expression is evaluated at least once, even with a deadline of zero. Time is checked between
// evaluations, so one slow answer can carry the wait past the deadline.
bool Browser::wait_for(const std::string &expression, const std::string &wanted,
                       std::chrono::milliseconds deadline) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  for (;;) {
    if (evaluate(expression) == wanted)
      return true;
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The answer to Page.navigate does not mean the page has loaded, hence the wait. Its outcome is
// not passed on, so a page that never finishes shows only in the caller's next check.
void Browser::open(const std::string &url) {
  command("Page.navigate", "{\"url\":" + json_string(url) + "}");
  wait_for("document.readyState", "complete");
}

// The three events sent at once, as a drag brings them one after another, and their answers
// awaited after: the browser handles them in order, and a round trip of ours between two is
// time the page would not have spent waiting for a user's drop.
void Browser::drop(const std::string &path) {
  const std::string data =
      "\"data\":{\"items\":[],\"files\":[" + json_string(path) + "],\"dragOperationsMask\":1}";
  int last = -1;
  for (const char *type : {"dragEnter", "dragOver", "drop"})
    last =
        post("Input.dispatchDragEvent",
             std::string("{\"type\":\"") + type + "\",\"x\":100,\"y\":100," + data + "}", session_);
  // Waiting for the last reply is enough: answer() reads past the two earlier ones on its way.
  answer(last);
}

void Browser::type(int code) {
  std::string key(1, static_cast<char>(code)), text = key;
  // Escape is sent under its key name and with no text, since it types no character.
  if (code == 27) {
    key = "Escape";
    text = "";
  }
  // Letters have the key code of their capital, so 'a', 97, is sent as 65; other codes go
  // unchanged.
  const int virtual_code = code >= 'a' && code <= 'z' ? code - 32 : code;
  command("Input.dispatchKeyEvent",
          "{\"type\":\"keyDown\",\"key\":" + json_string(key) + ",\"text\":" + json_string(text) +
              ",\"windowsVirtualKeyCode\":" + std::to_string(virtual_code) + "}");
  command("Input.dispatchKeyEvent",
          "{\"type\":\"keyUp\",\"key\":" + json_string(key) +
              ",\"windowsVirtualKeyCode\":" + std::to_string(virtual_code) + "}");
}

void Browser::point(int x, int y) {
  command("Input.dispatchMouseEvent", "{\"type\":\"mouseMoved\",\"x\":" + std::to_string(x) +
                                          ",\"y\":" + std::to_string(y) + "}");
}

// Press and release are each answered before the next step, so the browser has taken the whole
// click when this returns.
void Browser::click(int x, int y) {
  for (const char *type : {"mousePressed", "mouseReleased"})
    command("Input.dispatchMouseEvent",
            std::string("{\"type\":\"") + type + "\",\"x\":" + std::to_string(x) +
                ",\"y\":" + std::to_string(y) + ",\"button\":\"left\",\"clickCount\":1}");
}

// `buttons` tells what is held after the event: 1, the left button, for a press or a move, and 0
// for the release. A move sent this way is therefore a drag, unlike one from point(). `modifiers`
// is a bit mask: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift.
void Browser::mouse(const std::string &type, int x, int y, int modifiers) {
  command("Input.dispatchMouseEvent",
          "{\"type\":" + json_string(type) + ",\"x\":" + std::to_string(x) +
              ",\"y\":" + std::to_string(y) +
              ",\"button\":\"left\",\"buttons\":" + (type == "mouseReleased" ? "0" : "1") +
              ",\"clickCount\":1,\"modifiers\":" + std::to_string(modifiers) + "}");
}

// A positive delta_y scrolls down, as in the page's own wheel events; `modifiers` takes the same
// bits as in mouse().
void Browser::wheel(int x, int y, int delta_y, int modifiers) {
  command("Input.dispatchMouseEvent", "{\"type\":\"mouseWheel\",\"x\":" + std::to_string(x) +
                                          ",\"y\":" + std::to_string(y) +
                                          ",\"deltaX\":0,\"deltaY\":" + std::to_string(delta_y) +
                                          ",\"modifiers\":" + std::to_string(modifiers) + "}");
}
