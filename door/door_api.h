// The door layer's operations, used by the game and by quinbull.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/text_helpers.h"

// Console output and ANSI colour.
void DoorWrite(Door& d, Color c, std::string_view text);
void DoorWriteLn(Door& d, Color c, std::string_view text);
void DoorSetColor(Door& d, Color c);
void DoorGotoXY(Door& d, ScreenPos at);
// DoorGotoXY, then DoorWrite in the current colour: the same bytes and time
// checks, in one send (a screen is hundreds of such pieces).
void door_write_at(Door& d, ScreenPos at, std::string_view text);
void DoorClearScreen(Door& d);
void DoorNewLine(Door& d);
void DoorLocalWriteLn(Door& d, Color c, std::string_view text);
void KeepClearOfStatusLine(Door& d);
// The local screen: the DOS standard output device.
void LocalWrite(Door& d, std::string_view bytes);

// Keyboard input, hot keys and time limits.
std::uint8_t DoorGetKey(Door& d);
void DoorCheckTime(Door& d);
bool IsUserHotKey(const Door& d, std::uint8_t c);
// Waits, with the caller's line and the sysop's screen kept moving.
void Delay(Door& d, int ms);

// FOSSIL driver interface.
bool FossilInit(Door& d);
void FossilSendChar(Door& d, std::uint8_t c);
// The bytes one after another as FossilSendChar sends each; how many were
// taken before a transmit timed out (then the caller ends with code 7 once
// it has shown what went out).
std::size_t FossilSendText(Door& d, std::string_view s);
std::uint8_t FossilReceiveChar(Door& d);
bool FossilCharReady(Door& d);
bool FossilCarrier(Door& d);
void FossilFlowControl(Door& d);

// Status line.
void DrawStatusLine(Door& d);
void SelectStatusPage(Door& d, int page);
void BuildStatusPages(Door& d);
// A template with its placeholders replaced, cut to 78 characters.
std::string ExpandStatusTemplate(Door& d, std::string_view tmpl);

// Debug log, date and time texts, DOS sharing set-up.
void WriteDebugLog(Door& d, std::string_view message);
std::string DateText(Door& d);
std::string TimeText(Door& d);
bool ShareInstalled(Door& d);
void SetShareRetry(Door& d, std::uint16_t pause, std::uint16_t retries);
