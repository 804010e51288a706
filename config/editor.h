// quincfg: the sysop's editor of "quintle.cfg" on the local console. A menu
// of five editing screens and a save command; changes stay in the working
// values until "6" writes them all at once.
#pragma once

#include <string>
#include <string_view>

#include "game/config_record.h"
#include "platform/crt.h"
#include "platform/dos_files.h"
#include "platform/platform.h"

class Editor {
 public:
  Editor(Platform& p, Crt& crt) : crt_(crt), dos_(p.bios.share, p.clock) {}

  // Loads the file (creating it with the defaults when there is none), runs
  // the menu until "6" or ESC and leaves the screen clear. A file that
  // exists but cannot be read, or cannot be saved, ends the run with a
  // run-time error of its error number; the file is then left as it was.
  // One the system does not let this user open, or create when there is
  // none, ends at once with its DOS error number and refusal() saying why.
  void Run();
  // "quintle.cfg: Permission denied" after such an end, else empty.
  const std::string& refusal() const { return refusal_; }

 private:
  void DrawShadow();
  void DrawPanel();
  void DrawMenu();
  // Black on light grey, as all text on the panel.
  void PanelText(int col, int row, std::string_view text);
  // A typed line in a white-on-black field over columns left-right.
  std::string InputField(int left, int right, int row);
  // A typed line of two or more characters replaces the value.
  static void KeepOrReplace(PStr<255>& value, const std::string& typed);
  // The top of a screen that asks for a name: two lines on what it is, the
  // current name at current_row and, two rows below, how to keep it.
  void name_panel(std::string_view line1, std::string_view line2, int current_row, const std::string& current);

  void BbsNameScreen();
  void IdleScreen();
  void StatusLineScreen();
  void BulletinScreens();
  // The name field of a bulletin screen; a name of one of Quintle's own
  // files is refused with a message and the field asked for again.
  void BulletinNameField(PStr<255>& value);

  Crt& crt_;
  DosFiles dos_;
  ConfigRecord working_;
  std::string refusal_;
};

// The idle prompt's test: one or two decimal digits making 1 to 60, or -1.
int IdleValue(std::string_view typed);

// The whole program on a platform, inside the one exit path. Any end other
// than a plain one leaves light grey on a cleared screen, and a run-time
// error shows the standard report there. Returns the exit code.
int RunQuincfg(Platform& p);
