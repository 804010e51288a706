// The sysop's terminal keys, as ncurses reads them, made BIOS keys: an
// ordinary key its code page 437 byte, an extended key 0 and its scan code.
#pragma once

#include <cstdint>
#include <deque>

class TerminalKeys {
 public:
  // `utf8`: the terminal sends wide characters; otherwise bytes as they are.
  explicit TerminalKeys(bool utf8 = true) : utf8_(utf8) {}
  void set_utf8(bool utf8) { utf8_ = utf8; }

  // One key from ncurses: a character, or with `is_code` a KEY_ code. Its
  // BIOS bytes go onto `out`. True when it was the terminal's change of
  // size, which is no key.
  bool Take(bool is_code, unsigned key, std::deque<std::uint8_t>& out);
  // Nothing more has come for now: an ESC that nothing followed is the Esc key.
  void Idle(std::deque<std::uint8_t>& out);

 private:
  bool utf8_;
  // ncurses gives Alt and a letter as ESC and the letter.
  bool pending_escape_ = false;
};
