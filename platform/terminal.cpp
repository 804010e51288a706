// Video memory drawn with ncursesw on the sysop's terminal, and its keys read.
#include "platform/terminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <term.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ansi_encoder.h"
#include "platform/clock.h"
#include "platform/cp437.h"

// ncurses' term.h defines macros with common names.
#undef lines
#undef columns

namespace {

// ncurses numbers its eight colours as ANSI does.
static_assert(COLOR_BLACK == AnsiColorNumber(0) && COLOR_BLUE == AnsiColorNumber(1) &&
              COLOR_GREEN == AnsiColorNumber(2) && COLOR_CYAN == AnsiColorNumber(3) &&
              COLOR_RED == AnsiColorNumber(4) && COLOR_MAGENTA == AnsiColorNumber(5) &&
              COLOR_YELLOW == AnsiColorNumber(6) && COLOR_WHITE == AnsiColorNumber(7));
short CursesColor(int pc) { return static_cast<short>(AnsiColorNumber(pc)); }

SCREEN* Scr(void* p) { return static_cast<SCREEN*>(p); }

// ncurses asks its output descriptor for the window size; ours is a memory
// file, so the terminal's size is given the other way ncurses reads it,
// unless the sysop set LINES or COLUMNS, which ncurses honours anyway.
class SizeForCurses {
 public:
  explicit SizeForCurses(int terminal_fd) {
    winsize ws{};
    if (ioctl(terminal_fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
    Set("LINES", ws.ws_row, set_lines_);
    Set("COLUMNS", ws.ws_col, set_columns_);
  }
  ~SizeForCurses() {
    if (set_lines_) unsetenv("LINES");
    if (set_columns_) unsetenv("COLUMNS");
  }
  SizeForCurses(const SizeForCurses&) = delete;
  SizeForCurses& operator=(const SizeForCurses&) = delete;

 private:
  static void Set(const char* name, unsigned value, bool& set) {
    if (std::getenv(name)) return;
    set = setenv(name, std::to_string(value).c_str(), 0) == 0;
  }
  bool set_lines_ = false, set_columns_ = false;
};

}  // namespace

std::unique_ptr<TerminalConsole> TerminalConsole::Open(int in_fd, int out_fd, Clock& clock) {
  if (!isatty(in_fd) || !isatty(out_fd)) return nullptr;
  std::setlocale(LC_ALL, "");
  std::unique_ptr<TerminalConsole> t(new TerminalConsole(clock));
  int din = fcntl(in_fd, F_DUPFD_CLOEXEC, 0);
  t->in_ = din >= 0 ? fdopen(din, "r") : nullptr;
  if (!t->in_) {
    if (din >= 0) close(din);
    return nullptr;
  }
  t->in_fd_ = din;
  if (const int wfd = OpenNonBlockingWriter(out_fd); wfd >= 0) {
    t->out_.Open(wfd, true);
  } else {
    // Another user's terminal that is not this session's controlling one
    // (su -c): the inherited description as it is, never made non-blocking
    // under the others who share it, written to only within bounds.
    const int dfd = fcntl(out_fd, F_DUPFD_CLOEXEC, 0);
    if (dfd < 0) return nullptr;
    t->out_.OpenBlocking(dfd, true);
  }
  struct stat dev {};
  if (fstat(out_fd, &dev) == 0) t->device_ = dev.st_rdev;
  int mfd = memfd_create("quintle-console", MFD_CLOEXEC);
  t->curses_out_ = mfd >= 0 ? fdopen(mfd, "w") : nullptr;
  if (!t->curses_out_) {
    if (mfd >= 0) close(mfd);
    return nullptr;
  }
  t->curses_fd_ = mfd;
  const char* term = std::getenv("TERM");
  SCREEN* s = nullptr;
  {
    SizeForCurses size(out_fd);
    s = newterm(term && *term ? term : "vt100", t->curses_out_, t->in_);
  }
  if (!s) return nullptr;
  t->screen_ = s;
  set_term(s);
  // ncurses cannot set the modes through a memory file: they are ours, set
  // without waiting for the terminal to drain.
  t->SetModes(in_fd, out_fd);
  const char* cs = nl_langinfo(CODESET);
  t->utf8_ = cs && (std::strcmp(cs, "UTF-8") == 0 || std::strcmp(cs, "utf8") == 0);
  t->keys_.set_utf8(t->utf8_);
  t->alt_screen_ = exit_ca_mode != nullptr && *exit_ca_mode != '\0';
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  set_escdelay(50);
  typeahead(-1);  // a key typed meanwhile never cuts a frame short
  if (has_colors()) {
    start_color();
    t->colors_ = COLORS >= 16 ? 16 : 8;
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < 16; ++fg) {
        int pair = 1 + bg * 16 + fg;
        if (pair >= COLOR_PAIRS) continue;
        short f = static_cast<short>(CursesColor(fg) + ((fg & 8) && t->colors_ == 16 ? 8 : 0));
        init_pair(static_cast<short>(pair), f, CursesColor(bg));
      }
    }
  }
  t->Send(t->TakeCursesOutput());
  return t;
}

