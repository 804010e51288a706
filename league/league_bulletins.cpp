/*
 * Builds the league's Hall of Fame as lines of pieces and writes it out as a plain and an ANSI
 * bulletin. LeagueBulletinLines sets the heading and adds the entries from LeagueEntryParts,
 * LeagueBulletinText joins the pieces into file content, and WriteLeagueBulletins does this for
 * both files and collects the failures.
 */
#include "league/league_bulletins.h"

#include "door/text_helpers.h"
#include "game/game_data.h"
#include "platform/diag.h"
#include "platform/whole_file.h"

namespace {

const std::string kEsc = "\x1b";

// Text centred on column 39, as the board's title and rule are.
std::string Centred(std::string_view text) {
  // The 27 characters of the title give 38 - 13 = 25 blanks, so it fills columns 26 to 52. Text of
  // 76 characters or more starts in column 1.
  const int pad = 38 - static_cast<int>(text.size()) / 2;
  return std::string(static_cast<std::size_t>(pad > 0 ? pad : 0), ' ') + std::string(text);
}

}  // namespace

const char* const kLeagueTitle = "Quintle League Hall Of Fame";

std::vector<std::string> LeagueEntryParts(const LeagueRow& row) {
  const std::string& name = row.entry.name;
  const std::string& board = row.board_name;
  // The dots make up for the name's length: 2 + 10 + 1 + 24 + 1 = 38 characters for a name of 10,
  // so the board starts in column 39. This holds for names up to 34 characters and boards up to
  // 27.
  return {"  " + name + " ", RepeatChar(34 - static_cast<int>(name.size()), '.') + " ", board + " ",
          RepeatChar(27 - static_cast<int>(board.size()), '.') + " ",
          WordToStr(static_cast<std::uint16_t>(row.entry.score))};
}

std::string LeagueSubtitle(std::string_view league, YearMonth month) {
  std::string s = league.empty() ? "" : "League " + std::string(league);
  if (month.known()) s += (s.empty() ? "" : " - ") + MonthName(month);
  return Centred(s);
}

BulletinLines LeagueBulletinLines(std::string_view league, const LeagueTable& table, bool ansi) {
  BulletinLines lines;
  auto line = [&](std::initializer_list<std::string> pieces) { lines.emplace_back(pieces); };
  if (ansi) {
    for (const auto& logo : HallOfFameLogo()) lines.push_back(logo);
    line({});
    // Bold is still on from the logo's last colour: light red, bright
    // white and light cyan, as on the board's own bulletin.
    line({kEsc + "[31;40m" + Centred(kLeagueTitle)});
    line({kEsc + "[37m" + HallOfFameRule()});
    line({kEsc + "[36m" + LeagueSubtitle(league, table.month)});
  } else {
    line({});
    line({Centred(kLeagueTitle)});
    line({HallOfFameRule()});
    line({LeagueSubtitle(league, table.month)});
  }
  line({});
  // One colour for each part LeagueEntryParts returns, in its order; a sixth part there would need
  // a sixth colour here.
  static const char* const kColours[5] = {"[1;40;34m", "[1;30;40m", "[1;36;40m", "[1;30;40m", "[1;32;40m"};
  for (const LeagueRow& r : table.rows) {
    std::vector<std::string> parts = LeagueEntryParts(r);
    if (ansi)
      for (std::size_t i = 0; i < parts.size(); ++i) parts[i] = kEsc + kColours[i] + parts[i];
    lines.push_back(std::move(parts));
  }
  line({});
  line({});
  return lines;
}

std::string LeagueBulletinText(const BulletinLines& lines) {
  std::string s;
  for (const auto& l : lines) {
    for (const auto& piece : l) s += piece;
    s += "\r\n";
  }
  return s;
}

std::vector<std::string> WriteLeagueBulletins(DosFiles& dos, const LeagueBulletinNames& names, std::string_view league,
                                              const LeagueTable& table) {
  std::vector<std::string> not_written;
  const std::pair<const std::string*, bool> files[2] = {{&names.ascii, false}, {&names.ansi, true}};
  for (const auto& [name, ansi] : files) {
    if (name->empty()) continue;  // the sysop wants no such bulletin
    // Made once, before the tries, so that a retry writes the same text.
    const std::string content = LeagueBulletinText(LeagueBulletinLines(league, table, ansi));
    DosResult err;
    // A refusal that may pass is followed by a wait, so ten of them take 3 seconds for one file.
    // The other bulletin is still tried after a failure.
    for (int attempt = 0; attempt < 10; ++attempt) {
      err = ReplaceFile(dos, *name, content);
      // From 100 on the file was being made and the disk failed; a refusal
      // no retry changes is final too.
      if (err == 0 || err >= 100 || !err.may_pass) break;
      dos.clock().SleepUs(300 * 1000);
    }
    if (err) not_written.push_back(*name + " (" + DosFiles::Absolute(*name) + "): " + DosReason(err));
  }
  return not_written;
}
