/*
 * Runs the sysop's menu over a working copy of the configuration. Run fills working_ with
 * defaults, loads the file, then loops: draw the menu, read a key, call that key's screen, which
 * changes working_ directly. Loading has to come first, since the screens show the current values
 * from working_. RunQuincfg wraps this in RunProgram, whose exit function tidies the screen after
 * a failed run and prints the reason, taken from the exit state or from refusal_.
 */
#include "config/editor.h"

#include <cerrno>

#include "config/color_screen.h"
#include "platform/diag.h"
#include "platform/program_end.h"

namespace {
constexpr std::uint8_t kLightGreyOnBlack = 0x07;
constexpr std::uint8_t kBlackOnBlue = 0x10;
constexpr std::uint8_t kBlackOnLightGrey = 0x70;
constexpr std::uint8_t kWhiteOnBlack = 0x0F;
constexpr std::uint8_t kEsc = 27;
constexpr std::uint8_t kEnter = 13;

// The sysop's diagnostic about quintle.cfg: what happened, its path and the
// system's reason.
void ConfigDiag(const std::string& what, const DosResult& err) {
  const int os = err.os;
  // With no system error number there is just the DOS number to show. A read past the end without
  // one means a short file, so the expected size is given instead.
  std::string reason = os ? SystemReason(os) : "error " + std::to_string(err);
  if (err == doserr::kReadPastEof && !os) reason = "shorter than its " + std::to_string(ConfigRecord::kSize) + " bytes";
  Diag(std::string(ConfigRecord::kFileName) + " (" + DosFiles::Absolute(ConfigRecord::kFileName) + ") " + what + ": " +
       reason);
}
}  // namespace

// "45" goes 4, then 4 * 10 + 5 = 45; "05" gives 5; "0", "61" and "5x" give -1. The length test
// comes first and keeps the sum below 100.
int IdleValue(std::string_view typed) {
  if (typed.empty() || typed.size() > 2) return -1;
  int v = 0;
  for (char c : typed) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v >= 1 && v <= 60 ? v : -1;
}

// The same size as the panel but one column right and one row down. DrawPanel must follow: it
// covers all but column 78 and row 23, which remain as the shadow.
void Editor::DrawShadow() {
  crt_.SetTextAttr(kBlackOnBlue);
  crt_.ClearRect(3, 3, 78, 23);
}

void Editor::DrawPanel() {
  crt_.SetTextAttr(kBlackOnLightGrey);
  crt_.ClearRect(2, 2, 77, 22);
}

void Editor::PanelText(int col, int row, std::string_view text) {
  crt_.SetTextAttr(kBlackOnLightGrey);
  crt_.GotoXY(col, row);
  crt_.Write(text);
}

// The field is just painted: ReadLine is not told its width, so a line longer than the field can
// come back.
std::string Editor::InputField(int left, int right, int row) {
  crt_.SetTextAttr(kWhiteOnBlack);
  crt_.ClearRect(left, row, right, row);
  crt_.GotoXY(left, row);
  return crt_.ReadLine();
}

void Editor::KeepOrReplace(PStr<255>& value, const std::string& typed) {
  // A bare Enter gives an empty line and keeps the value; a single character keeps it too, so a
  // name can be neither emptied nor cut to one character here.
  if (typed.size() >= 2) value = typed;
}

void Editor::name_panel(std::string_view line1, std::string_view line2, int current_row, const std::string& current) {
  DrawPanel();
  PanelText(6, 6, line1);
  PanelText(6, 7, line2);
  PanelText(6, current_row, current);
  // With the current name on row 14 this lands on row 16, above the refusal message that
  // BulletinNameField puts on row 18.
  PanelText(6, current_row + 2, "Enter to Keep Default Name, or Input a New Name");
}

