/*
 * Reads league.cfg into a LeagueConfig and refuses it with a message for the sysop when something
 * is wrong. ParseLeagueConfig works on the text: it feeds each setting to Parser::Entry, then lets
 * Parser::Complete judge the settings together. ReadLeagueConfig wraps it with what needs the
 * disk: the file's type, size and mode, the mailer's directories, the board's own configuration
 * and clashes between file names. Since the file may hold the league's key, the buffers it passes
 * through are wiped after use.
 */
#include "league/league_config.h"

#include <sodium.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "game/config_record.h"
#include "league/league_state.h"
#include "platform/diag.h"
#include "platform/dos_file.h"

namespace {

// Checked before the text buffer is allocated, so the file's size cannot ask for more memory than
// this.
constexpr std::int64_t kMaxConfigBytes = 1 << 20;

// A carriage return is taken off the end as well, so lines ending in CR LF read like those ending
// in LF.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The value after '=': up to a '#' that starts a comment, or inside double
// quotes, which may hold '#' and blanks at either end.
bool ValueOf(std::string_view after, std::string* value) {
  after = Trim(after);
  if (!after.empty() && after.front() == '"') {
    // The next quote always closes the value; there is no escape for one inside. From "a # b" in
    // quotes, followed by # note, the value is a # b, and anything else after the closing quote is
    // an error.
    const std::size_t close = after.find('"', 1);
    if (close == std::string_view::npos) return false;
    const std::string_view rest = Trim(after.substr(close + 1));
    if (!rest.empty() && rest.front() != '#') return false;
    *value = std::string(after.substr(1, close - 1));
    return true;
  }
  *value = std::string(Trim(after.substr(0, after.find('#'))));
  return true;
}

// What is gathered while the lines are read. The error pointer must be set before the first call,
// because the failing paths write through it without a test.
struct Parser {
  LeagueConfig cfg;
  std::string* error;
  int line = 0;
  std::set<std::string> seen;
  // These record that a line was there, whatever its value, so that Complete can refuse a hub
  // beside an empty members line.
  bool hub_line = false, members_line = false, outbound_line = false, inbound_line = false;

  bool Fail(const std::string& what) {
    *error = "league.cfg line " + std::to_string(line) + ": " + what;
    return false;
  }

  bool Address(const std::string& key, const std::string& value, FtnAddress* out) {
    std::string why;
    auto a = ParseFtnAddress(value, &why);
    if (!a) return Fail(key + " \"" + value + "\" is not an FTN address: " + why);
    *out = *a;
    return true;
  }

  bool Directory(const std::string& key, const std::string& value, std::string* out) {
    if (value.empty() || value[0] != '/')
      return Fail(key + " must be an absolute path (the mailer reads it from elsewhere)");
    *out = value;
    while (out->size() > 1 && out->back() == '/') out->pop_back();
    return true;
  }

  bool Bulletin(const std::string& key, const std::string& value, std::string* out) {
    std::string filtered = value;
    // The filter changes its argument, so it gets a copy; a name it would alter is refused rather
    // than silently used in another spelling.
    FilterFileName(filtered);
    if (filtered != value) return Fail(key + " may hold letters, digits and . : \\ / _ only");
    *out = value;
    return true;
  }

