#include "platform/program_end.h"

#include <exception>
#include <new>
#include <string_view>

ErrorAddress AddressOf(const std::source_location& loc) {
  std::string_view file = loc.file_name();
  auto slash = file.find_last_of('/');
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  std::uint32_t h = 2166136261u;  // FNV-1a of the source file's name
  for (char c : file) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
  return ErrorAddress{static_cast<std::uint16_t>(h ^ (h >> 16)), static_cast<std::uint16_t>(loc.line())};
}

void EndProgram(int code) { throw ProgramEnd{code}; }

void RunError(int number, std::source_location loc) { throw RunTimeError{number, AddressOf(loc)}; }

namespace {

// The state of an end: a run-time error carries its address; an escaped
// exception is one too, at the place that caught it.
ExitState Caught(const std::exception_ptr& e) {
  ExitState st;
  try {
    std::rethrow_exception(e);
  } catch (const ProgramEnd& end) {
    st.code = end.code;
  } catch (const RunTimeError& err) {
    st.code = err.number;
    st.has_address = true;
    st.address = err.address;
  } catch (const std::bad_alloc&) {
    st.code = kHeapOverflow;
    st.has_address = true;
    st.address = AddressOf(std::source_location::current());
  } catch (...) {
    st.code = kUnhandledError;
    st.has_address = true;
    st.address = AddressOf(std::source_location::current());
  }
  return st;
}

}  // namespace

int RunProgram(const std::function<void()>& body, const std::function<void(ExitState&)>& handler, ExitState* last) {
  ExitState st;
  try {
    body();
  } catch (...) {
    st = Caught(std::current_exception());
  }
  try {
    if (handler) handler(st);
  } catch (...) {
    // An end inside the handler exits at once, with its own report due.
    st = Caught(std::current_exception());
  }
  if (last) *last = st;
  return st.code;
}

std::string StandardRunErrorReport(int number, ErrorAddress a) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex = [](std::uint16_t v) {
    std::string s(4, '0');
    for (int i = 3; i >= 0; --i, v = static_cast<std::uint16_t>(v >> 4)) s[static_cast<std::size_t>(i)] = kHex[v & 0xF];
    return s;
  };
  return "Runtime error " + std::to_string(number) + " at " + hex(a.segment) + ":" + hex(a.offset) + ".";
}
