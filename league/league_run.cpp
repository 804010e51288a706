/*
 * Carries out one league run under the lock on the state file: takes packets from the inbound,
 * reads this board's own high scores, sends what is new, and settles files and bulletins. The
 * steps share state_, the working copy, and stored_, what the file is known to hold; Finish writes
 * only if they differ. Import only collects files in applied_ and refused_, and Finish removes or
 * moves them. Import and ReadOwnTable come before Export so that what is sent already holds the
 * newest packets and scores.
 */
#include "league/league_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include "game/game_data.h"
#include "league/bso_outbound.h"
#include "league/league_packet.h"
#include "platform/diag.h"
#include "platform/dos_file.h"

namespace {

// Another run holds the state for the length of its own; a large hub's
// export takes seconds, so a minute is ample.
constexpr int kStateAttempts = 120;
constexpr int kStatePauseMs = 500;

const char* KindText(PacketKind k) { return k == PacketKind::kBoard ? "board" : "table"; }

std::string Entries(std::size_t n) { return std::to_string(n) + (n == 1 ? " entry" : " entries"); }

std::size_t RowCount(const LeagueBoards& boards) {
  std::size_t n = 0;
  for (const auto& [a, b] : boards) n += b.entries.size();
  return n;
}

}  // namespace

// For faults: they go to the diagnostics and to say_ with its flag true. Ordinary progress goes to
// say_ alone, with false.
void LeagueRun::Problem(const std::string& what) {
  Diag(what);
  say_(what, true);
}

int LeagueRun::Run() {
  if (!Begin()) return code_;
  Import();
  ReadOwnTable();
  Export();
  // Reached whenever Begin succeeded, even if a step in between failed, since here the lock is
  // released.
  return Finish();
}

bool LeagueRun::Begin() {
  LeagueState fresh;
  fresh.league = cfg_.league;
  fresh.address = cfg_.address;
  if (const DosResult err = lock_.Take(dos_, fresh, kStateAttempts, kStatePauseMs)) {
    Problem(std::string(kLeagueStateFile) + " (" + DosFiles::Absolute(kLeagueStateFile) +
            ") could not be had: " + DosReason(err) + " (DOS error " + std::to_string(err) + "); nothing was done");
    code_ = 1;
    return false;
  }
  std::string why;
  if (!lock_.Read(&state_, &why)) {
    Problem(std::string(kLeagueStateFile) + " (" + DosFiles::Absolute(kLeagueStateFile) + ") is damaged: " + why +
            "; nothing was done (move it away to start the league's state afresh)");
    code_ = 1;
    return false;
  }
  // Sequence numbers and digests in the state were counted for one league and one address; with
  // others they would misjudge packets.
  if (state_.league != cfg_.league || state_.address != cfg_.address) {
    Problem(std::string(kLeagueStateFile) + " is the state of league " + state_.league + " at " +
            state_.address.Text() + ", but league.cfg says league " + cfg_.league + " at " + cfg_.address.Text() +
            ": move " + kLeagueStateFile + " away to start afresh");
    code_ = 2;
    return false;
  }
  // Copied before the clearing below, so boards or peers dropped there make state_ differ and
  // Finish stores the change.
  stored_ = state_;
  // Boards that left the league leave its table; a member's other boards
  // are the hub's to say.
  std::erase_if(state_.peers, [&](const auto& p) { return cfg_.hub ? p.first != *cfg_.hub : !cfg_.IsMember(p.first); });
  if (cfg_.is_hub())
    std::erase_if(state_.boards, [&](const auto& b) { return b.first != cfg_.address && !cfg_.IsMember(b.first); });
  return true;
}

