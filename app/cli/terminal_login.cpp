#include "app/cli/terminal_login.h"

#include <fcntl.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

namespace varno {
namespace {

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool TerminalLogin(const std::string& database, std::string& user, std::string& password) {
  if (!isatty(STDIN_FILENO)) return false;
  // The terminal itself, so that a report written to standard output never holds the prompt.
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  int in = tty >= 0 ? tty : STDIN_FILENO;
  int out = tty >= 0 ? tty : STDERR_FILENO;
  termios saved;
  if (tcgetattr(in, &saved) != 0) {
    if (tty >= 0) close(tty);
    return false;
  }
  termios quiet = saved;
  quiet.c_lflag &= ~(ECHO | ECHONL);
  // Echo goes off before the prompt shows, so nothing typed after it is ever echoed.
  bool ok = tcsetattr(in, TCSAFLUSH, &quiet) == 0;
  if (ok) {
    WriteAll(out, "Password for " + user + "@" + database + ": ");
    password.clear();
    ok = false;
    char c;
    // EOF, an error or an interrupt (EINTR: Ctrl-C) cancel the login.
    while (read(in, &c, 1) == 1) {
      if (c == '\n') {
        ok = true;
        break;
      }
      password += c;
    }
    tcsetattr(in, TCSAFLUSH, &saved);
    WriteAll(out, "\n");
  }
  if (!ok) {
    explicit_bzero(password.data(), password.size());
    password.clear();
  }
  if (tty >= 0) close(tty);
  return ok;
}

}  // namespace varno
