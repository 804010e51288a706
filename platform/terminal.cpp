#include "terminal.h"

#include <curses.h>
#include <term.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <string>
#include <unistd.h>

#include "cp437.h"

// ncurses' term.h defines macros with common names.
#undef lines
#undef columns

namespace {

constexpr short kCursesColor[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
// ANSI digits of the PC colours, for the final screen left on the terminal.
constexpr int kAnsiDigit[8] = {0, 4, 2, 6, 1, 5, 3, 7};

SCREEN* Scr(void* p) { return static_cast<SCREEN*>(p); }

void PutUtf8(FILE* f, std::uint32_t cp) {
  if (cp < 0x80) {
    std::fputc(static_cast<int>(cp), f);
  } else if (cp < 0x800) {
    std::fputc(0xC0 | (cp >> 6), f);
    std::fputc(0x80 | (cp & 0x3F), f);
  } else {
    std::fputc(0xE0 | (cp >> 12), f);
    std::fputc(0x80 | ((cp >> 6) & 0x3F), f);
    std::fputc(0x80 | (cp & 0x3F), f);
  }
}

}  // namespace

std::uint8_t AltLetterScan(int ch) {
  static constexpr std::uint8_t kScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                             49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  if (ch >= 'a' && ch <= 'z') return kScan[ch - 'a'];
  if (ch >= 'A' && ch <= 'Z') return kScan[ch - 'A'];
  return 0;
}

std::unique_ptr<TerminalConsole> TerminalConsole::Open(int in_fd, int out_fd) {
  if (!isatty(in_fd) || !isatty(out_fd)) return nullptr;
  std::setlocale(LC_ALL, "");
  std::unique_ptr<TerminalConsole> t(new TerminalConsole());
  int din = dup(in_fd), dout = dup(out_fd);
  t->in_ = din >= 0 ? fdopen(din, "r") : nullptr;
  t->out_ = dout >= 0 ? fdopen(dout, "w") : nullptr;
  if (!t->in_ || !t->out_) return nullptr;
  t->in_fd_ = din;
  const char* term = std::getenv("TERM");
  SCREEN* s = newterm(term && *term ? term : "vt100", t->out_, t->in_);
  if (!s) return nullptr;
  t->screen_ = s;
  set_term(s);
  const char* cs = nl_langinfo(CODESET);
  t->utf8_ = cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
  t->alt_screen_ = exit_ca_mode != nullptr && *exit_ca_mode != '\0';
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(50);
  if (has_colors()) {
    start_color();
    t->colors_ = COLORS >= 16 ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        int pair = 1 + bg * 16 + fg;
        if (pair >= COLOR_PAIRS) continue;
        short f = static_cast<short>(kCursesColor[fg & 7] + ((fg & 8) && t->colors_ == 16 ? 8 : 0));
        init_pair(static_cast<short>(pair), f, kCursesColor[bg]);
      }
    }
  }
  return t;
}

TerminalConsole::~TerminalConsole() {
  if (screen_ && !closed_) {
    set_term(Scr(screen_));
    endwin();
  }
  if (screen_) delscreen(Scr(screen_));
  if (in_) std::fclose(in_);
  if (out_) std::fclose(out_);
}

int TerminalConsole::PollFds(pollfd* fds, int max) {
  if (closed_ || input_gone_ || max < 1) return 0;
  fds[0] = pollfd{in_fd_, POLLIN, 0};
  return 1;
}

void TerminalConsole::OnPoll(const pollfd* fds, int n) {
  if (n < 1 || !fds[0].revents) return;
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    input_gone_ = true;  // the terminal hung up: no more local keys
    return;
  }
  Fill();
}

