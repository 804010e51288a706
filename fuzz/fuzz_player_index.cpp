// Any bytes as the index beside a small player file: a look-up must never
// crash, hang or read outside the files, must answer with a record of the
// name asked for and leave whole records. Half of the inputs are sealed
// first (their checks made right), so that the table's contents are
// reached, not only its checks; the others must leave an index that
// describes the file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fakes.h"
#include "game/game_data.h"
#include "game_files.h"
#include "player_index_check.h"

namespace {

std::string g_dir;

void Setup() {
  // Under TMPDIR when set: the runner gives each target a scratch directory
  // it removes afterwards.
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/fuzz_player_index.XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  g_dir = tmpl;
  if (chdir(g_dir.c_str()) != 0) std::abort();
}

void WriteFile(const char* name, const std::uint8_t* data, std::size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

std::string Name(int i) { return "Caller " + std::to_string(i); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 2) return 0;
  // The first byte: the callers in the file and whether to seal; then the
  // index's bytes.
  const int callers = data[0] & 0x3F;
  const bool seal = data[0] & 0x40;
  const int asked = data[1] % (callers + 2);
  std::string players;
  for (int i = 0; i < callers; ++i) players += PlayerBytes(Name(i % 40), i, 1, static_cast<std::int16_t>(i));
  WriteFile("Quintle.Usr", reinterpret_cast<const std::uint8_t*>(players.data()), players.size());
  WriteFile(kPlayerIndexFile, data + 2, size - 2);
  if (seal) SealPlayerIndex();
  Rig rig;
  GameData g;
  const std::string name = Name(asked);
  rig.Ends([&] { FindOrAddPlayer(rig.door, g, name); });
  if (!g.player_in_file || g.player.Name.str() != name) std::abort();
  FILE* f = std::fopen("Quintle.Usr", "rb");
  std::fseek(f, 0, SEEK_END);
  const long after = std::ftell(f);
  std::fclose(f);
  if (after % static_cast<long>(PlayerRecord::kSize) != 0) std::abort();
  // Bytes that do not pass the checks are never used: the index is then
  // rebuilt and describes the file. A sealed table may be believed.
  std::string why;
  if (!seal && !PlayerIndexCurrent(&why)) std::abort();
  return 0;
}
