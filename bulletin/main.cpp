// quinbull: rebuilds the Hall of Fame bulletins from the high-score file.
#include "door_api.h"
#include "door_main.h"
#include "door_start.h"
#include "game_data.h"

int main() {
  return RunDoorProgram(
      [](Door& d) {
        DoorInit(d);
        LocalWrite(d, "Creating Quintle High Scores bulletin.\r\n");
        GameData g;
        ReadConfig(d, g);
        LoadHighScores(d, g);
        // Game nodes write the table and its bulletins under the table's
        // lock. Reading it again under a hold of our own, kept until the
        // bulletins are written, keeps an older table's bulletins from
        // replacing those a node writes meanwhile.
        DosFile hold;
        auto open_hold = [&] { return hold.Open(d.dos, kHighScoreFile, dosmode::kReadDenyWrite); };
        if (g.table_from_file) {
          if (RetryOpen(d, 5, 500, false, open_hold) == 0)
            LoadHighScores(d, g);
          else
            g.table_from_file = false;
        }
        if (!g.table_from_file) {
          // The table could not be read: the bulletins stay as they are.
          LocalWrite(d, "Error Reading QuinHigh.Usr\r\n");
          EndProgram(0);
        }
        WriteBulletins(d, g, g.table);
        hold.Close();
        LocalWrite(d, "Complete.\r\n");
        EndProgram(0);
      },
      false);
}