void Editor::DrawMenu() {
  // Set before clearing, so that the screen around the panel takes this colour.
  crt_.SetTextAttr(kLightGreyOnBlack);
  crt_.ClrScr();
  DrawShadow();
  DrawPanel();
  PanelText(19, 5, "1. Enter Your BBS Name");
  PanelText(19, 7, "2. Change Default User Inactivity Timeout");
  PanelText(19, 9, "3. Local Status Line (On/Off)");
  PanelText(19, 11, "4. Choose Default Playing Colors");
  PanelText(19, 13, "5. Enter Hi Score Bulletin Name");
  PanelText(19, 15, "6. Save Configuration");
  PanelText(6, 21, "ESC - Exit and Don't Save");
  // The colour screen starts in the colour the menu leaves.
  crt_.SetTextAttr(kWhiteOnBlack);
}

void Editor::BbsNameScreen() {
  name_panel("   Enter your BBS Name, up to 34 characters.  This is displayed", "on the main playing screen.", 13,
             "Current Default Name : " + working_.BbsName.str());
  // The field shows the 34 characters the playing screen has room for; the
  // name is stored whole all the same.
  KeepOrReplace(working_.BbsName, InputField(20, 53, 10));
}

void Editor::IdleScreen() {
  DrawPanel();
  PanelText(8, 6, "  Here you determine the number of minutes you allow a user ");
  PanelText(8, 7, "to do something before exiting the game.  For example selecting");
  PanelText(8, 8, "5 minutes will allow the user to sit idly by doing nothing for");
  PanelText(8, 9, "5 minutes before returning him/her back to the BBS.");
  PanelText(8, 15, "Current Default Idle Minutes : " + std::to_string(working_.IdleMinutes));
  PanelText(8, 17, "Enter to Keep Default or Input a New Value From 1-60");
  crt_.SetTextAttr(kWhiteOnBlack);
  crt_.ClearRect(9, 11, 10, 11);
  crt_.GotoXY(9, 11);
  // Two keys at most and no editing: every key but Enter counts.
  std::string typed;
  // The second key ends the loop without Enter. Backspace is stored like other keys: "5" then
  // Backspace makes two characters that IdleValue refuses, and the old minutes stay.
  while (typed.size() < 2) {
    std::uint8_t k = crt_.ReadKey();
    if (k == kEnter) break;
    typed.push_back(static_cast<char>(k));
    crt_.Write(k);
  }
  if (int v = IdleValue(typed); v > 0) working_.IdleMinutes = static_cast<std::int16_t>(v);
}

void Editor::StatusLineScreen() {
  DrawPanel();
  PanelText(8, 6, "  This will enable/disable the status bar on your local console");
  PanelText(8, 7, "by default.  The status bar can still be manually turned off by");
  PanelText(8, 8, "hitting F10 if you decide to keep it on upon game startup.");
  // A stored value other than 0 or 1 shows no state at all.
  const char* state = working_.StatusLineOn == 1 ? "On" : working_.StatusLineOn == 0 ? "Off" : "";
  PanelText(8, 15, std::string("Status Bar is Currently ") + state);
  PanelText(8, 10, "Would you like the status bar on? (Y/N) : ");
  crt_.SetTextAttr(kWhiteOnBlack);
  crt_.GotoXY(50, 10);
  crt_.Write(" ");
  // Writing the blank paints the one-cell field but moves the cursor on, so it is put back for the
  // answer.
  crt_.GotoXY(50, 10);
  std::uint8_t k = crt_.ReadKey();
  // No key keeps the old setting here: Enter and ESC store 0 just as N does.
  working_.StatusLineOn = k == 'Y' || k == 'y' ? 1 : 0;
}

void Editor::BulletinNameField(PStr<255>& value) {
  for (;;) {
    const std::string typed = InputField(5, 75, 10);
    // A bulletin under the name of a data file or a log would write over
    // it: the name is refused where it is typed, and asked for again.
    if (typed.size() >= 2 && NamesOwnFile(typed)) {
      PanelText(6, 18, "That name belongs to one of Quintle's own files");
      continue;
    }
    KeepOrReplace(value, typed);
    return;
  }
}

