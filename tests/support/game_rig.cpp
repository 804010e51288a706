/*
 * Prepares a remote caller with fixed colours and dice, and replays the bytes sent to show that
 * caller's screen.
 */
#include "game_rig.h"

#include <utility>

GameRig::GameRig() {
  Remote();
  door.info.MinutesLeft = 1000;
  game.data.ConfigColors = kTestColors;
  game.dice_seed = kTestDiceSeed;
}

Shot GameRig::Caller(std::size_t upto) const {
  Screen s;
  s.Feed(fossil.sent.substr(0, upto));
  return Shot{s.video};
}

void GameRig::Hot(int entry, std::string key, std::function<void()> fn) {
  // Entries count from 1, the array from 0.
  HotKey& h = door.UserHotKeys[static_cast<std::size_t>(entry - 1)];
  h.key = std::move(key);
  h.callback = std::move(fn);
}
