// quintle: the dice game door. The one argument is the drop file's directory.
#include "door/door_main.h"
#include "game/game.h"
#include "platform/diag.h"
#include "platform/name_services.h"
#include "platform/program_options.h"

int main(int argc, char** argv) {
  // Extra arguments after the drop file are left alone, as they always were.
  constexpr ProgramUsage kUsage{"quintle", "drop-file | drop-file-directory",
                                "The dice game door: a BBS starts it in the data directory for a caller on line.",
                                true};
  if (const int code = ProgramOptions(kUsage, argc, argv); code >= 0) return code;
#ifdef QN_STATIC_C_LIBRARY
  KeepNameServicesBuiltIn();
#endif
  DiagOpen("quintle");
  const std::string dir = argc > 1 ? argv[1] : "";
  // The game is the program's state: the exit callback still uses it after
  // an end has unwound out of the game, and it refers to the door.
  return RunDoorProgram<Game>([&](Game& game) { GameMain(game, dir); }, true);
}