bool TerminalConsole::Shows(int fd) const {
  struct stat st {};
  return isatty(fd) && fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device_;
}

TerminalConsole::~TerminalConsole() {
  if (screen_ && !closed_) {
    set_term(Scr(screen_));
    endwin();
    if (!out_.pending()) out_.Queue(TakeCursesOutput());
    out_.Flush();  // once, without waiting
  }
  RestoreModes();
  if (screen_) delscreen(Scr(screen_));
  if (in_) std::fclose(in_);
  if (curses_out_) std::fclose(curses_out_);
}

// As ncurses' program mode and raw() leave a terminal: no echo, no line
// editing, no signals, no CR or NL translation on input, no NL to CR NL on
// output.
void TerminalConsole::SetModes(int in_fd, int out_fd) {
  struct stat a {
  }, b{};
  const bool one = fstat(in_fd, &a) == 0 && fstat(out_fd, &b) == 0 && a.st_rdev == b.st_rdev;
  const int fds[2] = {in_fd_, one ? -1 : out_.fd()};
  for (std::size_t i = 0; i < 2; ++i) {
    termios tio{};
    if (fds[i] < 0 || tcgetattr(fds[i], &tio) != 0) continue;
    saved_modes_[i] = SavedMode{fds[i], tio};
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | BRKINT | PARMRK);
    tio.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fds[i], TCSANOW, &tio);
  }
}

void TerminalConsole::RestoreModes() {
  for (std::size_t i = saved_modes_.size(); i-- > 0;) {
    SavedMode& m = saved_modes_[i];
    if (m.fd < 0) continue;
    tcsetattr(m.fd, TCSANOW, &m.tio);
    m.fd = -1;
  }
}

std::string TerminalConsole::TakeCursesOutput() {
  std::string s;
  if (curses_fd_ < 0) return s;
  std::fflush(curses_out_);
  const off_t end = lseek(curses_fd_, 0, SEEK_CUR);
  if (end > 0) {
    s.resize(static_cast<std::size_t>(end));
    const ssize_t n = pread(curses_fd_, s.data(), s.size(), 0);
    s.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  if (ftruncate(curses_fd_, 0) != 0) s.clear();
  lseek(curses_fd_, 0, SEEK_SET);
  return s;
}

void TerminalConsole::Send(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!out_.Queue(bytes)) repaint_ = !out_.gone();
  out_.Flush();
}

