// Ending the program: one exit handler, exit codes, run-time errors and
// their addresses.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <source_location>
#include <stdexcept>
#include <string>

#include "platform/program_end.h"

namespace {

// One call site, so every error raised here carries the same address.
[[noreturn]] void FailHere(int number) { RunError(number); }

// Runs the body with no RunProgram around it, so the address comes straight from the thrown
// RunTimeError. A body that returns fails the test and yields a default address; an exception of
// another type passes through to the caller.
ErrorAddress AddressFrom(const std::function<void()>& body) {
  try {
    body();
  } catch (const RunTimeError& e) {
    return e.address;
  }
  ADD_FAILURE() << "no run-time error raised";
  return {};
}

struct EndCase {
  const char* name;
  std::function<void()> body;
  int code;
  bool has_address;
};

TEST(RunProgram, HandlerRunsOnceWithHowTheBodyEnded) {
  // A run-time error's number becomes the exit code, so 100 gives 100. The nested lambdas show
  // that EndProgram(3) ends the program from any call depth. Only the endings by an error carry an
  // address; a plain return and EndProgram do not, whatever the code.
  const EndCase cases[] = {
      {"returns", [] {}, 0, false},
      {"ends with 0", [] { EndProgram(0); }, 0, false},
      {"ends with 7", [] { EndProgram(7); }, 7, false},
      {"ends deep inside", [] { [] { [] { EndProgram(3); }(); }(); }, 3, false},
      {"run-time error", [] { FailHere(100); }, 100, true},
      {"out of memory", [] { throw std::bad_alloc(); }, kHeapOverflow, true},
      {"other exception", [] { throw std::runtime_error("x"); }, kUnhandledError, true},
      {"anything thrown", [] { throw 42; }, kUnhandledError, true},
  };
  for (const EndCase& c : cases) {
    int runs = 0;
    ExitState seen;
    // The handler gets the state by reference, so it is copied out to be checked after RunProgram
    // has returned. The returned code and the one the handler saw are compared separately, since a
    // handler could change the first.
    int code = RunProgram(c.body, [&](ExitState& st) {
      ++runs;
      seen = st;
    });
    EXPECT_EQ(runs, 1) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
    EXPECT_EQ(seen.code, c.code) << c.name;
    EXPECT_EQ(seen.has_address, c.has_address) << c.name;
  }
}

TEST(RunProgram, HandlerMayChangeTheExitCode) {
  // As an exit procedure sets ExitCode: a reported error returns 0.
  int code = RunProgram([] { FailHere(2); },
                        [](ExitState& st) {
                          // Written through the reference, so it replaces the 2 that FailHere
                          // reported, and RunProgram returns 0.
                          st.code = 0;
                          st.has_address = false;
                        });
  EXPECT_EQ(code, 0);
}

TEST(RunProgram, EndInsideTheHandlerExitsAtOnce) {
  int runs = 0;
  bool after = false;
  // The body ends with 1, which starts the handler; its own EndProgram(9) then decides the result.
  // The handler is not entered a second time, and the line after the call is never reached.
  int code = RunProgram([] { EndProgram(1); },
                        [&](ExitState&) {
                          ++runs;
                          EndProgram(9);
                          after = true;
                        });
  EXPECT_EQ(code, 9);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(after);
}

TEST(RunProgram, ErrorInsideTheHandlerExitsWithItsNumber) {
  int runs = 0;
  // The body returns normally, so the 101 can only come from the handler.
  EXPECT_EQ(RunProgram([] {},
                       [&](ExitState&) {
                         ++runs;
                         FailHere(101);
                       }),
            101);
  EXPECT_EQ(runs, 1);
  // Exceptions leaving the handler map to the same codes as those leaving the body.
  EXPECT_EQ(RunProgram([] {}, [](ExitState&) { throw std::bad_alloc(); }), kHeapOverflow);
  EXPECT_EQ(RunProgram([] {}, [](ExitState&) { throw std::logic_error("x"); }), kUnhandledError);
}

TEST(RunProgram, RunTimeErrorKeepsItsAddress) {
  // Both lambdas reach the single RunError call inside FailHere, so the two addresses must agree
  // although the lambdas differ.
  const ErrorAddress expected = AddressFrom([] { FailHere(5); });
  ExitState seen;
  RunProgram([] { FailHere(5); }, [&](ExitState& st) { seen = st; });
  EXPECT_EQ(seen.address.segment, expected.segment);
  EXPECT_EQ(seen.address.offset, expected.offset);
}

TEST(RunProgram, OutOfMemoryAlwaysGivesOneAddress) {
  ExitState a, b;
  RunProgram([] { throw std::bad_alloc(); }, [&](ExitState& st) { a = st; });
  // bad_array_new_length derives from bad_alloc, so it counts as out of memory too. It is thrown
  // from another place and depth, yet must give the same address.
  RunProgram([] { [] { throw std::bad_array_new_length(); }(); }, [&](ExitState& st) { b = st; });
  EXPECT_EQ(a.code, 203);
  EXPECT_EQ(b.code, 203);
  EXPECT_TRUE(b.has_address);
  EXPECT_EQ(a.address.segment, b.address.segment);
  EXPECT_EQ(a.address.offset, b.address.offset);
}

TEST(RunProgram, LastIsTheStateTheProgramEndsIn) {
  ExitState last;
  // The handler's own result.
  RunProgram([] { FailHere(2); },
             [](ExitState& st) {
               st.has_address = false;
               st.code = 0;
             },
             &last);
  EXPECT_EQ(last.code, 0);
  EXPECT_FALSE(last.has_address);
  // An error the handler did not clear keeps its address.
  RunProgram([] { FailHere(100); }, [](ExitState&) {}, &last);
  EXPECT_EQ(last.code, 100);
  EXPECT_TRUE(last.has_address);
  // An error inside the handler replaces the one it was handling.
  const ErrorAddress inner = AddressFrom([] { FailHere(5); });
  // The body's RunError(2) is a call site of its own, so an address equal to the inner one proves
  // that the handler's error took over.
  RunProgram([] { RunError(2); }, [](ExitState&) { FailHere(5); }, &last);
  EXPECT_EQ(last.code, 5);
  EXPECT_TRUE(last.has_address);
  EXPECT_EQ(last.address.segment, inner.segment);
  EXPECT_EQ(last.address.offset, inner.offset);
  // An end inside the handler carries no address.
  RunProgram([] { RunError(2); }, [](ExitState&) { EndProgram(2); }, &last);
  EXPECT_EQ(last.code, 2);
  // The run before left this true, so the check also shows that the state is written afresh.
  EXPECT_FALSE(last.has_address);
}

TEST(ErrorAddress, SameCallSiteSameAddress) {
  const ErrorAddress first = AddressFrom([] { FailHere(100); });
  // Another number from the same site: the address depends on the place of the call, not on the
  // error.
  const ErrorAddress again = AddressFrom([] { FailHere(106); });
  EXPECT_EQ(first.segment, again.segment);
  EXPECT_EQ(first.offset, again.offset);
  // Another call site is told apart.
  const ErrorAddress other = AddressFrom([] { RunError(100); });
  // One differing half is enough, since only the pair has to be distinct.
  EXPECT_TRUE(other.segment != first.segment || other.offset != first.offset);
}

TEST(StandardRunErrorReport, Format) {
  const struct {
    int number;
    ErrorAddress address;
    const char* text;
  } cases[] = {
      {203, {0x1A2B, 0x0042}, "Runtime error 203 at 1A2B:0042."},
      {2, {0x0000, 0x0000}, "Runtime error 2 at 0000:0000."},
      {100, {0xFFFF, 0xBEEF}, "Runtime error 100 at FFFF:BEEF."},
      {5, {0x00AB, 0x0C00}, "Runtime error 5 at 00AB:0C00."},
  };
  // The number is decimal; segment and offset are four upper-case hex digits padded with zeros, so
  // 0x00AB and 0x0C00 print as 00AB:0C00.
  for (const auto& c : cases) EXPECT_EQ(StandardRunErrorReport(c.number, c.address), c.text);
}

}  // namespace
