// quintle: the dice game door. The one argument is the drop file's directory.
#include <optional>

#include "diag.h"
#include "door_main.h"
#include "game.h"

int main(int argc, char** argv) {
  DiagOpen("quintle");
  const std::string dir = argc > 1 ? argv[1] : "";
  // The game's state outlives the body: the exit callback still uses it
  // after an end has unwound out of the game.
  std::optional<Game> game;
  return RunDoorProgram(
      [&](Door& d) {
        game.emplace(d);
        GameMain(*game, dir);
      },
      true);
}