void Editor::BulletinScreens() {
  name_panel("   Enter the Path & Name of your High Score Ansi Bulletin.", "   Example :  C:\\BBS\\HIGHSCOR.ANS", 14,
             "Current Default Ansi Name : " + working_.AnsiBulletinName.str());
  BulletinNameField(working_.AnsiBulletinName);

  // The shadow goes first again, as it would bury the panel's text if drawn after it. The new
  // panel also wipes a refusal message left by the first name.
  DrawShadow();
  name_panel("   Enter the Path & Name of your High Score Ascii Bulletin.", "   Example :  C:\\BBS\\HIGHSCOR.ASC", 14,
             "Current Default Ascii Name : " + working_.AsciiBulletinName.str());
  BulletinNameField(working_.AsciiBulletinName);
}

void Editor::Run() {
  working_ = ConfigDefaults();
  // A file that is there but cannot be read stays the sysop's: no defaults
  // are written over it, the run ends with its error.
  const bool there = DosFiles::Exists(ConfigRecord::kFileName);
  // The file's presence is noted before this call because loading creates a missing file; asked
  // afterwards, the message could not tell the two cases apart.
  if (const DosResult err = LoadConfig(dos_, working_)) {
    const int os = err.os;
    ConfigDiag(!there                        ? "cannot be opened or created"
               : err == doserr::kReadPastEof ? "cannot be read whole"
                                             : "cannot be opened",
               err);
    // One the sysop may not open (or make) is said so at once, in the
    // system's words.
    if (err == doserr::kAccessDenied && (os == EACCES || os == EPERM)) {
      // Set before EndProgram, which does not come back; the exit function in RunQuincfg reads it.
      refusal_ = std::string(ConfigRecord::kFileName) + ": " + SystemReason(os);
      EndProgram(err);
    }
    RunError(err);
  }
  for (bool done = false; !done;) {
    DrawMenu();
    switch (crt_.ReadKey()) {
      case '1':
        BbsNameScreen();
        break;
      case '2':
        IdleScreen();
        break;
      case '3':
        StatusLineScreen();
        break;
      case '4':
        // ESC in the colour screen leads back to this menu with the new colours still in working_;
        // ESC in the menu then drops them.
        ColorScreen(crt_, working_);
        break;
      case '5':
        BulletinScreens();
        break;
      case '6':
        if (const DosResult err = SaveConfig(dos_, working_)) {
          ConfigDiag("not saved", err);
          // A failed save ends the run here instead of returning to the menu, so the edits are
          // lost.
          RunError(err);
        }
        done = true;
        break;
      case kEsc:
        done = true;
        break;
      default:
        break;  // the menu is drawn again
    }
  }
  crt_.SetTextAttr(kLightGreyOnBlack);
  crt_.ClrScr();
}

int RunQuincfg(Platform& p) {
  // Both objects are made outside RunProgram because the exit function still uses them after Run
  // has been cut short.
  Crt crt(p);
  Editor editor(p, crt);
  return RunProgram([&] { editor.Run(); },
                    [&](ExitState& st) {
                      // After a plain end Run has already cleared the screen itself.
                      if (st.code == 0) return;
                      // Whatever stopped the editor, its panels do not stay
                      // behind on the sysop's screen.
                      crt.SetTextAttr(kLightGreyOnBlack);
                      crt.ClrScr();
                      // A run-time error has an address and gets the standard report; a refused
                      // file has none and gets its own line. An end with neither prints nothing.
                      if (st.has_address) {
                        p.DosWrite(StandardRunErrorReport(st.code, st.address) + "\r\n");
                      } else if (!editor.refusal().empty()) {
                        p.DosWrite(editor.refusal() + "\r\n");
                      }
                    });
}
