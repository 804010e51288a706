// What the tests of the player file share: a fresh current directory, the
// door on fakes and the game's data, and the file's calls as the game
// makes them, each giving the exit code it ended with (-1: none).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "door/door.h"
#include "fakes.h"
#include "files.h"
#include "game/game_data.h"

class PlayerFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  Rig rig;
  Door& d = rig.door;
  GameData g;

  int Find(std::string_view name) {
    return rig.Ends([&] { FindOrAddPlayer(d, g, name); });
  }
  int Save() {
    return rig.Ends([&] { SavePlayerData(d, g); });
  }
  std::string File() const { return dir.Read("Quintle.Usr"); }
};
