/*
 * Keeps the sysop's two-row status bar on screen rows 24 and 25. The page texts are templates in
 * the Door record, whose "~" codes are filled in at each draw, so time and minutes left are
 * current without rebuilding the pages. BuildStatusPages fills the first two pages from the call
 * record and so has to run after that is read.
 */
#include "door/door_api.h"
#include "door/video_window.h"

namespace {
constexpr std::uint8_t kBarAttr = 0x70;

// Runs at each draw because the Snoop state is written in as plain text, not as a "~" code.
void BuildPage3(Door& d) {
  d.page_top[2] = "Program started on: " + d.info.StartDate.str() + " at " + LeftChars(d.info.StartTime, 5) +
                  "   Current Time : ~C   ~R Left";
  d.page_bottom[2] = std::string("Flags:  A:[        ]  B:[        ]  C:[        ]  D:[        ]   [Snoop ") +
                     (d.Snoop ? "ON" : "OFF") + "]";
}
}  // namespace

std::string ExpandStatusTemplate(Door& d, std::string_view tmpl) {
  std::string s(tmpl);
  // Each pass removes or replaces the leftmost "~"; the bound only guards
  // against a value that keeps bringing new ones.
  for (int guard = 0; guard < 512; ++guard) {
    std::size_t p = s.find('~');
    if (p == std::string::npos) break;
    auto next_is = [&](char c) { return p + 1 < s.size() && s[p + 1] == c; };
    auto replace = [&](const std::string& value) {
      s.erase(p, 2);
      s.insert(p, value);
    };
    // These tests look only at the character after p, so their order matters: "[ANSI]" has an "A"
    // there, and just the "B" test follows it.
    if (next_is('R')) replace(PadRight(LongToStr(d.info.MinutesLeft) + " Min", 8));
    if (next_is('S')) replace(PadRight(WordToStr(d.info.Security), 5));
    if (next_is('C')) replace(LeftChars(TimeText(d), 5));
    if (next_is('A'))
      replace(d.info.Graphics == GraphicsMode::kAnsi       ? "[ANSI]"
              : d.info.Graphics == GraphicsMode::kAnsiMono ? "[MONO]"
                                                           : "      ");
    if (next_is('B')) replace(PadRight(FirstWords(ProperName(d.info.BaudText), 1) + " Bps", 10));
    // An unknown code loses its tilde, "~X" becoming "?X"; otherwise the next pass would find the
    // same one again.
    if (p < s.size() && s[p] == '~') s[p] = '?';
    if (s.size() > 4096) s.resize(4096);
  }
  // The text starts in column 2, so 78 characters end in column 79.
  if (s.size() > 78) s.resize(78);
  return s;
}

void DrawStatusLine(Door& d) {
  Bios& b = d.sys.bios;
  const int col = b.WhereX(), row = b.WhereY();
  Window(d.sys.video, 1, 24, 80, 25, 0, 7, 0);
  BuildPage3(d);
  const int page = d.StatusPage >= 1 && d.StatusPage <= 10 ? d.StatusPage : 10;
  const auto slot = static_cast<std::size_t>(page - 1);
  WriteAttrString(d.sys.video, 2, 24, kBarAttr, ExpandStatusTemplate(d, d.page_top[slot]));
  WriteAttrString(d.sys.video, 2, 25, kBarAttr, ExpandStatusTemplate(d, d.page_bottom[slot]));
  // Puts the cursor back where the door's own output left it.
  b.GotoXY(col, row);
}

void SelectStatusPage(Door& d, int page) {
  if (!d.StatusLineVisible) d.StatusLineVisible = true;
  d.StatusPage = static_cast<std::uint8_t>(page);
  // Page 10 means no bar: both rows are blanked and the redraw below is skipped.
  if (page == 10) {
    d.StatusLineVisible = false;
    Bios& b = d.sys.bios;
    const int col = b.WhereX(), row = b.WhereY();
    b.GotoXY(1, 24);
    b.ClearToEol();
    b.GotoXY(1, 25);
    b.ClearToEol();
    b.GotoXY(col, row);
  }
  if (d.StatusLineVisible) DrawStatusLine(d);
}

void BuildStatusPages(Door& d) {
  const DoorInfo& i = d.info;
  // With a name of 10 and a location of 12 characters the gap is 28, which keeps "[Line" in one
  // column for totals up to 50.
  int gap = 50 - static_cast<int>(i.Location.size()) - static_cast<int>(i.UserName.size());
  d.page_top[0] = ProperName(i.UserName) + " of " + ProperName(i.Location) + " at ~B" + RepeatChar(gap, ' ') +
                  "[Line " + i.NodeId.str() + "]";
  d.page_bottom[0] =
      "Security: ~S  Time : ~R     ~A              " + PadLeft(TrimRight(LeftChars(i.ProgramName, 20)), 20);
  d.page_top[1] = "BBS Name:   " + ProperName(i.BoardName);
  d.page_bottom[1] = "Sysop Name: " + ProperName(i.SysopName);
}
