// quinbull: rebuilds the Hall of Fame bulletins from the high-score file.
// Exit code 0 when both bulletins were written, 1 when one was not (or the
// table could not be read), a run-time error's number after one.
#include "door/door_api.h"
#include "door/door_main.h"
#include "door/door_start.h"
#include "game/game_data.h"
#include "platform/diag.h"
#include "platform/dos_file.h"
#include "platform/program_options.h"

namespace {

// What quinbull tells whoever ran it; a run-time error ends with its number.
enum class BulletinExit : int {
  kWritten = 0,     // both bulletins
  kNotWritten = 1,  // one of them, or the table could not be read
};

[[noreturn]] void EndWith(BulletinExit code) { EndProgram(static_cast<int>(code)); }

}  // namespace

int main(int argc, char** argv) {
  // It works in the current directory: an argument, say the data directory,
  // would otherwise rebuild the bulletins somewhere the sysop did not mean.
  constexpr ProgramUsage kUsage{
      "quinbull", "", "Rebuilds the Hall of Fame bulletins from the high-score file in the current directory.", false};
  if (const int code = ProgramOptions(kUsage, argc, argv); code >= 0) return code;
  DiagOpen("quinbull");
  return RunDoorProgram(
      [](Door& d) {
        DoorInit(d);
        LocalWrite(d, "Creating Quintle High Scores bulletin.\r\n");
        GameData g;
        ReadConfig(d, g);
        ConfineToDataFiles(d, g);
        // Game nodes write the table and its bulletins under the table's
        // lock; holding it until the bulletins are written keeps an older
        // table's bulletins from replacing those a node writes meanwhile.
        DosFile hold;
        LoadHighScores(d, g, &hold);
        if (!g.table_from_file) {
          // The table could not be read: the bulletins stay as they are,
          // and the exit code tells whoever ran this that nothing was made.
          LocalWrite(d, "Error Reading QuinHigh.Usr\r\n");
          EndWith(BulletinExit::kNotWritten);
        }
        const std::vector<std::string> not_written = WriteBulletins(d, g, g.table);
        hold.Close();
        for (const std::string& name : not_written) LocalWrite(d, "Error Writing " + name + "\r\n");
        LocalWrite(d, "Complete.\r\n");
        EndWith(not_written.empty() ? BulletinExit::kWritten : BulletinExit::kNotWritten);
      },
      false);
}
