// BBSDEV.DRP: nineteen lines of UTF-8 that also name the caller's
// character set, screen and logoff time. Every line is checked against
// the format's rules before any is used; a file that breaks one is refused.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "door/door_api.h"
#include "door/door_start.h"
#include "door/drop_formats.h"
#include "platform/cp437.h"

namespace {

// What the time left is when the logoff time is far off or not given: the
// most the status line shows whole ("9999 Min"), about a week.
constexpr std::int32_t kMostMinutes = 9999;

// Line numbers of the format, 1-based.
enum Line : int {
  kVersion = 1,
  kCommType,
  kCommParameter,
  kAlias,
  kUserKey,
  kWidth,
  kHeight,
  kAnsi,
  kRip,
  kCterm,
  kLogoff,
  kCharset,
  kLanguage,
  kSoftware,
  kBoard,
  kSysop,
  kAccess,
  kNode,
  kOperatorDisplay,
};

const std::string& At(const std::vector<std::string>& l, Line n) { return l[static_cast<std::size_t>(n - 1)]; }

enum class Comm { kLocal, kStdio, kSocket, kSerial };
struct CommType {
  const char* name;
  Comm comm;
};
// As the format spells them; the last four are lines of a serial port or
// of a DOS driver that a door on Linux cannot open from the file alone.
constexpr CommType kCommTypes[] = {{"local", Comm::kLocal},   {"stdio", Comm::kStdio},      {"socket", Comm::kSocket},
                                   {"serial", Comm::kSerial}, {"winserial", Comm::kSerial}, {"uart", Comm::kSerial},
                                   {"fossil", Comm::kSerial}};

const CommType* CommTypeOf(std::string_view text) {
  for (const CommType& t : kCommTypes)
    if (text == t.name) return &t;
  return nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Digits only, within [least, most].
bool Number(std::string_view s, std::int64_t least, std::int64_t most, std::int64_t* value = nullptr) {
  if (s.empty() || s.size() > 10) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (!IsDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  if (v < least || v > most) return false;
  if (value) *value = v;
  return true;
}

// A version MAJOR.MINOR.
bool Version(std::string_view s, std::int64_t* major) {
  const std::size_t dot = s.find('.');
  return dot != std::string_view::npos && Number(s.substr(0, dot), 0, 9999999999, major) &&
         Number(s.substr(dot + 1), 0, 9999999999);
}

bool YesNo(std::string_view s) { return s == "Y" || s == "N"; }

bool Blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// A language tag such as en-US: subtags of letters and digits, one to
// eight each, joined by hyphens, the first of letters only.
bool LanguageTag(std::string_view s) {
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    const std::size_t end = std::min(s.find('-', start), s.size());
    const std::string_view sub = s.substr(start, end - start);
    if (sub.empty() || sub.size() > 8) return false;
    for (char c : sub)
      if (!IsLetter(c) && (first || !IsDigit(c))) return false;
    if (end == s.size()) return true;
    start = end + 1;
  }
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool LeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// YYYY-MM-DDTHH:MM:SSZ in seconds since 1970 UTC; false when it is not one.
bool UtcTime(std::string_view s, std::int64_t* seconds) {
  constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:ddZ";
  if (s.size() != kForm.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (kForm[i] == 'd' ? !IsDigit(s[i]) : s[i] != kForm[i]) return false;
  auto field = [&](std::size_t at, std::size_t n) {
    std::int64_t v = 0;
    for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  const std::int64_t y = field(0, 4), mo = field(5, 2), d = field(8, 2), h = field(11, 2), mi = field(14, 2),
                     sec = field(17, 2);
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (mo < 1 || mo > 12 || d < 1) return false;
  if (d > kDays[mo - 1] + (mo == 2 && LeapYear(y) ? 1 : 0)) return false;
  if (h > 23 || mi > 59 || sec > 60) return false;  // 60: a leap second
  *seconds = DaysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec;
  return true;
}

std::string UtcText(std::int64_t seconds) {
  const auto t = static_cast<time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Whether a line is UTF-8. Every drop-file line is cut at 255 bytes, which
// may split a character: a sequence left unfinished at the end of a line
// that long is the cut's, not the file's.
bool Utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    int need = 0;
    std::uint32_t cp = 0, least = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      need = 1, cp = b & 0x1Fu, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      need = 2, cp = b & 0x0Fu, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      need = 3, cp = b & 0x07u, least = 0x10000;
    } else {
      return false;
    }
    std::size_t j = i + 1;
    for (; j < s.size() && j <= i + static_cast<std::size_t>(need); ++j) {
      const auto c = static_cast<std::uint8_t>(s[j]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3Fu);
    }
    if (j < i + 1 + static_cast<std::size_t>(need)) return s.size() >= kTextCapacity - 3;  // cut short
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i = j;
  }
  return true;
}

// A UTF-8 line (checked) as the call record keeps its texts: code page 437,
// with "?" for a character that code page 437 has not and for one whose
// byte there is a control character (the smiling face is byte 1).
std::string ToCp437(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    const int need = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
    if (i + static_cast<std::size_t>(need) >= s.size()) break;  // the cut's unfinished tail
    std::uint32_t cp = need == 0 ? b : need == 1 ? (b & 0x1Fu) : need == 2 ? (b & 0x0Fu) : (b & 0x07u);
    for (std::size_t k = 1; k <= static_cast<std::size_t>(need); ++k)
      cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3Fu);
    const int c = UnicodeToCp437(cp);
    out.push_back(c < 32 || c == 127 ? '?' : static_cast<char>(c));
    i += static_cast<std::size_t>(need) + 1;
  }
  return out;
}

// The caller's character set by its IANA name or alias, in any case.
PortSpec::Charset CharsetOf(std::string_view name) {
  std::string n;
  for (char c : name) n.push_back(Lower(c));
  if (n == "utf-8" || n == "utf8" || n == "csutf8") return PortSpec::kUtf8;
  if (n == "ibm437" || n == "cp437" || n == "437" || n == "cspc8codepage437" || n == "csibm437")
    return PortSpec::kCp437;
  return PortSpec::kAuto;
}

// Built by appending: GCC 12 takes a literal before a temporary string for an
// overlapping copy (-Wrestrict) in Release builds.
std::string Quoted(std::string_view s) {
  std::string q(1, '"');
  q += s;
  q += '"';
  return q;
}

std::string LineSays(Line n, const std::string& what) { return "line " + std::to_string(n) + ": " + what; }

// The caller's line from lines 2 and 3, as the other formats put the
// caller: on FOSSIL port 0 (COM1), or a local login (COM0).
void ApplyComm(Door& d, const CommType& type, const std::string& parameter) {
  DoorInfo& i = d.info;
  i.LocalMode = type.comm == Comm::kLocal;
  i.ComPort = 0;
  std::string said;
  switch (type.comm) {
    case Comm::kLocal:
      said = "a local login";
      break;
    case Comm::kStdio:
      said = "the caller on FOSSIL port 0 as FOSSIL_PORT0 names it";
      break;
    case Comm::kSocket: {
      const std::string spec = "telnet:fd:" + std::to_string(TextToNumber(parameter));
      d.sys.fossil.SetDefaultPort(0, spec);
      said = "the caller on " + spec + " unless FOSSIL_PORT0 is set";
      break;
    }
    case Comm::kSerial:
      d.sys.fossil.RefuseDefaultPort(0, std::string(type.name) + (parameter.empty() ? "" : " " + parameter),
                                     "BBSDEV.DRP comm type " + std::string(type.name) +
                                         " is a line the door cannot open from the file; name the caller's line in "
                                         "FOSSIL_PORT0 (a serial line by its device)");
      said = "no line of the door's own unless FOSSIL_PORT0 names one";
      break;
  }
  WriteDebugLog(
      d, "Bbsdev.Drp comm type " + std::string(type.name) + (parameter.empty() ? "" : " " + parameter) + ": " + said);
}

void ApplyCharset(Door& d, const std::string& name) {
  const PortSpec::Charset cs = CharsetOf(name);
  d.sys.fossil.SetDefaultCharset(0, cs);
  const char* what = cs == PortSpec::kUtf8    ? "utf8: on the caller's line"
                     : cs == PortSpec::kCp437 ? "code page 437 as it is"
                                              : "auto: on the caller's line, the terminal asked";
  WriteDebugLog(d, "Bbsdev.Drp character set " + name + ": " + what + " unless FOSSIL_PORT0 has utf8: or auto:");
}

// The minutes left by the logoff time: whole minutes from now, rounded
// down so the door is gone by then, at least 1, at most kMostMinutes.
std::int16_t MinutesUntil(Door& d, const std::string& logoff) {
  std::int64_t at = 0;
  std::int64_t minutes = kMostMinutes;
  if (!logoff.empty() && UtcTime(logoff, &at)) minutes = (at - d.sys.clock.UtcSeconds()) / 60;
  if (minutes < 1) minutes = 1;
  if (minutes > kMostMinutes) minutes = kMostMinutes;
  WriteDebugLog(d, (logoff.empty() ? std::string("Bbsdev.Drp without a logoff time: ")
                                   : "Bbsdev.Drp logoff at " + logoff + ": ") +
                       std::to_string(minutes) + " minutes left");
  return static_cast<std::int16_t>(minutes);
}

}  // namespace

