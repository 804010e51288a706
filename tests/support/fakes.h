// The door on test doubles: a Rig is a Door over the platform's fakes, with
// a fresh state per test. It links the platform and the door alone, so a
// test or fuzz target of the door never needs the game.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>

#include "door/door.h"
#include "platform_fakes.h"

struct Rig {
  // No sysop console: GetDorinfo attaches one, and a test must never take
  // over the terminal or standard input it runs on.
  std::map<std::string, std::string> env{{"KV_CONSOLE", "none"}};
  FakeClock clock;
  FakeWaiter waiter{clock};
  FakeFossil fossil;
  FakeKeyboard keyboard;
  FakePresenter presenter;
  Platform sys{clock, waiter, fossil};
  Door door{sys, [this](const char* name) -> const char* {
              auto it = env.find(name);
              return it == env.end() ? nullptr : it->second.c_str();
            }};
  Rig();
  // Puts the door into remote mode on port 0 with ANSI.
  void Remote(int graphics = 1);
  std::string Row(int row) const {
    std::array<char, kCols> buf{};
    return std::string(sys.video.RowText(row, buf));
  }
  // Runs a body as a program would; returns the exit code it ended with,
  // 1000 + the number of a run-time error, or -1 when it returned normally.
  int Ends(const std::function<void()>& body);
};
