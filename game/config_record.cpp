#include "game/config_record.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos_file.h"
#include "platform/whole_file.h"

namespace {
constexpr const char* kLabels[16] = {"Quintle Logo",    "ScoreBoard Liner", "Stat Box",      "Avg.....",
                                     "High....",        "Games...",         "ScoreCard",     "Die Back Color",
                                     "Instruction Box", "BBS Name",         "Player Name",   "Instructions",
                                     "Pointer to Dice", "Dice Highlight",   "Die Dot Color", "Score Highlight"};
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

DosResult LoadConfig(DosFiles& dos, ConfigRecord& working) {
  DosFile f;
  DosResult err = f.Open(dos, ConfigRecord::kFileName, dosmode::kCompatReadWrite);
  // A game node reading the file holds it for a moment only; give it the
  // time the game itself allows. A refusal no retry changes (no permission,
  // a directory or FIFO at the name) does not go away by waiting, and after
  // a hang-up only the grace is waited.
  for (int attempt = 1; err == doserr::kAccessDenied && err.may_pass && dos.clock().GraceLeftMs() != 0 && attempt < 20;
       ++attempt) {
    dos.clock().SleepUs(200000);
    err = f.Open(dos, ConfigRecord::kFileName, dosmode::kCompatReadWrite);
  }
  if (err == doserr::kFileNotFound && !DosFiles::Exists(ConfigRecord::kFileName)) return SaveConfig(dos, working);
  // Anything else (locked, no permission, a directory) leaves the sysop's
  // file as it is.
  if (err) return err;
  std::array<std::uint8_t, ConfigRecord::kSize> b{};
  if (DosResult rerr = f.ReadExact(b.data(), b.size())) return rerr;
  f.Close();
  working = ConfigRecord::Load(b.data());
  return 0;
}

DosResult SaveConfig(DosFiles& dos, const ConfigRecord& working) {
  auto b = working.Store();
  return ReplaceFile(dos, ConfigRecord::kFileName, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

void FilterFileName(std::string& name) {
  std::string kept;
  for (char c : name) {
    bool ok = c == '.' || (c >= '0' && c <= '9') || c == ':' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '\\' || c == '_' || c == '/';
    if (ok) kept.push_back(c);
  }
  name = kept;
}

const char* const kOwnFileNames[6] = {"quintle.cfg", "Quintle.Usr",  "QuinHigh.Usr",
                                      "Quintle.Idx", "PROG_ERR.LOG", "KV_Debug.Log"};

namespace {

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Where a chain of links from `path` ends, as the writer follows it.
std::string EndOfLinks(std::string path) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    char buf[4096];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) break;
    std::string to(buf, static_cast<std::size_t>(n));
    const std::size_t slash = path.find_last_of('/');
    if (to[0] != '/' && slash != std::string::npos) to = path.substr(0, slash + 1) + to;
    path = to;
  }
  return path;
}

}  // namespace

bool NamesOwnFile(std::string_view bulletin_name) {
  std::string name(bulletin_name);
  FilterFileName(name);
  if (name.empty()) return false;
  const std::string path = EndOfLinks(DosFiles::Resolve(name));
  // By name: the last part, in a directory that is the current one.
  const std::size_t slash = path.find_last_of('/');
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  struct stat here {
  }, there{};
  if (!base.empty() && stat(".", &here) == 0 && stat(dir.c_str(), &there) == 0 && SameFile(here, there)) {
    for (const char* own : kOwnFileNames)
      if (strcasecmp(base.c_str(), own) == 0) return true;
  }
  // By the file itself, however it is reached.
  struct stat target {};
  if (stat(path.c_str(), &target) != 0) return false;
  for (const char* own : kOwnFileNames) {
    struct stat st {};
    if (stat(DosFiles::Resolve(own).c_str(), &st) == 0 && SameFile(st, target)) return true;
  }
  return false;
}