std::string CheckBbsdevDrp(Door& d, const std::vector<std::string>& l, int present) {
  const std::string& version = At(l, kVersion);
  if (version.rfind("\xEF\xBB\xBF", 0) == 0)
    return LineSays(kVersion, "begins with a byte-order mark, which the format has not");
  std::int64_t major = 0;
  if (!Version(version, &major)) return LineSays(kVersion, Quoted(version) + " is no version MAJOR.MINOR");
  if (major != 1) return LineSays(kVersion, "version " + version + " is not of major version 1, the one read here");
  if (present < kBbsdevDrpLines)
    return LineSays(static_cast<Line>(present + 1), "missing: the file has " + std::to_string(present) + " of the " +
                                                        std::to_string(kBbsdevDrpLines) + " lines of version 1");
  for (int n = kVersion; n <= kOperatorDisplay; ++n)
    if (!Utf8(At(l, static_cast<Line>(n)))) return LineSays(static_cast<Line>(n), "not UTF-8");

  const std::string& type_text = At(l, kCommType);
  const CommType* type = CommTypeOf(type_text);
  if (!type)
    return LineSays(kCommType, Quoted(type_text) +
                                   " is no communications type "
                                   "(local, stdio, socket, serial, winserial, uart, fossil)");
  const std::string& parameter = At(l, kCommParameter);
  if ((type->comm == Comm::kLocal || type->comm == Comm::kStdio) && !parameter.empty())
    return LineSays(kCommParameter, Quoted(parameter) + " for comm type " + type->name + ", which takes none");
  if (type->comm == Comm::kSocket && !Number(parameter, 0, 65535))
    return LineSays(kCommParameter, Quoted(parameter) + " is no descriptor number 0-65535 for comm type socket");
  if (Blank(At(l, kAlias))) return LineSays(kAlias, "the caller's alias is empty");
  if (At(l, kUserKey).empty()) return LineSays(kUserKey, "the user key is empty");
  if (!Number(At(l, kWidth), 1, 65535))
    return LineSays(kWidth, "the screen width " + Quoted(At(l, kWidth)) + " is not 1-65535");
  if (!Number(At(l, kHeight), 1, 65535))
    return LineSays(kHeight, "the screen height " + Quoted(At(l, kHeight)) + " is not 1-65535");
  if (!YesNo(At(l, kAnsi))) return LineSays(kAnsi, "ANSI " + Quoted(At(l, kAnsi)) + " is neither Y nor N");
  if (!YesNo(At(l, kRip))) return LineSays(kRip, "RIP " + Quoted(At(l, kRip)) + " is neither Y nor N");
  const std::string& cterm = At(l, kCterm);
  if (!cterm.empty() && !Version(cterm, nullptr))
    return LineSays(kCterm, "the CTerm version " + Quoted(cterm) + " is neither empty nor a version such as 1.332");
  const std::string& logoff = At(l, kLogoff);
  if (!logoff.empty()) {
    std::int64_t at = 0;
    if (!UtcTime(logoff, &at))
      return LineSays(kLogoff, "the logoff time " + Quoted(logoff) + " is no time YYYY-MM-DDTHH:MM:SSZ");
    const std::int64_t now = d.sys.clock.UtcSeconds();
    if (at < now)
      return LineSays(kLogoff, "the logoff time " + logoff + " is past (it is " + UtcText(now) +
                                   "): the caller's time is up, or the file is an earlier call's");
  }
  if (At(l, kCharset).empty()) return LineSays(kCharset, "the character set is empty");
  const std::string& language = At(l, kLanguage);
  if (!language.empty() && !LanguageTag(language))
    return LineSays(kLanguage, "the language " + Quoted(language) + " is no language tag such as en-US");
  if (Blank(At(l, kBoard))) return LineSays(kBoard, "the board name is empty");
  const std::string& access = At(l, kAccess);
  if (!Number(access, 0, 65535) && access != "sysop" && access != "cosysop")
    return LineSays(kAccess,
                    "the access level " + Quoted(access) + " is neither a number 0-65535 nor sysop or cosysop");
  if (!Number(At(l, kNode), 0, 2147483647))
    return LineSays(kNode, "the node " + Quoted(At(l, kNode)) + " is not a number 0 or more");
  if (!YesNo(At(l, kOperatorDisplay)))
    return LineSays(kOperatorDisplay, "operator display " + Quoted(At(l, kOperatorDisplay)) + " is neither Y nor N");
  return "";
}

