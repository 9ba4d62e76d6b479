// A headless Chromium of the test's own, driven through the DevTools protocol over
// --remote-debugging-pipe: commands to its page, answers read back. Start with Browser.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>

class Browser {
public:
  // Starts Debian's chromium with a fresh profile and a window of width x height, and
  // attaches to its page. Fails the test (and leaves started() false) when it cannot.
  Browser(int width, int height);
  ~Browser();
  Browser(const Browser &) = delete;
  Browser &operator=(const Browser &) = delete;
  bool started() const { return !session_.empty(); }

  // Sends `method` with `params` (a JSON object) to the page; returns the whole answer, or
  // an empty string when the browser answers with an error or not at all.
  std::string command(const std::string &method, const std::string &params = "{}");
  // The same to the browser itself, outside its page.
  std::string browser_command(const std::string &method, const std::string &params) {
    return send(method, params, "");
  }
  // The value of a JavaScript expression that gives a string (awaited when a promise).
  std::string evaluate(const std::string &expression);
  // Waits until `expression` gives `wanted`; false at the deadline.
  bool wait_for(const std::string &expression, const std::string &wanted,
                std::chrono::milliseconds deadline = std::chrono::seconds(10));

  void open(const std::string &url);
  void drop(const std::string &path); // the file dropped on the page, as a user would
  void type(int code);                // one key with character `code` (Escape: 27)
  void click(int x, int y);           // the left button pressed and let go at x, y
  void point(int x, int y);           // the pointer moved to x, y
  // A mouse event of DevTools' `type` (mousePressed, mouseMoved, mouseReleased) at x, y with
  // the left button held or going, and `modifiers` (DevTools': Ctrl 2, Shift 8).
  void mouse(const std::string &type, int x, int y, int modifiers = 0);
  void wheel(int x, int y, int delta_y, int modifiers); // one wheel step at x, y
  const std::string &profile() const { return profile_; }

private:
  void start(int width, int height); // the constructor's work, where a test can fail
  std::string send(const std::string &method, const std::string &params,
                   const std::string &session);
  // send's halves: the message written (its id, -1 when it cannot be), then its answer.
  int post(const std::string &method, const std::string &params, const std::string &session);
  std::string answer(int id);
  std::optional<std::string> next_message(std::chrono::steady_clock::time_point deadline);
  pid_t pid_ = -1;
  int to_browser_ = -1, from_browser_ = -1;
  int next_id_ = 1;
  std::string profile_, session_, pending_;
};

// JSON text as a string literal.
std::string json_string(const std::string &text);
// The string value of `name` in a JSON text ("name":"..."), unescaped; nullopt when none.
std::optional<std::string> json_field(const std::string &json, const std::string &name);
// Standard base64, decoded.
std::string base64_decode(const std::string &text);
