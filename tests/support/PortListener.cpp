// A stand-in for whoever listens on a loopback port, run by tests/scripts/offline.sh --listener in
// a network namespace of its own: brings the namespace's loopback up, listens on 127.0.0.1 and
// ::1 at PORT (where the namespace has it), runs the command with VELMAROTINDECA_LISTENER_RECORD
// naming a file that gets one line per connection ("ADDRESS BYTES": the peer and the bytes it sent
// first) and VELMAROTINDECA_LISTENER_ADDRESSES the addresses listened on, and ends with the
// command's exit status. Every connection is closed once its first bytes are read.
// Usage: port_listener PORT COMMAND [ARGUMENT...]

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "port_listener: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

void BringLoopbackUp() {
  const int probe = socket(AF_INET, SOCK_DGRAM, 0);
  if (probe < 0) Die("socket");
  ifreq request{};
  std::strcpy(request.ifr_name, "lo");
  if (ioctl(probe, SIOCGIFFLAGS, &request) < 0) Die("reading the flags of lo");
  request.ifr_flags |= IFF_UP;
  if (ioctl(probe, SIOCSIFFLAGS, &request) < 0) Die("bringing lo up");
  close(probe);
}

// A listening socket on `address` (an IPv4 or IPv6 literal); -1 where the namespace lacks it.
int Listen(const char* address, int port) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address, &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v4;
  } else if (inet_pton(AF_INET6, address, &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    length = sizeof *v6;
  } else {
    return -1;
  }
  const int fd = socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) < 0 || listen(fd, 16) < 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string Peer(const sockaddr_storage& peer) {
  char text[INET6_ADDRSTRLEN] = "?";
  if (peer.ss_family == AF_INET)
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr, text, sizeof text);
  else
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr, text,
              sizeof text);
  return text;
}

// Takes one connection, reads what it sends within a second, records it, and closes it; the
// client sees the close only after the line is written.
void Take(int listener, int record) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  const int connection =
      accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (connection < 0) return;
  std::size_t received = 0;
  char buffer[4096];
  pollfd wait{connection, POLLIN, 0};
  if (poll(&wait, 1, 1000) > 0) {
    const ssize_t n = read(connection, buffer, sizeof buffer);
    if (n > 0) received = static_cast<std::size_t>(n);
  }
  const std::string line = Peer(peer) + " " + std::to_string(received) + "\n";
  if (write(record, line.data(), line.size()) != static_cast<ssize_t>(line.size())) Die("record");
  close(connection);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: port_listener PORT COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  BringLoopbackUp();
  std::vector<pollfd> listeners;
  std::string addresses;
  for (const char* address : {"127.0.0.1", "::1"}) {
    const int fd = Listen(address, port);
    if (fd < 0) continue;
    listeners.push_back({fd, POLLIN, 0});
    addresses += (addresses.empty() ? "" : " ") + std::string(address);
  }
  if (listeners.empty()) Die("listening on loopback");
  setenv("VELMAROTINDECA_LISTENER_ADDRESSES", addresses.c_str(), 1);

  char path[] = "/tmp/port-listener-XXXXXX";
  const int record = mkstemp(path);
  if (record < 0) Die("making the record file");
  setenv("VELMAROTINDECA_LISTENER_RECORD", path, 1);

  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    for (const pollfd& listener : listeners) close(listener.fd);
    close(record);
    execvp(argv[2], argv + 2);
    Die(argv[2]);
  }
  int status = 0;
  for (;;) {
    if (waitpid(child, &status, WNOHANG) == child) break;
    if (poll(listeners.data(), listeners.size(), 100) <= 0) continue;
    for (const pollfd& listener : listeners) {
      if (listener.revents & POLLIN) Take(listener.fd, record);
    }
  }
  unlink(path);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