void ReadBbsdevDrp(Door& d, std::vector<std::string>& l, int /*present*/) {
  DoorInfo& i = d.info;
  i.Location = "Unknown";  // not in the file, as for DOOR32.SYS
  // Line 1: format version, checked.
  ApplyComm(d, *CommTypeOf(At(l, kCommType)), At(l, kCommParameter));  // Lines 2-3: comm type, its parameter
  i.UserName = ProperName(ToCp437(At(l, kAlias)));                     // Line 4: the caller's alias
  // Line 5: the user key, not used: callers are known by name.
  i.ScreenWidth = static_cast<std::uint16_t>(TextToNumber(At(l, kWidth)));    // Line 6: screen width
  i.ScreenHeight = static_cast<std::uint16_t>(TextToNumber(At(l, kHeight)));  // Line 7: screen height
  WriteDebugLog(
      d, "Bbsdev.Drp screen " + At(l, kWidth) + " x " + At(l, kHeight) + ", kept; the door's screens are 80 x 25");
  i.Graphics = At(l, kAnsi) == "Y" ? GraphicsMode::kAnsi : GraphicsMode::kPlain;  // Line 8: ANSI Y or N
  // Lines 9-10: RIP and the CTerm version, checked, not used.
  i.MinutesLeft = MinutesUntil(d, At(l, kLogoff));  // Line 11: logoff time, UTC
  ApplyCharset(d, At(l, kCharset));                 // Line 12: the caller's character set
  // Lines 13-14: language and the BBS's software, not used.
  i.BoardName = ToCp437(At(l, kBoard));  // Line 15: board name
  const std::string sysop = ToCp437(At(l, kSysop));
  i.SysopName = sysop.empty() ? std::string("Sysop") : ProperName(sysop);  // Line 16: sysop's name
  const std::string& access = At(l, kAccess);                              // Line 17: access level
  i.Security = access == "sysop" ? 255 : access == "cosysop" ? 250 : static_cast<std::uint16_t>(TextToNumber(access));
  const std::string node = std::to_string(TextToNumber(At(l, kNode)));  // Line 18: node number,
  i.NodeId = node.size() == 1 ? "0" + node : node;  // in two digits as "01"; a longer one is cut as any text
  // Line 19: operator display, checked, not used.
}