// Judges a well-formed packet against this board's role in the league. Each refusal assigns *why
// and then yields false through the comma operator; on true *why is left as it was.
bool LeagueRun::Acceptable(const LeaguePacket& p, std::string* why) {
  if (p.to != cfg_.address) return *why = "addressed to " + p.to.Text() + ", not to this board", false;
  if (cfg_.is_hub()) {
    if (p.kind != PacketKind::kBoard) return *why = "a league table, and this board is the hub", false;
    if (!cfg_.IsMember(p.from))
      return *why = "from " + p.from.Text() + ", which is not a member (members in league.cfg)", false;
  } else {
    if (p.kind != PacketKind::kTable)
      return *why = "a board's own table; a member takes the hub's league table only", false;
    if (p.from != *cfg_.hub) return *why = "from " + p.from.Text() + ", which is not the hub", false;
  }
  // A clock far ahead must not push every board's games out of the table.
  const YearMonth latest = NextMonth(MonthOf(dos_.clock().Now()));
  // One month ahead is let through, for a sender whose month has already turned: with the clock in
  // 2027-01, a packet of 2027-02 passes and one of 2027-03 does not.
  if (p.month > latest)
    return *why = "of month " + MonthText(p.month) + ", later than this board's clock allows", false;
  return true;
}

// Only notes the file with its reason; it stays in the inbound until Finish moves it.
void LeagueRun::Refuse(const InboundPacket& p, const std::string& why) { refused_.emplace_back(p, why); }

void LeagueRun::Apply(const LeaguePacket& p, const std::string& digest) {
  if (p.kind == PacketKind::kBoard) {
    // A member speaks for its own board only: the reader made sure the
    // packet holds that one board.
    state_.boards[p.from] = p.boards.at(p.from);
  } else {
    // The hub's table replaces all that was known of the other boards, so one missing from it
    // disappears here too. This board's own entry is kept, and the hub's copy of it passed over,
    // because ReadOwnTable has the scores at first hand.
    std::erase_if(state_.boards, [&](const auto& b) { return b.first != cfg_.address; });
    for (const auto& [a, b] : p.boards)
      if (a != cfg_.address) state_.boards[a] = b;
  }
  // Makes the peer's entry at its first packet. Its sent_digest, which belongs to Export, is not
  // touched.
  LeaguePeer& peer = state_.peers[p.from];
  peer.applied = p.seq;
  peer.applied_digest = digest;
}

void LeagueRun::Import() {
  std::vector<InboundPacket> files;
  std::string error;
  if (!ScanInbound(cfg_.inbound, &files, &error)) {
    Problem("The inbound could not be read: " + error);
    // The run goes on without new packets: its own table can still be read and sent. The exit code
    // will tell of the failure.
    failed_ = true;
    return;
  }
  struct Candidate {
    LeaguePacket packet;
    InboundPacket file;
    std::string digest;
  };
  std::vector<Candidate> candidates;
  for (InboundPacket& f : files) {
    if (f.too_big) {
      Refuse(f, "larger than " + std::to_string(kMaxPacketBytes) + " bytes, which no league packet is");
      continue;
    }
    PacketReading r = ReadPacket(f.bytes, cfg_.league, cfg_.has_key ? cfg_.key.data() : nullptr);
    // Such files are left lying in the inbound, without a word: they are not this league's to
    // move.
    if (r.verdict == PacketVerdict::kForeignLeague || r.verdict == PacketVerdict::kNotOurs) continue;
    std::string why = r.why;
    if (r.verdict == PacketVerdict::kPacket && Acceptable(r.packet, &why)) {
      // Taken before `f` is moved into the candidate, which empties its bytes.
      const std::string digest = LeagueDigest(f.bytes);
      candidates.push_back({std::move(r.packet), std::move(f), digest});
    } else {
      Refuse(f, why);
    }
  }
  // Oldest first: packets of one sender that queued up apply in order.
  std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return std::tie(a.packet.from, a.packet.seq, a.file.name) < std::tie(b.packet.from, b.packet.seq, b.file.name);
  });
  for (Candidate& c : candidates) {
    const auto known = state_.peers.find(c.packet.from);
    // A copy, not state_.peers[...]: that would add an entry for a sender whose packet may yet be
    // refused, and so change the state.
    const LeaguePeer peer = known != state_.peers.end() ? known->second : LeaguePeer{};
    // Must come before the sequence check, which would refuse the same packet as a late one. It
    // also catches a file that an earlier run applied but could not remove, and a second copy in
    // this run.
    if (c.packet.seq == peer.applied && c.digest == peer.applied_digest) {
      // The very packet applied last, brought again: nothing to do.
      say_("Already applied, removed: " + c.file.path, false);
      applied_.push_back(std::move(c.file));
      continue;
    }
    // Only the order counts, not gaps: after 17, a different packet numbered 17 or one numbered 16
    // is refused, and 20 is taken. Gaps are normal, since Export numbers the packets to all
    // destinations from one counter.
    if (c.packet.seq <= peer.applied) {
      Refuse(c.file, "sequence " + std::to_string(c.packet.seq) + " is not newer than " + std::to_string(peer.applied) +
                         ", the last applied from " + c.packet.from.Text() + ": a late or replayed packet");
      continue;
    }
    Apply(c.packet, c.digest);
    say_("Applied " + std::string(KindText(c.packet.kind)) + " of " + c.packet.from.Text() + ", sequence " +
             std::to_string(c.packet.seq) + ", " + MonthText(c.packet.month) + ", " +
             Entries(RowCount(c.packet.boards)) + ": " + c.file.path,
         false);
    applied_.push_back(std::move(c.file));
  }
}

