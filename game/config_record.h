// The configuration file "quintle.cfg": one 787-byte record shared by the
// game, quinbull and quincfg.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos_error.h"
#include "platform/dos_files.h"
#include "platform/pstring.h"

// Colour slots 1-16.
enum ColorSlot : int {
  LogoColor = 1,
  LinerColor,
  StatBoxColor,
  AvgColor,
  HighColor,
  GamesColor,
  ScoreCardColor,
  DieBackColor,
  InstructionBoxColor,
  BbsNameColor,
  PlayerNameColor,
  InstructionsColor,
  DicePointerColor,
  DiceHighlightColor,
  DieDotColor,
  ScoreHighlightColor,
};

struct ConfigRecord {
  static constexpr std::size_t kSize = 787;
  static constexpr const char* kFileName = "quintle.cfg";

  std::array<std::uint8_t, 16> Colors{};  // slot n at index n - 1
  PStr<255> BbsName;
  std::int16_t IdleMinutes = 0;
  std::uint8_t StatusLineOn = 0;  // kept as stored: 0 off, 1 on
  PStr<255> AnsiBulletinName;
  PStr<255> AsciiBulletinName;

  std::uint8_t color(int slot) const { return Colors[static_cast<std::size_t>(slot - 1)]; }
  void set_color(int slot, std::uint8_t v) { Colors[static_cast<std::size_t>(slot - 1)] = v; }

  std::array<std::uint8_t, kSize> Store() const;
  static ConfigRecord Load(const std::uint8_t* bytes);
};

ConfigRecord ConfigDefaults();
// The text quincfg shows for a slot.
const char* SlotLabel(int slot);

// quincfg's pair. LoadConfig fills `working` from the file; when the file
// does not exist it saves `working` as a new file. Returns 0, or the failed
// step of a file that exists but cannot be read, which is then left alone.
DosResult LoadConfig(DosFiles& dos, ConfigRecord& working);
// Writes the working values as the whole file, replaced so that a node
// reading it sees the old record or the new one. Returns 0 or the failed step.
DosResult SaveConfig(DosFiles& dos, const ConfigRecord& working);

// Keeps, in their order, only the characters a bulletin name may hold: full
// stop, digits, colon, letters, backslash, underscore and "/".
void FilterFileName(std::string& name);
// Quintle's own files in the current directory.
extern const char* const kOwnFileNames[6];
// Whether a bulletin name, filtered as the writer filters it, would write
// over one of Quintle's own files: the same name in the current directory
// (ignoring case, "\" or "/", a drive), or the same file by device and
// inode, reached through links or a hard link. The writer and quincfg
// both refuse such a name.
bool NamesOwnFile(std::string_view bulletin_name);
