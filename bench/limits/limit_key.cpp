// The least a door can do per key: read one byte from the caller's line and
// answer with an update of a given size in one write. The sizes, one per key,
// are the arguments.
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  // A door puts the caller's terminal in raw mode; so does this.
  termios t{};
  if (tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  std::vector<char> update(1 << 16, 'x');
  for (int i = 1; i < argc; ++i) {
    char c;
    if (read(0, &c, 1) != 1) return 1;
    const std::size_t n = std::strtoul(argv[i], nullptr, 10);
    if (n > update.size()) update.resize(n, 'x');
    if (write(1, update.data(), n) != static_cast<ssize_t>(n)) return 1;
  }
  return 0;
}