void LeagueRun::ReadOwnTable() {
  DosFile f;
  DosResult err;
  // As a game's own load: a node saving a game holds the file a moment.
  for (int attempt = 0; attempt < 5; ++attempt) {
    err = f.Open(dos_, kHighScoreFile, dosmode::kReadDenyWrite);
    // Only a lock is worth waiting for. Five tries with half a second after each make 2.5 seconds
    // at most; any other error ends the loop at once.
    if (err == 0 || !err.lock) break;
    dos_.clock().SleepUs(500 * 1000);
  }
  if (err == doserr::kFileNotFound) return;  // no game played here yet
  // An empty file is a table without entries, as the game reads it.
  std::uint8_t bytes[kHighScoreFileSize] = {};
  // With size 0 nothing is read and the zeros in `bytes` stand for the table.
  if (err || (f.Size() != 0 && f.ReadAt(0, bytes, sizeof bytes) != 0)) {
    Problem(std::string(kHighScoreFile) + " (" + DosFiles::Absolute(kHighScoreFile) + ") could not be read: " +
            (err ? (err.lock ? std::string("held by another program throughout") : DosReason(err))
                 : std::string("shorter than its 410 bytes, or unreadable")) +
            "; this board's entries stay as last read");
    failed_ = true;
    return;
  }
  HighScoreTable table{};
  // Needs table.size() records of kSize bytes to fit in kHighScoreFileSize, the length of `bytes`.
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = PlayerRecord::Load(bytes + i * PlayerRecord::kSize);
  const YearMonth month = FileMonth(DosFiles::Resolve(kHighScoreFile));
  state_.boards[cfg_.address] = BoardFromHighScores(cfg_.address, cfg_.board, month, table);
}

