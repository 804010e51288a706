#include "program_end.h"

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

int RunProgram(const std::function<void()>& body, const std::function<void(ExitState&)>& handler) {
  ExitState st;
  try {
    body();
  } catch (const ProgramEnd& e) {
    st.code = e.code;
  } catch (const RunTimeError& e) {
    st.code = e.number;
    st.has_address = true;
    st.address = e.address;
  } catch (const std::bad_alloc&) {
    st.code = kHeapOverflow;
    st.has_address = true;
    st.address = AddressOf(std::source_location::current());
  } catch (...) {
    st.code = kUnhandledError;
    st.has_address = true;
    st.address = AddressOf(std::source_location::current());
  }
  try {
    if (handler) handler(st);
  } catch (const ProgramEnd& e) {
    return e.code;
  } catch (const RunTimeError& e) {
    return e.number;
  } catch (const std::bad_alloc&) {
    return kHeapOverflow;
  } catch (...) {
    return kUnhandledError;
  }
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
