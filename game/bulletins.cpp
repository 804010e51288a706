// The Hall of Fame bulletins, ANSI and plain text, rebuilt whole from the
// high-score table.
#include "door/text_helpers.h"
#include "game/game_data.h"
#include "platform/diag.h"
#include "platform/whole_file.h"

namespace {

const std::string kEsc = "\x1b";
const std::string kPip = "\xFE";
const std::string kFace = kEsc + "[0;30;47m";
const std::string kGap = kEsc + "[1;33;40m  ";
const std::string kCrLf = "\r\n";

std::string Chars(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

std::string Sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

}  // namespace

const char* const kHallOfFameTitle = "                            Quintle Hall Of Fame";

std::string HallOfFameRule() { return Sp(26) + std::string(24, '\xC4'); }

const std::vector<std::vector<std::string>>& HallOfFameLogo() {
  static const std::vector<std::vector<std::string>> logo = {
      {kEsc + "[0;30;40m" + kEsc + "[2J", kEsc + "[0;40;30m" + Sp(5), kFace + Sp(5), kGap, kFace + Sp(4) + kPip, kGap,
       kFace + Sp(4) + kPip, kGap, kFace + kPip + Sp(3) + kPip, kGap, kFace + kPip + Sp(3) + kPip,
       kEsc + "[0;30;40m" + Sp(14), kEsc + "[1;30;40m" + Chars({218, 196, 196, 196, 191})},
      {kEsc + "[0;40;30m" + Sp(5), kFace + Sp(2) + kPip + Sp(2), kGap, kFace + Sp(5), kGap,
       kFace + Sp(2) + kPip + Sp(2), kGap, kFace + Sp(5), kGap, kFace + Sp(2) + kPip + Sp(2),
       kEsc + "[0;30;40m" + Sp(14), kEsc + "[1;40;30m" + Chars({179}) + " ", kEsc + "[0;31;40mZ ",
       kEsc + "[1;40;30m" + Chars({195, 196, 196, 191})},
      {kEsc + "[0;40;30m" + Sp(5), kFace + Sp(5), kGap, kFace + kPip + Sp(4), kGap, kFace + kPip + Sp(4), kGap,
       kFace + kPip + Sp(3) + kPip, kGap, kFace + kPip + Sp(3) + kPip, kEsc + "[1;33;40m" + kEsc + "[0m",
       kEsc + "[0;30;40m" + Sp(14), kEsc + "[1;40;30m" + Chars({192, 196, 196, 194, 217}), kEsc + "[1;40;37mW ",
       kEsc + "[1;30;40m" + Chars({179}), kEsc + "[1;40;34m Software"},
      {kEsc + "[0;40;30m" + Sp(55), kEsc + "[1;40;30m" + Chars({192, 196, 196, 196, 217})},
  };
  return logo;
}

std::array<std::string, 3> EntryParts(const PlayerRecord& entry) {
  // A name from the file may hold anything; control characters would reach
  // every caller's screen and the bulletins as they are.
  std::string name;
  for (char c : entry.Name.view()) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b >= 32 && b != 127) name.push_back(c);
  }
  const int dots = 54 - static_cast<int>(name.size());
  return {Sp(8) + name + " ", RepeatChar(dots, '.') + " ", WordToStr(static_cast<std::uint16_t>(entry.BestScore))};
}

std::string AnsiBulletin(const HighScoreTable& table) {
  std::string s;
  for (const auto& line : HallOfFameLogo()) {
    for (const auto& piece : line) s += piece;
    s += kCrLf;
  }
  s += kCrLf;
  s += kEsc + "[31;40m" + kHallOfFameTitle + kCrLf;
  s += kEsc + "[37m" + HallOfFameRule() + kCrLf;
  s += kCrLf;
  for (const PlayerRecord& e : table) {
    if (e.Name.empty()) continue;
    auto parts = EntryParts(e);
    s += kEsc + "[1;40;34m" + parts[0] + kEsc + "[1;30;40m" + parts[1] + kEsc + "[1;32;40m" + parts[2] + kCrLf;
  }
  s += kCrLf + kCrLf;
  return s;
}

std::string AsciiBulletin(const HighScoreTable& table) {
  std::string s = kCrLf;
  s += std::string(kHallOfFameTitle) + kCrLf;
  s += HallOfFameRule() + kCrLf;
  s += kCrLf;
  for (const PlayerRecord& e : table) {
    if (e.Name.empty()) continue;
    auto parts = EntryParts(e);
    s += parts[0] + parts[1] + parts[2] + kCrLf;
  }
  s += kCrLf + kCrLf;
  return s;
}

namespace {

// One bulletin, replaced whole; false, with the reason in the diagnostics,
// when it was not written. A create that is refused (the BBS showing the
// file, a directory not there yet) is tried 10 times, 300 ms apart; a write
// that fails once the file is being made (a full disk, a failing drive) ends
// the attempts.
bool WriteOne(Door& d, const std::string& name, const std::string& content) {
  if (NamesOwnFile(name)) {
    Diag("Hall of Fame bulletin " + name + " not written: that name belongs to one of Quintle's own files");
    return false;
  }
  DosResult err;
  for (int attempt = 0; attempt < 10; ++attempt) {
    err = ReplaceFile(d.dos, name, content);
    if (err == 0) return true;
    // Refused creates are DOS errors below 100; from 100 on the file was
    // being made and the disk failed (full, or an I/O error).
    if (err >= 100) break;
    // The full pause, even after a hang-up; but nothing past its grace.
    if (d.sys.clock.GraceLeftMs() == 0) break;
    d.sys.Pause(300);
  }
  Diag("Hall of Fame bulletin " + name + " (" + DosFiles::Absolute(name) + ") not written: " + DosReason(err) +
       (d.sys.clock.GraceLeftMs() == 0 ? "; no longer tried as the caller has hung up" : ""));
  return false;
}

}  // namespace

std::vector<std::string> WriteBulletins(Door& d, GameData& g, const HighScoreTable& table) {
  const std::string configured[2] = {g.config.AsciiBulletinName.str(), g.config.AnsiBulletinName.str()};
  std::string ascii = configured[0], ansi = configured[1];
  FilterFileName(ascii);
  FilterFileName(ansi);
  g.config.AsciiBulletinName = ascii;
  g.config.AnsiBulletinName = ansi;
  std::vector<std::string> not_written;
  const std::pair<const std::string*, std::string> files[2] = {{&ascii, AsciiBulletin(table)},
                                                               {&ansi, AnsiBulletin(table)}};
  for (int i = 0; i < 2; ++i) {
    const std::string& name = *files[i].first;
    if (name.empty()) {
      // No name configured: the sysop wants no such bulletin. A name of
      // which nothing is left names no file either, but was meant to.
      if (configured[i].empty()) continue;
      Diag("Hall of Fame bulletin \"" + configured[i] + "\" not written: no name is left after filtering");
      not_written.push_back(configured[i]);
      continue;
    }
    if (!WriteOne(d, name, files[i].second)) not_written.push_back(name);
  }
  return not_written;
}
