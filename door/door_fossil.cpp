#include "door/door_api.h"

namespace {
Regs Call(Door& d, std::uint8_t fn, std::uint16_t dx, std::uint8_t al = 0) {
  Regs r;
  r.ax = Regs::Pair(fn, al);
  r.dx = dx;
  d.sys.fossil.Int14(r);
  return r;
}
}  // namespace

bool FossilInit(Door& d) {
  if (d.info.LocalMode) {
    d.fossil_present = true;
    return true;
  }
  Regs r = Call(d, fossil::kInitExt, 0x00FF);
  if (r.ax == fossil::kSignature) {
    d.init_function = fossil::kInitExt;
  } else {
    r = Call(d, fossil::kInit, 0x00FF);
    d.init_function = fossil::kInit;
  }
  r = Call(d, d.init_function, d.info.ComPort);
  d.fossil_present = r.ax == fossil::kSignature;
  // Start-up switched flow control on before the port was known; do it for
  // the caller's port now.
  if (d.fossil_present && !d.OutputBuffered) FossilFlowControl(d);
  return d.fossil_present;
}

// Without OUTBUFF the driver waits for room before each byte, and no
// longer once the caller is gone (the next time check ends the call).
void FossilSendChar(Door& d, std::uint8_t c) {
  if (d.info.LocalMode) return;
  ++d.sent_since_check;
  if (d.sys.fossil.Transmit(d.info.ComPort, &c, 1, !d.OutputBuffered) < 1) EndProgram(ExitCode::kCtsTimeout);
}

std::size_t FossilSendText(Door& d, std::string_view s) {
  if (d.info.LocalMode || s.empty()) return s.size();
  d.sent_since_check += static_cast<std::uint32_t>(s.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  return d.sys.fossil.Transmit(d.info.ComPort, p, s.size(), !d.OutputBuffered);
}

std::uint8_t FossilReceiveChar(Door& d) { return Call(d, fossil::kReceive, d.info.ComPort).al(); }

bool FossilCharReady(Door& d) {
  if (d.info.LocalMode) return false;
  return (Call(d, fossil::kStatus, d.info.ComPort).ah() & fossil::kAhDataReady) != 0;
}

bool FossilCarrier(Door& d) {
  if (d.info.LocalMode) return true;
  return d.sys.fossil.Carrier(d.info.ComPort);
}

void FossilFlowControl(Door& d) { Call(d, fossil::kFlowControl, d.info.ComPort, 0x02); }
