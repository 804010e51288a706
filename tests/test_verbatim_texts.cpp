// The texts kept as callers and sysops have always read them, odd spellings
// and capitals included: each stands in the programs' sources on a line
// marked "// verbatim:", and every marked line holds one of them, so that a
// well-meant correction fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Each as its literal in the sources begins.
const char* const kVerbatim[] = {
    "Succesfully read Door.Sys",
    "Searching For ",
    "A Directory Change error has occured trying to locate",
    "Debugging Log enabled - KV_DEBUG.LOG",
    "Cannot Find Dorinfo1.def",
    "Error Saving GuinHigh.Usr",
    "Scores the total of that dice number.  If you total more than 62",
    "Scores the total of ALL dice rolled if 3 are the same.",
    "Scores the total of All dice rolled if 4 are the same.",
};
constexpr const char* kMarker = "// verbatim:";

struct SourceLine {
  std::string where;  // file:line
  std::string text;
};

// Every line of the programs' sources: the layers, the tools and the league.
std::vector<SourceLine> ProductLines() {
  std::vector<SourceLine> lines;
  for (const char* dir : {"platform", "door", "game", "bulletin", "config", "league"}) {
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::filesystem::path(QN_SOURCE_DIR) / dir)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path());
      std::string text;
      for (int n = 1; std::getline(in, text); ++n)
        lines.push_back({entry.path().lexically_relative(QN_SOURCE_DIR).string() + ":" + std::to_string(n), text});
    }
  }
  return lines;
}

TEST(VerbatimTexts, EachStandsOnAMarkedLine) {
  const std::vector<SourceLine> lines = ProductLines();
  ASSERT_GT(lines.size(), 1000u) << "the sources were not found under " << QN_SOURCE_DIR;
  for (const char* text : kVerbatim) {
    SCOPED_TRACE(text);
    const std::string literal = std::string("\"") + text;
    int found = 0;
    for (const SourceLine& l : lines) {
      if (l.text.find(literal) == std::string::npos) continue;
      ++found;
      EXPECT_NE(l.text.find(kMarker), std::string::npos) << l.where << " holds it without the marker";
    }
    EXPECT_GT(found, 0) << "no longer in the sources as it has always read";
  }
}

TEST(VerbatimTexts, EveryMarkedLineIsListed) {
  int marked = 0;
  for (const SourceLine& l : ProductLines()) {
    if (l.text.find(kMarker) == std::string::npos) continue;
    ++marked;
    bool listed = false;
    for (const char* text : kVerbatim) listed |= l.text.find(std::string("\"") + text) != std::string::npos;
    EXPECT_TRUE(listed) << l.where << " is marked verbatim but its text is not listed here: " << l.text;
  }
  EXPECT_GE(marked, static_cast<int>(std::size(kVerbatim)));
}

}  // namespace
