// The table of ncurses keys that are BIOS keys, and the Alt and Esc rules.
#include "platform/terminal_keys.h"

#include <curses.h>

#include "platform/cp437.h"
#include "platform/scan_codes.h"

namespace {

constexpr std::uint8_t kEsc = 27, kBackspace = 8, kEnter = 13;

// ncurses' key codes that are extended BIOS keys.
struct ExtendedKey {
  int code;
  std::uint8_t scan;
};
constexpr ExtendedKey kExtendedKeys[] = {
    {KEY_UP, scan::kUp},
    {KEY_DOWN, scan::kDown},
    {KEY_LEFT, scan::kLeft},
    {KEY_RIGHT, scan::kRight},
    {KEY_HOME, scan::kHome},
    {KEY_END, scan::kEnd},
    {KEY_PPAGE, scan::kPgUp},
    {KEY_NPAGE, scan::kPgDn},
    {KEY_IC, scan::kIns},
    {KEY_DC, scan::kDel},
    {KEY_F(1), scan::FunctionKey(1)},
    {KEY_F(2), scan::FunctionKey(2)},
    {KEY_F(3), scan::FunctionKey(3)},
    {KEY_F(4), scan::FunctionKey(4)},
    {KEY_F(5), scan::FunctionKey(5)},
    {KEY_F(6), scan::FunctionKey(6)},
    {KEY_F(7), scan::FunctionKey(7)},
    {KEY_F(8), scan::FunctionKey(8)},
    {KEY_F(9), scan::FunctionKey(9)},
    {KEY_F(10), scan::FunctionKey(10)},
    {KEY_F(11), scan::FunctionKey(11)},
    {KEY_F(12), scan::FunctionKey(12)},
};

// ncurses' key codes that are ordinary keys.
struct PlainKey {
  int code;
  std::uint8_t byte;
};
constexpr PlainKey kPlainKeys[] = {{KEY_BACKSPACE, kBackspace}, {KEY_ENTER, kEnter}};

void PushExtended(std::deque<std::uint8_t>& out, std::uint8_t scan) {
  out.push_back(0);
  out.push_back(scan);
}

}  // namespace

// Settles a held ESC first, then translates the key itself, so one call may queue nothing, one
// key, or Esc and a key: ESC followed by Up gives 27, 0, scan::kUp. A resize also settles it, so
// true can come back with an Esc newly queued.
bool TerminalKeys::Take(bool is_code, unsigned key, std::deque<std::uint8_t>& out) {
  if (pending_escape_) {
    pending_escape_ = false;
    if (!is_code) {
      // When AltLetter gives 0 there is no Alt combination: the held ESC goes out as a key of its
      // own and this key is translated below.
      if (std::uint8_t alt = scan::AltLetter(static_cast<int>(key))) {
        PushExtended(out, alt);
        return false;
      }
    }
    out.push_back(kEsc);
  }
  // Codes and characters share numbers, so is_code has to decide: KEY_UP is 259, which is also the
  // character U+0103.
  if (is_code) {
    if (key == static_cast<unsigned>(KEY_RESIZE)) return true;
    for (const ExtendedKey& k : kExtendedKeys) {
      if (key == static_cast<unsigned>(k.code)) {
        PushExtended(out, k.scan);
        return false;
      }
    }
    for (const PlainKey& k : kPlainKeys) {
      if (key == static_cast<unsigned>(k.code)) {
        out.push_back(k.byte);
        return false;
      }
    }
    return false;  // other function keys have no BIOS code here
  }
  switch (key) {
    case kEsc:
      // Nothing is queued yet; the next Take or Idle decides between Alt and the Esc key.
      pending_escape_ = true;
      return false;
    case 127:  // the terminal's Backspace
      out.push_back(kBackspace);
      return false;
    case '\n':
      out.push_back(kEnter);
      return false;
    default:
      break;
  }
  // A negative result drops the character. Without UTF-8 the low byte passes unchanged, so 0xE9
  // stays 0xE9.
  const int b = utf8_ ? UnicodeToCp437(key) : static_cast<int>(key & 0xFF);
  if (b >= 0) out.push_back(static_cast<std::uint8_t>(b));
  return false;
}

void TerminalKeys::Idle(std::deque<std::uint8_t>& out) {
  // Clearing the flag below makes repeated idle calls queue a single Esc.
  if (!pending_escape_) return;
  pending_escape_ = false;
  out.push_back(kEsc);
}
