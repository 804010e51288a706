// quintle: the dice game door. The one argument is the drop file's directory.
#include "door_main.h"
#include "game.h"

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : "";
  return RunDoorProgram(
      [&](Door& d) {
        Game g(d);
        GameMain(g, dir);
      },
      true);
}
