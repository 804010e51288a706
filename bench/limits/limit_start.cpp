// The least a door can do to greet a caller: write the welcome screen's
// bytes, read from the file named by the argument, in one write.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstddef>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  // A door puts the caller's terminal in raw mode; so does this.
  termios t{};
  if (tcgetattr(0, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(0, TCSANOW, &t);
  }
  static char buf[1 << 16];
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n <= 0) return 1;
  if (write(1, buf, static_cast<std::size_t>(n)) != n) return 1;
  // Stay on line as a door does, until the caller's side goes away.
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