  bool Key(const std::string& value) {
    // The length is settled first, which lets the loop read two digits per byte without a bounds
    // test: "a7" gives 10 * 16 + 7 = 167. The messages leave out the value so that no part of the
    // key lands in an error text.
    if (value.size() != 2 * kLeagueKeyBytes) return Fail("key must be 64 hexadecimal digits (32 random bytes)");
    for (std::size_t i = 0; i < kLeagueKeyBytes; ++i) {
      const int hi = HexDigit(value[2 * i]), lo = HexDigit(value[2 * i + 1]);
      if (hi < 0 || lo < 0) return Fail("key must be 64 hexadecimal digits (32 random bytes)");
      cfg.key[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    // Set after the last digit has passed, so has_key is never true for half a key.
    cfg.has_key = true;
    return true;
  }

  bool Entry(const std::string& key, const std::string& value) {
    // A repeated key is an error instead of the last one winning. Lines of members are the
    // exception: their addresses add up.
    if (key != "members" && !seen.insert(key).second) return Fail(key + " is given twice");
    if (key == "league") {
      if (!ValidLeagueName(value)) return Fail("league must be 1-8 letters or digits");
      cfg.league = value;
      return true;
    }
    if (key == "address") return Address(key, value, &cfg.address);
    if (key == "board") {
      // The limits apply to the cleaned name. An empty board line is an error, but leaving the
      // line out is not: ReadLeagueConfig then takes the name from quintle.cfg.
      cfg.board = CleanLeagueName(value);
      if (cfg.board.empty()) return Fail("board is empty");
      if (cfg.board.size() > kLeagueBoardNameMax) return Fail("board may have at most 25 characters");
      return true;
    }
    if (key == "hub") {
      hub_line = true;
      FtnAddress a;
      if (!Address(key, value, &a)) return false;
      cfg.hub = a;
      return true;
    }
    if (key == "members") {
      members_line = true;
      std::size_t at = 0;
      while (at < value.size()) {
        // Without a further blank the search gives npos, which min turns into the end of the
        // value. Two blanks in a row give end == at, an empty word that is skipped.
        const std::size_t end = std::min(value.find_first_of(" \t", at), value.size());
        if (end > at) {
          FtnAddress a;
          if (!Address(key, value.substr(at, end - at), &a)) return false;
          cfg.members.push_back(a);
        }
        at = end + 1;
      }
      return true;
    }
    // The comma notes that the line was there, then returns what Directory says.
    if (key == "outbound") return outbound_line = true, Directory(key, value, &cfg.outbound);
    if (key == "inbound") return inbound_line = true, Directory(key, value, &cfg.inbound);
    if (key == "key") return Key(value);
    if (key == "flavour") {
      static const std::pair<const char*, Flavour> kNames[] = {{"normal", Flavour::kNormal},
                                                               {"crash", Flavour::kCrash},
                                                               {"hold", Flavour::kHold},
                                                               {"direct", Flavour::kDirect}};
      for (const auto& [name, f] : kNames)
        if (value == name) {
          cfg.flavour = f;
          return true;
        }
      return Fail("flavour must be normal, crash, hold or direct");
    }
    if (key == "ansi_bulletin") return Bulletin(key, value, &cfg.bulletins.ansi);
    if (key == "ascii_bulletin") return Bulletin(key, value, &cfg.bulletins.ascii);
    // Unknown keys stop the reading, so a misspelt setting is reported instead of being ignored.
    return Fail("unknown key \"" + key + "\"");
  }

  // What only the whole file can tell.
  bool Complete() {
    line = 0;
    auto missing = [&](const char* key) {
      *error = std::string("league.cfg: ") + key + " is not set";
      return false;
    };
    if (cfg.league.empty()) return missing("league");
    if (!seen.count("address")) return missing("address");
    if (!outbound_line) return missing("outbound");
    if (!inbound_line) return missing("inbound");
    // A board is either a member, with a hub, or the hub itself, with at least one member; both or
    // neither is refused.
    if (hub_line && members_line)
      return Whole("hub and members are both set: hub belongs on a member board, members on the hub");
    if (!hub_line && (!members_line || cfg.members.empty()))
      return Whole("neither hub (on a member board) nor members (on the hub) is set");
    // One league lives in one network: an address without a domain is in
    // this board's.
    auto same_network = [&](FtnAddress& a) {
      // Fills the domain in place, so the caller's address is changed. When this board's own
      // address has no domain, an address that gives one counts as another network.
      if (a.domain.empty()) a.domain = cfg.address.domain;
      return a.domain == cfg.address.domain;
    };
    if (cfg.hub) {
      if (!same_network(*cfg.hub)) return Whole("hub is in another network (domain) than address");
      if (*cfg.hub == cfg.address) return Whole("hub is this board's own address");
    }
    // The domain is filled in before the comparisons. With this board in "net", "1:2/3" and
    // "1:2/3@net" are one member, and would pass as two if compared as written.
    std::set<FtnAddress> members;
    for (FtnAddress& m : cfg.members) {
      if (!same_network(m)) return Whole("member " + m.Text() + " is in another network (domain) than address");
      if (m == cfg.address) return Whole("members lists the hub's own address");
      if (!members.insert(m).second) return Whole("member " + m.Text() + " is listed twice");
    }
    // IsMember searches by halves and needs this order. Sorting comes after the domains are filled
    // in, because the domain takes part in the comparison.
    std::sort(cfg.members.begin(), cfg.members.end());
    return true;
  }
  bool Whole(const std::string& what) {
    *error = "league.cfg: " + what;
    return false;
  }
};

// quintle.cfg's record, when it can be read.
std::optional<ConfigRecord> BoardConfig(DosFiles& dos) {
  DosFile f;
  if (f.Open(dos, ConfigRecord::kFileName, dosmode::kReadDenyWrite) != 0) return std::nullopt;
  std::array<std::uint8_t, ConfigRecord::kSize> bytes{};
  // A file too short for a whole record counts as unreadable; the caller then goes on without the
  // board's name and bulletin names.
  if (f.ReadExact(bytes.data(), bytes.size()) != 0) return std::nullopt;
  return ConfigRecord::Load(bytes.data());
}

// Whether two names are one file: the same name ignoring case, or the
// same file on disk.
bool SameName(const std::string& a, const std::string& b) {
  const std::string ra = DosFiles::Resolve(a), rb = DosFiles::Resolve(b);
  if (strcasecmp(ra.c_str(), rb.c_str()) == 0) return true;
  struct stat sa {
  }, sb{};
  // Catches links, where two different names lead to one file. If either file does not exist yet,
  // the names alone decide.
  return stat(ra.c_str(), &sa) == 0 && stat(rb.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a directory is accepted.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

const char* FlowExtension(Flavour f) {
  switch (f) {
    case Flavour::kCrash:
      return "clo";
    case Flavour::kHold:
      return "hlo";
    case Flavour::kDirect:
      return "dlo";
    case Flavour::kNormal:
      break;
  }
  // Normal leaves the switch and ends here, as would a value outside the enumeration.
  return "flo";
}

// sodium_memzero is not optimised away as a plain memset before destruction may be. A copied
// configuration has its own key and wipes it in its own destructor.
LeagueConfig::~LeagueConfig() { sodium_memzero(key.data(), key.size()); }

// Needs the sorted list Complete leaves behind, and an address with its domain: "1:2/3" is not
// found where the list has "1:2/3@net".
bool LeagueConfig::IsMember(const FtnAddress& a) const { return std::binary_search(members.begin(), members.end(), a); }

// Stops at the first error and assigns *cfg at the very end, so a failed parse leaves the caller's
// configuration as it was.
bool ParseLeagueConfig(std::string_view text, LeagueConfig* cfg, std::string* error) {
  Parser p;
  p.error = error;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view raw = Trim(text.substr(at, end - at));
    at = end + 1;
    // Counted before blank lines and comments are skipped, so the number in a message matches the
    // one an editor shows.
    ++p.line;
    if (raw.empty() || raw.front() == '#') continue;
    // The first '=' divides the line; later ones belong to the value.
    const std::size_t eq = raw.find('=');
    if (eq == std::string_view::npos) return p.Fail("not of the form key = value");
    std::string value;
    const std::string key(Trim(raw.substr(0, eq)));
    if (!ValueOf(raw.substr(eq + 1), &value)) return p.Fail("a quoted value must end with its quote");
    const bool ok = p.Entry(key, value);
    // Wiped before the result is looked at, so that a refused key does not stay in memory either.
    sodium_memzero(value.data(), value.size());
    if (!ok) return false;
  }
  if (!p.Complete()) return false;
  *cfg = p.cfg;
  return true;
}

bool ReadLeagueConfig(DosFiles& dos, LeagueConfig* cfg, std::string* error) {
  DosFile f;
  if (DosResult err = f.Open(dos, kLeagueConfigFile, dosmode::kReadDenyWrite)) {
    *error = std::string(kLeagueConfigFile) + " (" + DosFiles::Absolute(kLeagueConfigFile) +
             ") cannot be read: " + DosReason(err) + " (DOS error " + std::to_string(err) + ")";
    return false;
  }
  struct stat st {};
  const std::int64_t size = f.Size();
  // Asks the open handle, not the path, so the type, size and mode belong to the very file that is
  // read, even if the name is given to another meanwhile.
  if (fstat(f.Handle(), &st) != 0 || !S_ISREG(st.st_mode) || size < 0 || size > kMaxConfigBytes) {
    *error = std::string(kLeagueConfigFile) + " is not a regular file of at most 1 MB";
    return false;
  }
  std::string text(static_cast<std::size_t>(size), '\0');
  if (const DosResult err = f.ReadAt(0, text.data(), text.size())) {
    // No system reason: it was cut while read.
    *error = std::string(kLeagueConfigFile) + " cannot be read: " +
             (err.os ? SystemReason(err.os) : "it ended before its " + std::to_string(size) + " bytes");
    return false;
  }
  f.Close();
  // From here on *cfg is already filled, and the checks below can still fail: after false the
  // caller must not use it.
  const bool parsed = ParseLeagueConfig(text, cfg, error);
  sodium_memzero(text.data(), text.size());
  if (!parsed) return false;
  char mode[8];
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  // Write permission for others is refused with or without a key. Read permission matters only
  // when there is a key, which is why the mode is judged after parsing: with a key 0644 is refused
  // and 0640 passes.
  if (st.st_mode & S_IWOTH) {
    *error = std::string(kLeagueConfigFile) + " may be changed by every user of this machine (mode " + mode +
             "): chmod o-w " + kLeagueConfigFile;
    return false;
  }
  if (cfg->has_key && (st.st_mode & S_IROTH)) {
    *error = std::string(kLeagueConfigFile) +
             " holds the league's key and every user of this machine may read it (mode " + mode + "): chmod o-r " +
             kLeagueConfigFile;
    return false;
  }
  // The parser only saw that these paths begin with '/'; whether they exist is asked here.
  for (const std::string* dir : {&cfg->outbound, &cfg->inbound})
    if (!IsDirectory(*dir)) {
      *error = std::string(kLeagueConfigFile) + ": " + *dir +
               " is not a directory: " + (dir == &cfg->outbound ? "outbound" : "inbound") +
               " must name the mailer's own";
      return false;
    }
  // Read once for two uses: the board's name when league.cfg gives none, and the board's bulletin
  // names for the clash test.
  const std::optional<ConfigRecord> board = BoardConfig(dos);
  if (cfg->board.empty()) {
    if (board) cfg->board = LeagueBoardName(board->BbsName.view());
    if (cfg->board.empty()) {
      *error = std::string(kLeagueConfigFile) + ": board is not set, and quintle.cfg gives no board name";
      return false;
    }
  }
  // A league bulletin must never write over a file of the board's own.
  std::vector<std::string> own = {kLeagueConfigFile, kLeagueStateFile};
  if (board) own.insert(own.end(), {board->AnsiBulletinName.str(), board->AsciiBulletinName.str()});
  for (const auto& [key, name] : {std::pair<const char*, std::string*>{"ansi_bulletin", &cfg->bulletins.ansi},
                                  {"ascii_bulletin", &cfg->bulletins.ascii}}) {
    // An empty name means that bulletin is not written, so it can clash with nothing.
    if (name->empty()) continue;
    bool clash = NamesOwnFile(*name);
    for (const std::string& o : own) clash |= !o.empty() && SameName(*name, o);
    // Comparing the pointers tells which of the two is being checked. If both named one file, the
    // second bulletin written would replace the first.
    const std::string& other = name == &cfg->bulletins.ansi ? cfg->bulletins.ascii : cfg->bulletins.ansi;
    if (clash || (!other.empty() && SameName(*name, other))) {
      *error = std::string(kLeagueConfigFile) + ": " + key + " " + *name +
               " names a file of the board's own (its configuration, data or bulletins) or the other league bulletin";
      return false;
    }
  }
  return true;
}
