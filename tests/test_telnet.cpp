// What a raw telnet socket delivers, reduced to the caller's bytes; and the
// names a BBS gives a door's line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/fossil.h"
#include "platform/line_filters.h"

using namespace std::string_literals;

namespace {

// Runs raw line bytes through TelnetFilter and line names through ParsePortSpec, and compares the
// results with tables. Filter gives all reads of a case, in order, to one fresh TelnetFilter and
// collects what is left in one string, so what one read leaves unfinished meets the next, while no
// case affects another. The telnet table is used three ways: whole, cut in two at each position,
// and byte by byte. The wanted bytes are the same each time, because where a read ends must not
// matter.
std::string Filter(const std::vector<std::string>& reads) {
  TelnetFilter f;
  std::vector<std::uint8_t> out;
  for (const std::string& r : reads) f.Feed(reinterpret_cast<const std::uint8_t*>(r.data()), r.size(), out);
  return std::string(out.begin(), out.end());
}

// Both texts are std::string because NUL is data here: "a\0b"s holds three bytes, where a plain C
// string would end after the a. A literal is broken in two where a letter from a to f follows a
// hex escape, since the escape would otherwise swallow that letter. The name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct TelnetCase {
  const char* name;
  std::string in;
  std::string out;
};

// Test names are enough in listings.
void PrintTo(const TelnetCase& c, std::ostream* os) { *os << c.name; }

// IAC = FF, SB = FA, SE = F0, WILL FB, WONT FC, DO FD, DONT FE.
const TelnetCase kTelnet[] = {
    {"PlainBytes", "Hello, 123\t~"s, "Hello, 123\t~"s},
    {"DoubledIacIs255",
     "a\xff\xff"
     "b"s,
     "a\xff"
     "b"s},
    {"TwoDoubledIacs", "\xff\xff\xff\xff"s, "\xff\xff"s},
    {"Will",
     "a\xff\xfb\x01"
     "b"s,
     "ab"s},
    {"Wont",
     "a\xff\xfc\x03"
     "b"s,
     "ab"s},
    {"Do",
     "a\xff\xfd\x18"
     "b"s,
     "ab"s},
    {"Dont",
     "a\xff\xfe\x22"
     "b"s,
     "ab"s},
    {"OptionByte255",
     "a\xff\xfd\xff"
     "b"s,
     "ab"s},
    {"OptionByteLooksLikeData",
     "\xff\xfb"
     "a"
     "b"s,
     "b"s},
    {"Negotiations",
     "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f"
     "x"s,
     "x"s},
    {"Subnegotiation",
     "a\xff\xfa\x18\x00"
     "xterm\xff\xf0"
     "b"s,
     "ab"s},
    {"SubnegotiationWithDoubledIac",
     "\xff\xfa\x18\xff\xff\x01\xff\xf0"
     "z"s,
     "z"s},
    {"SubnegotiationWithCrAndSe",
     "\xff\xfa\x1f\r\n\xf0\x00\x50\xff\xf0"
     "z"s,
     "z"s},
    {"Nop",
     "a\xff\xf1"
     "b"s,
     "ab"s},
    {"DataMark",
     "a\xff\xf2"
     "b"s,
     "ab"s},
    {"Break",
     "a\xff\xf3"
     "b"s,
     "ab"s},
    {"InterruptProcess",
     "a\xff\xf4"
     "b"s,
     "ab"s},
    {"AreYouThere",
     "a\xff\xf6"
     "b"s,
     "ab"s},
    {"EraseCharacter",
     "a\xff\xf7"
     "b"s,
     "ab"s},
    {"GoAhead",
     "a\xff\xf9"
     "b"s,
     "ab"s},
    {"StraySe",
     "a\xff\xf0"
     "b"s,
     "ab"s},
    {"CrNulIsCr", "a\r\0b"s, "a\rb"s},
    {"CrLfIsCr", "a\r\nb"s, "a\rb"s},
    {"CrThenOtherKept", "a\rb"s, "a\rb"s},
    {"CrCrLf", "\r\r\n"s, "\r\r"s},
    {"CrCrNul", "\r\r\0"s, "\r\r"s},
    {"CrThenDoubledIac", "\r\xff\xff"s, "\r\xff"s},
    {"CrThenCommandThenLf",
     "\r\xff\xf1"
     "a"s,
     "\ra"s},
    {"CrAtEnd", "ab\r"s, "ab\r"s},
    {"LoneLfKept", "a\nb"s, "a\nb"s},
    {"LoneNulKept", "a\0b"s, "a\0b"s},
    {"LfCrLf", "\n\r\n"s, "\n\r"s},
    {"Mixed", "N\xff\xfd\x01\r\n\xff\xff\xff\xfa\x01\xff\xff\xff\xf0\r\0!"s, "N\r\xff\r!"s},
};

class TelnetTable : public ::testing::TestWithParam<TelnetCase> {};

TEST_P(TelnetTable, Whole) { EXPECT_EQ(Filter({GetParam().in}), GetParam().out); }

