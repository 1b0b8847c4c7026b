// The rooms' include order, read from docs/rooms.txt, holds for every file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = MOXI_SOURCE_DIR;

struct Rooms {
  std::map<std::string, int> level;  // room folder -> line in the list
  // The room a repository path belongs to: the longest listed prefix, or "".
  std::string Of(const std::string& path) const {
    std::string best;
    for (const auto& [room, _] : level)
      if (path.rfind(room + "/", 0) == 0 && room.size() > best.size()) best = room;
    return best;
  }
};

Rooms ReadRooms() {
  Rooms r;
  std::ifstream in(kRoot / "docs/rooms.txt");
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    for (std::string room; words >> room;) r.level[room] = n;
    ++n;
  }
  return r;
}

struct Edge {
  std::string file, header;
};

std::vector<Edge> Includes(const Rooms& rooms) {
  static const std::regex kInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
  std::vector<Edge> edges;
  for (const auto& [room, _] : rooms.level) {
    const fs::path dir = kRoot / room;
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string file = fs::relative(e.path(), kRoot).generic_string();
      if (rooms.Of(file) != room) continue;  // a nested room's file is its own
      std::ifstream in(e.path());
      std::smatch m;
      for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, m, kInclude)) continue;
        // Headers are named from the top of the tree, or beside the file.
        fs::path target = kRoot / m[1].str();
        if (!fs::exists(target)) target = e.path().parent_path() / m[1].str();
        if (!fs::exists(target)) continue;
        edges.push_back({file, fs::relative(fs::weakly_canonical(target), kRoot).generic_string()});
      }
    }
  }
  return edges;
}

TEST(Rooms, EveryCodeFolderOfTheKitIsListed) {
  const Rooms rooms = ReadRooms();
  ASSERT_GE(rooms.level.size(), 7u) << "docs/rooms.txt unreadable";
  for (const auto& e : fs::directory_iterator(kRoot / "moxi")) {
    if (!e.is_directory()) continue;
    EXPECT_TRUE(rooms.level.count("moxi/" + e.path().filename().string())) << e.path() << " is in no room";
  }
}

TEST(Rooms, EveryIncludePointsDown) {
  const Rooms rooms = ReadRooms();
  const std::vector<Edge> edges = Includes(rooms);
  ASSERT_GT(edges.size(), 100u);
  for (const Edge& e : edges) {
    const std::string from = rooms.Of(e.file), to = rooms.Of(e.header);
    if (to.empty() || from == to) continue;
    EXPECT_LT(rooms.level.at(to), rooms.level.at(from))
        << e.file << " (" << from << ") includes " << e.header << " (" << to << "), which is not below it";
  }
}

// moxi/moxi.h is the doors' header: the kit's own files name the headers they use.
TEST(Rooms, NoFileOfTheKitIncludesTheFace) {
  const Rooms rooms = ReadRooms();
  for (const Edge& e : Includes(rooms))
    EXPECT_FALSE(e.header == "moxi/moxi.h" && e.file.rfind("moxi/", 0) == 0) << e.file << " includes the face";
}

}  // namespace
