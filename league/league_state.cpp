/*
 * Turns a LeagueState into lines of text and back, and guards the file that holds it with an
 * exclusive lock. A run takes the lock, reads through the file it then holds, and writes by
 * replacing the file whole, after which the lock has to move to the new file because the old one
 * no longer has the name. For that reason each lock taken is checked against the file now at the
 * path. The parser mirrors the formatter line for line, so a change to one needs the same change
 * in the other.
 */
#include "league/league_state.h"

#include <sys/stat.h>

#include <vector>

#include "platform/whole_file.h"

namespace {

constexpr const char* kMagic = "QUINTLE LEAGUE STATE 1";
// Far beyond any league (a thousand boards take half a megabyte): a file
// larger than this is not ours.
constexpr std::int64_t kMaxStateBytes = 64 << 20;

// An empty digest is written as "-", so that a peer line keeps its four fields.
std::string DigestText(const std::string& d) { return d.empty() ? "-" : d; }

// Accepts "-" or 32 lowercase hex digits, the form HexBytes gives sixteen bytes. Upper case is
// refused, so a digest has one spelling and can be compared as text.
bool ParseDigest(std::string_view s, std::string* out) {
  if (s == "-") {
    out->clear();
    return true;
  }
  if (s.size() != 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  *out = std::string(s);
  return true;
}

// Parses one line after another, each error naming its line.
class Lines {
 public:
  Lines(std::vector<std::string_view> lines, std::string* why) : lines_(std::move(lines)), why_(why) {}
  bool done() const { return at_ >= lines_.size(); }
  std::string_view peek_word() const { return done() ? std::string_view() : SplitWord(lines_[at_]).head; }
  // The rest of the next line when it starts with `word`.
  bool Take(std::string_view word, std::string_view* rest) {
    // Set before the check, so that a refusal here and a later Fail about this line's contents
    // both name it, counted from 1.
    line_ = at_ + 1;
    if (done() || SplitWord(lines_[at_]).head != word) return Fail(Expected(word));
    *rest = SplitWord(lines_[at_]).rest;
    ++at_;
    return true;
  }
  // What is wrong with the line last taken.
  bool Fail(const std::string& what) {
    if (why_) *why_ = "line " + std::to_string(line_) + ": " + what;
    return false;
  }
  // For a line that was only peeked at: line_ still names the one taken before it.
  bool FailNext(const std::string& what) {
    line_ = at_ + 1;
    return Fail(what);
  }

 private:
  std::vector<std::string_view> lines_;
  std::size_t at_ = 0, line_ = 0;
  std::string* why_;
};

// A replaced file lives on under its open descriptor but with another inode than the path now has,
// so a lock on it would keep out nobody who opens the name.
bool SameFile(int fd, const std::string& path) {
  struct stat a {
  }, b{};
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_nlink > 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

bool ReadAll(DosFile& f, LeagueState* st, std::string* why) {
  const std::int64_t size = f.Size();
  // Checked before the buffer is made, so that a huge file costs no memory.
  if (size < 0 || size > kMaxStateBytes) {
    *why = "larger than any league's state";
    return false;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  if (DosResult err = f.ReadAt(0, text.data(), text.size())) {
    *why = "read failed (error " + std::to_string(err) + ")";
    return false;
  }
  return ParseLeagueState(text, st, why);
}

}  // namespace

// The maps yield peers and boards in ascending address order, which the parser insists on. Names
// go last on their line and escaped, so they may hold spaces but cannot break the line.
std::string FormatLeagueState(const LeagueState& st) {
  std::string s = std::string(kMagic) + "\n";
  s += "league " + st.league + "\n";
  s += "address " + st.address.Text() + "\n";
  s += "exported " + std::to_string(st.exported) + "\n";
  for (const auto& [a, p] : st.peers)
    s += "peer " + a.Text() + " " + std::to_string(p.applied) + " " + DigestText(p.applied_digest) + " " +
         DigestText(p.sent_digest) + "\n";
  for (const auto& [a, b] : st.boards) {
    s += "board " + a.Text() + " " + MonthText(b.month) + " " + EscapeLeagueName(b.name) + "\n";
    for (const LeagueEntry& e : b.entries)
      s += "entry " + std::to_string(e.score) + " " + EscapeLeagueName(e.name) + "\n";
  }
  return s;
}

// `out` is assigned only after the last check, so refused text leaves it as it was. The lines are
// views into `text`; what the state keeps is copied out of them.
bool ParseLeagueState(std::string_view text, LeagueState* out, std::string* why) {
  std::vector<std::string_view> raw;
  if (!SplitLines(text, &raw)) {
    if (why) *why = "the last line is not ended";
    return false;
  }
  Lines in(std::move(raw), why);
  LeagueState st;
  std::string_view v;
  // The second Fail overwrites the message Take left, so an empty file, a foreign one and another
  // version are all reported alike.
  if (!in.Take("QUINTLE", &v) || v != "LEAGUE STATE 1") return in.Fail("not a league state file of version 1");
  if (!in.Take("league", &v)) return false;
  if (!ValidLeagueName(v)) return in.Fail("not a league's name");
  st.league = std::string(v);
  if (!in.Take("address", &v)) return false;
  auto self = ParseCanonicalFtnAddress(v);
  if (!self) return in.Fail("not an address");
  st.address = *self;
  if (!in.Take("exported", &v)) return false;
  auto exported = ParseLeagueNumber(v, UINT32_MAX);
  if (!exported) return in.Fail("not a sequence number");
  st.exported = static_cast<std::uint32_t>(*exported);
  while (in.peek_word() == "peer") {
    in.Take("peer", &v);
    // Each split takes one word off the front: "21:1/100@fsxnet 12 - -" gives the address, 12, "-"
    // and "-". The last digest is all that remains, so a surplus word makes it the wrong length
    // and the line is refused.
    const Split a = SplitWord(v), n = SplitWord(a.rest), d = SplitWord(n.rest);
    auto addr = ParseCanonicalFtnAddress(a.head);
    auto applied = ParseLeagueNumber(n.head, UINT32_MAX);
    LeaguePeer p;
    if (!addr || !applied || !ParseDigest(d.head, &p.applied_digest) || !ParseDigest(d.rest, &p.sent_digest))
      return in.Fail("a peer is an address, a sequence and two digests");
    // The last key in the map is the highest so far; demanding a strictly greater one refuses
    // duplicates as well as disorder.
    if (!st.peers.empty() && !(st.peers.rbegin()->first < *addr)) return in.Fail("peers out of order");
    p.applied = static_cast<std::uint32_t>(*applied);
    st.peers.emplace(*addr, p);
  }
  while (in.peek_word() == "board") {
    in.Take("board", &v);
    // The name is everything after the month, so "Alpha Station" stays whole.
    const Split a = SplitWord(v), m = SplitWord(a.rest);
    auto addr = ParseCanonicalFtnAddress(a.head);
    auto month = ParseMonth(m.head);
    auto name = UnescapeLeagueName(m.rest);
    if (!addr || !month || !name || name->empty() || name->size() > kLeagueBoardNameMax)
      return in.Fail("a board is an address, a month and its name");
    if (!st.boards.empty() && !(st.boards.rbegin()->first < *addr)) return in.Fail("boards out of order");
    LeagueBoard b{*addr, *name, *month, {}};
    while (in.peek_word() == "entry") {
      in.Take("entry", &v);
      const Split s = SplitWord(v);
      // The limit is the largest std::int16_t, which makes the cast below lossless.
      auto score = ParseLeagueNumber(s.head, 32767);
      auto who = UnescapeLeagueName(s.rest);
      if (!score || !who || who->empty() || who->size() > kLeagueNameMax)
        return in.Fail("an entry is a score and a name");
      if (b.entries.size() == kLeagueTableSize) return in.Fail("more than ten entries");
      b.entries.push_back({*who, static_cast<std::int16_t>(*score)});
    }
    st.boards.emplace(*addr, std::move(b));
  }
  // An entry before the first board, or a peer after one, ends up here too, since neither loop
  // takes it.
  if (!in.done()) return in.FailNext("unknown line");
  *out = std::move(st);
  return true;
}

// Only a failed try that may pass with time uses up an attempt and a pause. Creating the file, and
// the first 99 times the opened file turns out to be replaced, go straight round again.
DosResult LeagueStateLock::Take(DosFiles& dos, const LeagueState& fresh, int attempts, int pause_ms) {
  Release();
  const std::string path = DosFiles::Resolve(kLeagueStateFile);
  DosResult err;
  bool made = false;
  int reopened = 0;
  for (int i = 0; i < attempts;) {
    auto f = std::make_unique<DosFile>();
    err = f->Open(dos, kLeagueStateFile, dosmode::kReadWriteDenyAll);
    if (err == doserr::kFileNotFound && !made) {
      // Whole or not at all; another run that made it first is no error.
      if (DosResult cerr = CreateFileWhole(dos, kLeagueStateFile, FormatLeagueState(fresh))) return cerr;
      made = true;
      continue;  // making it was no attempt to get it
    }
    if (err == 0) {
      if (SameFile(f->Handle(), path)) {
        file_ = std::move(f);
        return 0;
      }
      // Replaced while we waited for its lock: the new one is the state,
      // and opening it is no new attempt (unless it keeps happening).
      if (++reopened < 100) continue;
      // Other runs keep replacing it: as good as a lock they hold.
      err = DosFailure(doserr::kAccessDenied, EAGAIN, true);
      err.lock = true;
    } else if (!err.may_pass) {
      return err;  // no permission, not a file: no wait changes that
    }
    ++i;
    // Widened before multiplying, as an int would overflow from 2,147,484 ms on.
    dos.clock().SleepUs(static_cast<std::int64_t>(pause_ms) * 1000);
  }
  return err;
}

bool LeagueStateLock::Read(LeagueState* st, std::string* why) {
  if (!file_) {
    *why = "not held";
    return false;
  }
  return ReadAll(*file_, st, why);
}

// The old file stays locked while the new one is opened. A run waiting for the old lock gets it
// only afterwards, finds in Take that the path has another file, and opens that one.
DosResult LeagueStateLock::Replace(DosFiles& dos, const LeagueState& st) {
  if (DosResult err = ReplaceFile(dos, kLeagueStateFile, FormatLeagueState(st))) return err;
  // The name is the new file now; whoever opens it must wait for us. One
  // try: a run that holds it already has our state and goes on from it.
  ShareSettings once;
  once.retries = 0;
  DosFiles now(dos, once);
  auto f = std::make_unique<DosFile>();
  if (f->Open(now, kLeagueStateFile, dosmode::kReadWriteDenyAll) != 0 ||
      !SameFile(f->Handle(), DosFiles::Resolve(kLeagueStateFile))) {
    // Without the new file's lock the old one protects nothing, so it is given up as well.
    Release();
    return kLost;
  }
  // The assignment destroys the old DosFile only now, when the new lock is already held.
  file_ = std::move(f);
  return 0;
}

void LeagueStateLock::Release() { file_.reset(); }

// A failed open leaves *why untouched, by which the caller tells it from a damaged file. The file
// is held just for the read, as `f` ends with the function.
DosResult ReadLeagueStateShared(DosFiles& dos, LeagueState* st, std::string* why) {
  DosFile f;
  if (DosResult err = f.Open(dos, kLeagueStateFile, dosmode::kReadDenyWrite)) return err;
  if (!ReadAll(f, st, why)) return doserr::kReadPastEof;
  return 0;
}
