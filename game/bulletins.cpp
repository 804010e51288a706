// The Hall of Fame bulletins, ANSI and plain text, rebuilt whole from the
// high-score table.
#include "game_data.h"
#include "text_helpers.h"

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
  const std::string name = entry.Name.str();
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

void FilterFileName(std::string& name) {
  std::string kept;
  for (char c : name) {
    bool ok = c == '.' || (c >= '0' && c <= '9') || c == ':' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
              c == '\\' || c == '_' || c == '/';
    if (ok) kept.push_back(c);
  }
  name = kept;
}

namespace {

// One bulletin, replaced whole. False when it could not be created in ten
// attempts; a write that fails once the file is being made is an I/O error.
bool WriteOne(Door& d, const std::string& name, const std::string& content) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    int err = ReplaceFile(name, content);
    if (err == 0) return true;
    if (err == doserr::kDiskWrite) RunError(err);  // a full disk, not a refused create
    d.sys.Pause(300);  // the full pause, even after a hang-up
  }
  return false;
}

}  // namespace

void WriteBulletins(Door& d, GameData& g, const HighScoreTable& table) {
  std::string ascii = g.config.AsciiBulletinName.str();
  std::string ansi = g.config.AnsiBulletinName.str();
  FilterFileName(ascii);
  FilterFileName(ansi);
  g.config.AsciiBulletinName = ascii;
  g.config.AnsiBulletinName = ansi;
  // A name with nothing left after filtering names no file: that bulletin is skipped.
  if (!ascii.empty() && !WriteOne(d, ascii, AsciiBulletin(table))) return;
  if (!ansi.empty()) WriteOne(d, ansi, AnsiBulletin(table));
}
