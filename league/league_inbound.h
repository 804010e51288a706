// The mailer's inbound as the league reads it: files are league packets by
// what they hold, never by their names (the mailer renames a file whose
// name is taken). Everything else there is left alone.
#pragma once

#include <string>
#include <vector>

#include "platform/dos_files.h"

// Where refused packets go: beside the data files.
constexpr const char* kLeagueBadDir = "bad";

struct InboundPacket {
  std::string path;
  std::string name;
  // The whole file; only its first bytes when it is larger than any packet.
  std::string bytes;
  bool too_big = false;
};

// The regular files of `inbound` that begin as league packets, in name
// order, read without following links and without waiting on a device or
// a FIFO. Hidden files and the mailer's partial transfers (*.dt, *.hr) are
// passed over. False with *error when the directory cannot be read.
bool ScanInbound(const std::string& inbound, std::vector<InboundPacket>* packets, std::string* error);

// Makes bad/ when it is not there; false with *why.
bool MakeBadDirectory(std::string* why);
// Moves a refused packet out of the inbound into bad/, never over another
// file there (copied whole through `dos` across file systems); the new
// path, or empty with *why.
std::string MoveToBad(DosFiles& dos, const InboundPacket& p, std::string* why);