// ncurses, finding no size on its memory file, takes the terminal type's;
// the real one is on the terminal.
void TerminalConsole::Resize() {
  winsize ws{};
  if (ioctl(in_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) resize_term(ws.ws_row, ws.ws_col);
}

int TerminalConsole::PollFds(pollfd* fds, int max) {
  if (closed_) return 0;
  int n = 0;
  if (!input_gone_ && n < max) fds[n++] = pollfd{in_fd_, POLLIN, 0};
  if (n < max) n += out_.PollFds(fds + n, max - n);
  return n;
}

void TerminalConsole::OnPoll(const pollfd* fds, int n) {
  bool drained = false;
  for (int i = 0; i < n; ++i) {
    const pollfd& p = fds[i];
    if (!p.revents) continue;
    if (p.fd == in_fd_) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        input_gone_ = true;  // the terminal hung up: no more local keys
      } else {
        Fill();
      }
    } else if (p.fd == out_.fd()) {
      out_.OnPoll(p);
      drained = !out_.pending();
    }
  }
  // The terminal took the rest of the last frame: the newest screen follows
  // now, not at the next key.
  if (drained && video_) Present(*video_);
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
      const bool code = ch >= KEY_MIN;
      TakeKey(code, static_cast<unsigned>(code ? ch : ch & 0xFF));
      continue;
    }
    wint_t wc = 0;
    int st = wget_wch(stdscr, &wc);
    if (st == ERR) break;
    TakeKey(st == KEY_CODE_YES, static_cast<unsigned>(wc));
  }
  keys_.Idle(queue_);
}

void TerminalConsole::TakeKey(bool is_code, unsigned key) {
  if (keys_.Take(is_code, key, queue_)) {
    Resize();
    shown_generation_ = ~0ull;
  }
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
  video_ = &v;
  if (closed_ || !screen_ || out_.gone()) return;
  out_.Flush();
  if (out_.pending()) return;  // the newest screen goes once these are out
  if (repaint_) {
    // A frame was dropped: what the terminal shows is not known.
    repaint_ = false;
    shown_generation_ = ~0ull;
    changed_cells_.Restart();
    set_term(Scr(screen_));
    clearok(curscr, TRUE);
  }
  bool hidden = v.CursorHidden();
  if (v.generation() == shown_generation_ && v.cursor_col == shown_col_ && v.cursor_row == shown_row_ &&
      hidden == shown_hidden_)
    return;
  if (!utf8_) {
    // A terminal that is not UTF-8 (a Linux console with its PC font, a BBS
    // terminal) shows code page 437 bytes as they are, which curses will
    // not send in such a locale.
    Send(changed_cells_.Frame(v));
  } else {
    set_term(Scr(screen_));
    if (v.generation() != shown_generation_) Draw(v);
    curs_set(hidden ? 0 : 1);
    move(v.cursor_row - 1, v.cursor_col - 1);
    refresh();
    Send(TakeCursesOutput());
  }
  shown_generation_ = v.generation();
  shown_col_ = v.cursor_col;
  shown_row_ = v.cursor_row;
  shown_hidden_ = hidden;
}

void TerminalConsole::Beep() {
  // A beep behind a screen still on its way would come too late.
  if (closed_ || !screen_ || out_.gone() || out_.pending()) return;
  set_term(Scr(screen_));
  beep();
  Send(TakeCursesOutput());
}

void TerminalConsole::Close(const VideoMemory& v) {
  if (closed_ || !screen_) return;
  const std::int64_t deadline = clock_.SteadyMs() + end_wait_ms_;
  out_.FlushUntil(clock_, deadline);
  // A terminal that took nothing for a while is not waited on again.
  const bool stalled = out_.pending();
  Present(v);
  set_term(Scr(screen_));
  curs_set(1);
  endwin();
  closed_ = true;
  std::string out = TakeCursesOutput();
  RestoreModes();
  if (!alt_screen_) {  // the screen drawn is still there
    if (!utf8_) {
      out += kAnsiReset;
      out += kAnsiFontUsual;
      out += kAnsiShowCursor;
    }
  } else {
    if (!utf8_) out += kAnsiFontAsIs;
    // The terminal went back from its alternate screen: draw the last screen
    // on the normal one, as DOS left it.
    out += LastScreenText(v, utf8_);
    if (!utf8_) out += kAnsiFontUsual;
  }
  out_.Queue(out);
  if (stalled)
    out_.Flush();
  else
    out_.FlushUntil(clock_, deadline);
}