// A command cut between two reads is removed all the same.
TEST_P(TelnetTable, SplitAnywhere) {
  const TelnetCase& c = GetParam();
  // Both ends count: k = 0 and k = size make one of the reads empty, and an empty read must change
  // nothing. For "a", FF, FD, 18, "b" the cut at 2 leaves a lone FF at the end of the first read,
  // and the cut at 3 parts the command from its option byte.
  for (std::size_t k = 0; k <= c.in.size(); ++k)
    EXPECT_EQ(Filter({c.in.substr(0, k), c.in.substr(k)}), c.out) << "split after byte " << k;
  // One byte a read is the hardest cut, as a command of three bytes then spans three calls of
  // Feed. The count-and-character constructor also makes a proper one-byte string of a NUL.
  std::vector<std::string> bytes;
  for (char b : c.in) bytes.emplace_back(1, b);
  EXPECT_EQ(Filter(bytes), c.out) << "byte by byte";
}

INSTANTIATE_TEST_SUITE_P(Commands, TelnetTable, ::testing::ValuesIn(kTelnet),
                         [](const ::testing::TestParamInfo<TelnetCase>& i) { return std::string(i.param.name); });

TEST(TelnetFilter, StateCarriesAcrossManyReads) {
  // A subnegotiation spread over three reads, with data before and after.
  EXPECT_EQ(Filter({"a\xff"s, "\xfa\x18\x00xte"s, "rm\xff"s,
                    "\xf0"
                    "b"s}),
            "ab");
  // The LF still belongs to the CR two reads earlier: the empty read between them must not make
  // the filter forget that CR, or the result would be "x\r\ny".
  EXPECT_EQ(Filter({"x\r"s, ""s, "\n"s, "y"s}), "x\ry");
}

// A refused name still has a wanted kind and telnet flag: "telnet:fd:abc" is a kFd with telnet
// set, only not valid. Where fd or path does not apply, -1 and "" merely fill the row.
struct SpecCase {
  const char* value;
  PortSpec::Kind kind;
  bool telnet;
  bool valid;
  int fd;            // checked for kFd
  const char* path;  // checked for kPath
};

// The "telnet:" prefix sets the flag, and the rest is read as it would be alone. An empty name
// means stdio, and a name that is neither that nor "fd:" is a path, even without a slash, as
// "ttyS1". After "fd:" the whole rest must be a number in range: "3x", "-1" and 65536 are refused,
// and so are twenty digits, which must not wrap round to a usable descriptor.
TEST(ParsePortSpec, Values) {
  const SpecCase cases[] = {
      {"stdio", PortSpec::kStdio, false, true, -1, ""},
      {"", PortSpec::kStdio, false, true, -1, ""},
      {"telnet:stdio", PortSpec::kStdio, true, true, -1, ""},
      {"fd:0", PortSpec::kFd, false, true, 0, ""},
      {"fd:5", PortSpec::kFd, false, true, 5, ""},
      {"fd:1023", PortSpec::kFd, false, true, 1023, ""},
      {"telnet:fd:7", PortSpec::kFd, true, true, 7, ""},
      {"/dev/ttyS0", PortSpec::kPath, false, true, -1, "/dev/ttyS0"},
      {"/tmp/node1.sock", PortSpec::kPath, false, true, -1, "/tmp/node1.sock"},
      {"telnet:/run/bbs/line3", PortSpec::kPath, true, true, -1, "/run/bbs/line3"},
      {"ttyS1", PortSpec::kPath, false, true, -1, "ttyS1"},
      {"fd:", PortSpec::kFd, false, false, -1, ""},
      {"fd:x", PortSpec::kFd, false, false, -1, ""},
      {"fd:-1", PortSpec::kFd, false, false, -1, ""},
      {"fd:3x", PortSpec::kFd, false, false, -1, ""},
      {"fd:65536", PortSpec::kFd, false, false, -1, ""},
      {"fd:99999999999999999999", PortSpec::kFd, false, false, -1, ""},
      {"fd:-99999999999999999999", PortSpec::kFd, false, false, -1, ""},
      {"telnet:fd:", PortSpec::kFd, true, false, -1, ""},
      {"telnet:fd:abc", PortSpec::kFd, true, false, -1, ""},
  };
  for (const SpecCase& c : cases) {
    PortSpec s = ParsePortSpec(c.value);
    EXPECT_EQ(s.kind, c.kind) << c.value;
    EXPECT_EQ(s.telnet, c.telnet) << c.value;
    EXPECT_EQ(s.valid, c.valid) << c.value;
    // The descriptor of a refused name is left open by this test, so only valid ones are compared.
    if (c.kind == PortSpec::kFd && c.valid) {
      EXPECT_EQ(s.fd, c.fd) << c.value;
    }
    if (c.kind == PortSpec::kPath) {
      EXPECT_EQ(s.path, c.path) << c.value;
    }
  }
}

}  // namespace