void TerminalConsole::Fill() {
  if (closed_ || input_gone_ || !screen_) return;
  set_term(Scr(screen_));
  for (;;) {
    if (!utf8_) {
      // Bytes as they come: a locale without UTF-8 (even plain C) cannot
      // decode a PC-font console's high bytes as wide characters.
      int ch = wgetch(stdscr);
      if (ch == ERR) break;
      if (ch >= KEY_MIN) {
        TakeKey(KEY_CODE_YES, static_cast<unsigned>(ch));
      } else {
        TakeKey(OK, static_cast<unsigned>(ch & 0xFF));
      }
      continue;
    }
    wint_t wc = 0;
    int st = wget_wch(stdscr, &wc);
    if (st == ERR) break;
    TakeKey(st, static_cast<unsigned>(wc));
  }
  if (pending_escape_) {  // nothing followed the ESC: a lone Esc
    pending_escape_ = false;
    queue_.push_back(27);
  }
}

void TerminalConsole::TakeKey(int status, unsigned key) {
  if (pending_escape_) {
    pending_escape_ = false;
    if (status == OK) {
      if (std::uint8_t scan = AltLetterScan(static_cast<int>(key))) {
        PushExtended(scan);
        return;
      }
    }
    queue_.push_back(27);
  }
  if (status == KEY_CODE_YES) {
    switch (key) {
      case KEY_UP: PushExtended(72); return;
      case KEY_DOWN: PushExtended(80); return;
      case KEY_LEFT: PushExtended(75); return;
      case KEY_RIGHT: PushExtended(77); return;
      case KEY_HOME: PushExtended(71); return;
      case KEY_END: PushExtended(79); return;
      case KEY_PPAGE: PushExtended(73); return;
      case KEY_NPAGE: PushExtended(81); return;
      case KEY_IC: PushExtended(82); return;
      case KEY_DC: PushExtended(83); return;
      case KEY_BACKSPACE: queue_.push_back(8); return;
      case KEY_ENTER: queue_.push_back(13); return;
      case KEY_RESIZE: shown_generation_ = ~0ull; return;
      default:
        if (key >= static_cast<unsigned>(KEY_F(1)) && key <= static_cast<unsigned>(KEY_F(10))) {
          PushExtended(static_cast<std::uint8_t>(59 + (key - KEY_F(1))));
        } else if (key == static_cast<unsigned>(KEY_F(11)) || key == static_cast<unsigned>(KEY_F(12))) {
          PushExtended(static_cast<std::uint8_t>(133 + (key - KEY_F(11))));
        }
        return;  // other function keys have no BIOS code here
    }
  }
  if (key == 27) {
    pending_escape_ = true;
    return;
  }
  if (key == 127) {
    queue_.push_back(8);  // the terminal's Backspace
    return;
  }
  if (key == '\n') {
    queue_.push_back(13);
    return;
  }
  int b = utf8_ ? UnicodeToCp437(key) : static_cast<int>(key & 0xFF);
  if (b >= 0) queue_.push_back(static_cast<std::uint8_t>(b));
}

void TerminalConsole::Draw(const VideoMemory& v) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      Cell cell = v.Get(c, r);
      int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
      attr_t a = A_NORMAL;
      if (cell.attr & 0x80) a |= A_BLINK;
      if ((fg & 8) && colors_ < 16) a |= A_BOLD;
      short pair = 0;
      if (colors_) {
        int p = 1 + bg * 16 + fg;
        if (p < COLOR_PAIRS) pair = static_cast<short>(p);
      } else if (bg != 0) {
        a |= A_REVERSE;
      }
      wchar_t w[2] = {static_cast<wchar_t>(cell.ch ? Cp437ToUnicode(cell.ch) : ' '), 0};
      cchar_t cc;
      setcchar(&cc, w, a, pair, nullptr);
      mvadd_wch(r - 1, c - 1, &cc);
    }
  }
}

void TerminalConsole::Present(const VideoMemory& v) {
  if (closed_ || !screen_) return;
  bool hidden = v.CursorHidden();
  if (v.generation() == shown_generation_ && v.cursor_col == shown_col_ && v.cursor_row == shown_row_ &&
      hidden == shown_hidden_)
    return;
  if (!utf8_) {
    PresentBytes(v);
  } else {
    set_term(Scr(screen_));
    if (v.generation() != shown_generation_) Draw(v);
    curs_set(hidden ? 0 : 1);
    move(v.cursor_row - 1, v.cursor_col - 1);
    refresh();
  }
  shown_generation_ = v.generation();
  shown_col_ = v.cursor_col;
  shown_row_ = v.cursor_row;
  shown_hidden_ = hidden;
}

