#include "door/door_start.h"
#include "game/game_data.h"
#include "platform/diag.h"
#include "platform/dos_file.h"

void ReadConfig(Door& d, GameData& g) {
  DosFile f;
  const DosResult err =
      RetryOpen(d.sys, 20, 200, true, [&] { return f.Open(d.dos, ConfigRecord::kFileName, dosmode::kReadDenyWrite); });
  if (err) {
    Diag("Error Reading Quintle.Cfg: " + DosFiles::Absolute(ConfigRecord::kFileName) + ": " + DosReason(err));
    d.sys.DosWrite("Error Reading Quintle.Cfg\r\n");
    EndProgram(ExitCode::kNormal);
  }
  std::array<std::uint8_t, ConfigRecord::kSize> bytes{};
  if (const DosResult rerr = f.ReadExact(bytes.data(), bytes.size())) {
    // The read's own reason: none when the file ended before the record did.
    const int os_error = rerr.os;
    f.Close();
    Diag("Quintle.Cfg (" + DosFiles::Absolute(ConfigRecord::kFileName) + ") could not be read whole: " +
         (os_error ? SystemReason(os_error) : "shorter than its " + std::to_string(ConfigRecord::kSize) + " bytes") +
         "; run quincfg to write it again");
    const RunTimeError error{rerr, AddressOf(std::source_location::current()), os_error};
    // Read before the program's own exit path is in place: the error is
    // shown and logged here as that path would, so it is not lost.
    if (!d.options.ExitCallback) {
      const auto lines = RunErrorEntry(d, error.number, error.address);
      ShowLocalLines(d, lines);
      AppendErrorLog(d, lines, false);
    }
    throw error;
  }
  f.Close();
  g.config = ConfigRecord::Load(bytes.data());
  for (int slot = 1; slot <= 16; ++slot) g.ConfigColors[static_cast<std::size_t>(slot)] = g.config.color(slot);
  if (g.ConfigColors[BbsNameColor] == 0) g.ConfigColors[BbsNameColor] = 15;
  g.configured_board_name = g.config.BbsName;
  // The idle limit is 8 bits wide: a value beyond it means "as long as it
  // can be", not whatever its low byte happens to be.
  int idle = g.config.IdleMinutes;
  d.IdleLimit = static_cast<std::uint8_t>(idle < 0 ? 0 : (idle > 255 ? 255 : idle));
  d.StatusLineVisible = g.config.StatusLineOn != 0;
}