void LeagueRun::Export() {
  LeaguePacket p;
  p.league = cfg_.league;
  p.from = cfg_.address;
  std::vector<FtnAddress> to;
  if (cfg_.is_hub()) {
    const LeagueTable table = MergeLeague(state_.boards);
    if (!table.month.known()) return;  // nothing known of any board yet
    p.kind = PacketKind::kTable;
    p.month = table.month;
    p.boards = BoardsOfTable(table);
    to = cfg_.members;
  } else {
    const auto own = state_.boards.find(cfg_.address);
    if (own == state_.boards.end()) return;  // no game played here yet
    p.kind = PacketKind::kBoard;
    p.month = own->second.month;
    p.boards = {{cfg_.address, own->second}};
    to = {*cfg_.hub};
  }
  // The body names no destination and no sequence number, so one digest serves for every board
  // sent to.
  const std::string digest = LeagueDigest(PacketBody(p.month, p.boards));
  // Drops the boards whose last queued packet said the same, so an unchanged table is not sent
  // again.
  std::erase_if(to, [&](const FtnAddress& a) {
    const auto peer = state_.peers.find(a);
    return peer != state_.peers.end() && peer->second.sent_digest == digest;
  });
  if (to.empty()) return;
  // The sequence numbers are taken before any packet exists, so a run that
  // dies in between never uses one twice for different content.
  const std::uint32_t first = state_.exported + 1;
  // With 17 exported so far and three destinations, `first` is 18, the packets get 18, 19 and 20,
  // and the counter stands at 20.
  state_.exported += static_cast<std::uint32_t>(to.size());
  // Only the counter is written ahead, on top of what the file already held. The packets applied
  // in this run are not recorded yet, so if it dies now they are still in the inbound and the next
  // run applies them.
  LeagueState reserved = stored_;
  reserved.exported = state_.exported;
  if (const DosResult err = lock_.Replace(dos_, reserved)) {
    if (err == LeagueStateLock::kLost) {
      Problem("Another quinleague run took over the league's state; this one stops without sending");
      stop_ = true;
    } else {
      Problem(std::string(kLeagueStateFile) + " could not be written: " + DosReason(err) + "; nothing was sent");
    }
    // Nothing was sent under the new numbers, so the counter goes back and a later write by Finish
    // does not skip them.
    state_.exported = stored_.exported;
    failed_ = true;
    return;
  }
  stored_ = reserved;
  OutboundBatch batch(cfg_);
  for (std::size_t i = 0; i < to.size(); ++i) {
    p.to = to[i];
    p.seq = first + static_cast<std::uint32_t>(i);
    batch.Add(p.to, p.seq, FormatPacket(p, cfg_.has_key ? cfg_.key.data() : nullptr));
  }
  // Counts along with the results, which relies on Commit giving one for each Add, in the same
  // order.
  std::uint32_t seq = first;
  for (const Attach& a : batch.Commit()) {
    const std::string what = std::string(KindText(p.kind)) + " to " + a.to.Text();
    if (a.result == AttachResult::kQueued) {
      // Set only for a packet that was queued. For a busy or failed destination the old digest
      // stays, so the next run picks it again, under a new number.
      state_.peers[a.to].sent_digest = digest;
      say_("Sent " + what + ", sequence " + std::to_string(seq) + ", " + MonthText(p.month) + ", " +
               Entries(RowCount(p.boards)) + ": " + a.packet,
           false);
    } else if (a.result == AttachResult::kBusy) {
      say_("Not sent to " + a.to.Text() + " now: " + a.why + "; the next run sends it", false);
    } else {
      Problem("Not sent to " + a.to.Text() + ": " + a.why);
      failed_ = true;
    }
    ++seq;
  }
}

// The order matters: the state is stored first, and only then are applied packets removed and
// bulletins written from it. The lock is held to the end, so no other run meets a half-settled
// inbound.
int LeagueRun::Finish() {
  bool written = true;
  if (!stop_ && state_ != stored_) {
    const DosResult err = lock_.Replace(dos_, state_);
    // Lost: the file is ours as written, only another run holds it now.
    if (err && err != LeagueStateLock::kLost) {
      Problem(std::string(kLeagueStateFile) + " could not be written: " + DosReason(err) +
              "; the packets stay in the inbound for the next run");
      failed_ = true;
      written = false;
    }
  }
  if (stop_) {
    // The run that took over finds the same files and deals with them.
    lock_.Release();
    return 1;
  }
  // Without a stored state these files are the only record of what they brought, so they must
  // stay.
  if (written)
    for (const InboundPacket& f : applied_)
      if (unlink(f.path.c_str()) != 0 && errno != ENOENT)
        Problem(f.path + " could not be removed: " + SystemReason(errno));
  // Done even if the state could not be written, as a refused packet left nothing in it.
  for (const auto& [f, why] : refused_) {
    std::string move_why;
    const std::string moved = MoveToBad(dos_, f, &move_why);
    Problem("Refused " + f.path + ": " + why + (moved.empty() ? "; " + move_why : "; moved to " + moved));
  }
  if (written) {
    const LeagueTable table = MergeLeague(state_.boards);
    for (const std::string& name : WriteLeagueBulletins(dos_, cfg_.bulletins, cfg_.league, table)) {
      Problem("League bulletin " + name + " not written");
      failed_ = true;
    }
  }
  lock_.Release();
  // A refused packet alone makes the exit code 1, so that the sysop hears of it; a busy
  // destination does not.
  return failed_ || !refused_.empty() ? 1 : 0;
}
