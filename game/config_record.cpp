#include "config_record.h"

namespace {
constexpr const char* kLabels[16] = {
    "Quintle Logo", "ScoreBoard Liner", "Stat Box",       "Avg.....",     "High....",        "Games...",
    "ScoreCard",    "Die Back Color",   "Instruction Box", "BBS Name",     "Player Name",     "Instructions",
    "Pointer to Dice", "Dice Highlight", "Die Dot Color",  "Score Highlight"};
}  // namespace

std::array<std::uint8_t, ConfigRecord::kSize> ConfigRecord::Store() const {
  std::array<std::uint8_t, kSize> b{};
  for (std::size_t i = 0; i < 16; ++i) b[i] = Colors[i];
  BbsName.store(&b[16]);
  b[272] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(IdleMinutes) & 0xFF);
  b[273] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(IdleMinutes) >> 8);
  b[274] = StatusLineOn;
  AnsiBulletinName.store(&b[275]);
  AsciiBulletinName.store(&b[531]);
  return b;
}

ConfigRecord ConfigRecord::Load(const std::uint8_t* b) {
  ConfigRecord c;
  for (std::size_t i = 0; i < 16; ++i) c.Colors[i] = b[i];
  c.BbsName = PStr<255>::load(&b[16]);
  c.IdleMinutes = static_cast<std::int16_t>(b[272] | (b[273] << 8));
  c.StatusLineOn = b[274];
  c.AnsiBulletinName = PStr<255>::load(&b[275]);
  c.AsciiBulletinName = PStr<255>::load(&b[531]);
  return c;
}

ConfigRecord ConfigDefaults() {
  ConfigRecord c;
  c.Colors = {10, 8, 8, 12, 15, 9, 15, 1, 8, 15, 9, 15, 15, 15, 15, 1};
  c.BbsName = "Your BBS Name";
  c.IdleMinutes = 3;
  c.StatusLineOn = 0;
  c.AnsiBulletinName = "Quinhigh.ans";
  c.AsciiBulletinName = "Quinhigh.asc";
  return c;
}

const char* SlotLabel(int slot) { return slot >= 1 && slot <= 16 ? kLabels[slot - 1] : ""; }

int LoadConfig(DosFiles& dos, ConfigRecord& working) {
  DosFile f;
  int err = f.Open(dos, ConfigRecord::kFileName, dosmode::kCompatReadWrite);
  // A game node reading the file holds it for a moment only; give it the
  // time the game itself allows.
  for (int attempt = 1; err == doserr::kAccessDenied && attempt < 20; ++attempt) {
    dos.clock().SleepUs(200000);
    err = f.Open(dos, ConfigRecord::kFileName, dosmode::kCompatReadWrite);
  }
  if (err == doserr::kFileNotFound && !DosFiles::Exists(ConfigRecord::kFileName)) return SaveConfig(working);
  // Anything else (locked, no permission, a directory) leaves the sysop's
  // file as it is.
  if (err) return err;
  std::array<std::uint8_t, ConfigRecord::kSize> b{};
  if (int rerr = f.ReadExact(b.data(), b.size())) return rerr;
  f.Close();
  working = ConfigRecord::Load(b.data());
  return 0;
}

int SaveConfig(const ConfigRecord& working) {
  auto b = working.Store();
  return ReplaceFile(ConfigRecord::kFileName, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}