// A terminal that is not UTF-8 (a Linux console with its PC font, a BBS
// terminal) shows code page 437 bytes as they are, which curses will not
// send in such a locale; the changed cells go out as ANSI text instead.
void TerminalConsole::PresentBytes(const VideoMemory& v) {
  std::string out;
  if (!bytes_started_) {
    out += "\x1b(U\x1b[0m\x1b[2J";  // the console's font as it is
    shown_cells_.fill(Cell{0, 0xFF});
    bytes_started_ = true;
  }
  int at_col = -1, at_row = -1, attr = -1;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      Cell cell = v.Get(c, r);
      Cell& shown = shown_cells_[static_cast<std::size_t>((r - 1) * kCols + (c - 1))];
      if (cell == shown) continue;
      shown = cell;
      if (r != at_row || c != at_col) {
        out += "\x1b[";
        out += std::to_string(r);
        out += ';';
        out += std::to_string(c);
        out += 'H';
      }
      if (cell.attr != attr) {
        int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 7;
        out += "\x1b[0;";
        if (fg & 8) out += "1;";
        if (cell.attr & 0x80) out += "5;";
        out += '3';
        out += static_cast<char>('0' + kAnsiDigit[fg & 7]);
        out += ";4";
        out += static_cast<char>('0' + kAnsiDigit[bg]);
        out += 'm';
        attr = cell.attr;
      }
      std::uint8_t ch = cell.ch;
      out.push_back(static_cast<char>(ch < 32 || ch == 127 || ch == 0x9B ? ' ' : ch));
      at_row = r;
      at_col = c + 1;
    }
  }
  out += "\x1b[" + std::to_string(v.cursor_row) + ";" + std::to_string(v.cursor_col) + "H";
  out += v.CursorHidden() ? "\x1b[?25l" : "\x1b[?25h";
  std::fwrite(out.data(), 1, out.size(), out_);
  std::fflush(out_);
}

void TerminalConsole::Beep() {
  if (closed_ || !screen_) return;
  set_term(Scr(screen_));
  beep();
}

void TerminalConsole::Close(const VideoMemory& v) {
  if (closed_ || !screen_) return;
  Present(v);
  set_term(Scr(screen_));
  curs_set(1);
  endwin();
  closed_ = true;
  if (!alt_screen_) {  // the screen drawn is still there
    if (!utf8_) std::fputs("\x1b[0m\x1b(B\x1b[?25h", out_);
    std::fflush(out_);
    return;
  }
  if (!utf8_) std::fputs("\x1b(U", out_);
  // The terminal went back from its alternate screen: draw the last screen
  // on the normal one, as DOS left it.
  int last = -1;
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) {
      Cell cell = v.Get(c, r);
      if (cell.attr != last) {
        int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 7;
        std::fprintf(out_, "\x1b[0;%s%s3%d;4%dm", fg & 8 ? "1;" : "", cell.attr & 0x80 ? "5;" : "", kAnsiDigit[fg & 7],
                     kAnsiDigit[bg]);
        last = cell.attr;
      }
      std::uint8_t ch = cell.ch;
      if (utf8_) {
        PutUtf8(out_, ch ? Cp437ToUnicode(ch) : ' ');
      } else {
        std::fputc(ch < 32 || ch == 127 ? ' ' : ch, out_);
      }
    }
    std::fputs("\x1b[0m", out_);
    if (r < kRows) std::fputs("\r\n", out_);
    last = -1;
  }
  // Back to where the program left its cursor, as DOS would print its
  // prompt there.
  if (v.cursor_row < kRows) std::fprintf(out_, "\x1b[%dA", kRows - v.cursor_row);
  std::fputs("\r", out_);
  if (v.cursor_col > 1) std::fprintf(out_, "\x1b[%dC", v.cursor_col - 1);
  if (!utf8_) std::fputs("\x1b(B", out_);
  std::fflush(out_);
}
