// The Hall of Fame and instruction screens, and the local cursor.
#include "door/door_api.h"
#include "game/game.h"

// Prints the table held in memory, not the file, so a game still waiting to be entered can show
// here too. UserKeysOn is off from before the first output until after the key wait and any
// redraw, and ends up true whatever it was on entry.
void ShowHallOfFame(Game& g, bool during_play) {
  Door& d = g.door;
  d.UserKeysOn = false;
  bool first = true;
  for (const auto& line : HallOfFameLogo()) {
    // Stops one short of the last piece, which GameWriteLn sends with the line end. Every logo
    // line needs at least one piece, since back() is taken without a check.
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      // The logo's clear homes the cursor on the screen; the bulletin
      // files keep the logo as it is.
      GameWrite(g, first ? line[i] + "\x1b[H" : line[i]);
      first = false;
    }
    GameWriteLn(g, line.back());
  }
  GameWriteLn(g, "");
  GameWriteLn(g, "");
  GameWriteLn(g, std::string("\x1b[31;40m") + kHallOfFameTitle);
  GameWriteLn(g, "\x1b[37m" + HallOfFameRule());
  GameWriteLn(g, "");
  for (const PlayerRecord& e : g.data.table) {
    // The table has ten places however few are filled: with three named entries, three lines are
    // printed.
    if (e.Name.empty()) continue;
    auto parts = EntryParts(e);
    GameWrite(g, "\x1b[1;40;34m" + parts[0]);
    GameWrite(g, "\x1b[1;30;40m" + parts[1]);
    GameWriteLn(g, "\x1b[1;32;40m" + parts[2]);
  }
  GameWriteLn(g, "");
  GameWriteLn(g, "");
  DoorGetKey(d);
  // Outside play there is no playing screen to bring back, so what follows is left to the caller.
  if (during_play) RedrawPlayingScreen(g);
  d.UserKeysOn = true;
}

namespace {
// A null label marks a continuation line: only its text is printed, and dots is never read.
struct HelpRow {
  const char* label;
  const char* dots;
  const char* text;
};

// Label, dots and text get colours 15, 8 and 10. A continuation row sets none and keeps the 10 of
// the row before, so a list should open with a labelled row.
void Rows(Game& g, std::initializer_list<HelpRow> rows) {
  for (const HelpRow& r : rows) {
    if (r.label) {
      GameColor(g, Color::Fg(15));
      GameWrite(g, r.label);
      GameColor(g, Color::Fg(8));
      GameWrite(g, r.dots);
      GameColor(g, Color::Fg(10));
    }
    GameWriteLn(g, r.text);
  }
}
}  // namespace

// Unlike ShowHallOfFame it has no during_play choice: it redraws the playing screen after the key,
// so it suits calls made during a game.
void ShowInstructions(Game& g) {
  Door& d = g.door;
  d.UserKeysOn = false;
  GameColor(g, Color::Fg(0));
  DoorClearScreen(d);
  GameColor(g, Color::Fg(11));
  GameWriteLn(g, "  The object of Quintle is to fill in all the categories as efficiently as");
  GameWriteLn(g, "possible, obtaining the highest possible score.  You have 3 rolls of the dice");
  GameWriteLn(g, "on each of your turns & must fill in a category after each turn.");
  GameWriteLn(g, "");
  GameColor(g, Color::Fg(13));
  GameWriteLn(g, "  Scoring");
  GameWriteLn(g, std::string(11, '\xCD'));
  Rows(g, {
              {"Ones - Sixes", "..",
               "Scores the total of that dice number.  If you total more than 62"},  // verbatim: "that dice number"
              {nullptr, nullptr, "              for this side of your scorecard, then you score 35 bonus points."},
              {"3 of a Kind", "...",
               "Scores the total of ALL dice rolled if 3 are the same."},  // verbatim: "ALL" here, "All" below
              {"4 of a Kind", "...",
               "Scores the total of All dice rolled if 4 are the same."},  // verbatim: "All" here, "ALL" above
              {"Full House", "....", "Scores 25.  A 3 of a Kind and Two Pair make a Full House."},
              {"Sm. Straight", "..", "Scores 30.  Consists of 4 dice in numerical order."},
              {"Lg. Straight", "..", "Scores 40.  Consists of all 5 dice in numerical order."},
              {"Quintle", ".......", "Scores 50.  All 5 dice must have the same value."},
              {"Chance", "........", "Scores the total of all your dice added together."},
          });
  GameWriteLn(g, "");
  GameColor(g, Color::Fg(13));
  GameWriteLn(g, " Some Available Hot-Keys");
  GameWriteLn(g, std::string(25, '\xCD'));
  Rows(g, {
              {"Ctrl-R or R", "...", "Redraws your playing screen."},
              {"Ctrl-H or H", "...", "Shows High Score bulletin."},
              {"Ctrl-I or I", "...", "This Instruction Screen."},
          });
  DoorGetKey(d);
  RedrawPlayingScreen(g);
  d.UserKeysOn = true;
}

// BIOS video function 03h returns the cursor shape in CX, which is kept for RestoreCursor. A
// second call before the restore would save the hidden shape over the real one.
void HideCursor(Game& g) {
  Regs r;
  r.ax = 0x0300;
  g.door.sys.bios.Int10(r);
  g.saved_cursor_shape = r.cx;
  Regs off;
  off.ax = 0x0100;
  // CH becomes 20h: bit 5 of the start scan line turns the cursor off.
  off.cx = 0x2000;
  g.door.sys.bios.Int10(off);
}

// Needs an earlier HideCursor, as the saved shape starts out as 0. Function 01h sets only the
// shape; the position stays.
void RestoreCursor(Game& g) {
  Regs r;
  r.ax = 0x0100;
  r.cx = g.saved_cursor_shape;
  g.door.sys.bios.Int10(r);
}
