// A point-to-point link with a fixed one-way delay, for measuring the
// installer over a path with a real round-trip time on a machine whose kernel
// has no netem. Two TUN devices are joined by this process: every IP packet
// read from one is written into the other once the delay has passed. The
// benchmark script moves one device into a network namespace and gives both
// ends addresses of a private /30, so the link only ever carries traffic
// between this machine's own namespaces.
//
// It also counts TCP connection attempts (SYN without ACK) in each direction
// and keeps the counts in a small text file, so that a benchmark can tell how
// many connections a run opened.
//
//   varnel_delay_link --devices NAME_A NAME_B --delay-ms 10 --counts FILE
//
// Prints "ready" once both devices exist; runs until SIGTERM or SIGINT, and
// the devices vanish with it.

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

int open_tun(const std::string& name) {
  int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  ifreq request{};
  request.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(request.ifr_name, name.c_str(), IFNAMSIZ - 1);
  if (::ioctl(fd, TUNSETIFF, &request) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A TCP segment that opens a connection: SYN set, ACK clear.
bool is_connection_attempt(const char* packet, std::size_t length) {
  if (length < 20 || (static_cast<unsigned char>(packet[0]) >> 4) != 4) return false;
  std::size_t header = (static_cast<unsigned char>(packet[0]) & 0x0f) * 4u;
  if (static_cast<unsigned char>(packet[9]) != 6 || length < header + 14) return false;
  auto flags = static_cast<unsigned char>(packet[header + 13]);
  return (flags & 0x02) != 0 && (flags & 0x10) == 0;
}

struct Packet {
  Clock::time_point due;
  std::vector<char> bytes;
};

struct Direction {
  int from = -1;
  int to = -1;
  std::deque<Packet> in_flight;
  unsigned long connection_attempts = 0;
  unsigned long packets = 0;
  unsigned long long bytes = 0;
};

void write_counts(const std::filesystem::path& file, const std::array<Direction, 2>& directions) {
  std::filesystem::path temporary = file;
  temporary += ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << "a_to_b_connections " << directions[0].connection_attempts << "\n"
        << "b_to_a_connections " << directions[1].connection_attempts << "\n"
        << "a_to_b_packets " << directions[0].packets << "\n"
        << "b_to_a_packets " << directions[1].packets << "\n"
        << "a_to_b_bytes " << directions[0].bytes << "\n"
        << "b_to_a_bytes " << directions[1].bytes << "\n";
  }
  std::error_code ignored;
  std::filesystem::rename(temporary, file, ignored);
}

int usage() {
  std::fputs("usage: varnel_delay_link --devices NAME_A NAME_B --delay-ms MS --counts FILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name_a, name_b;
  long delay_ms = -1;
  std::filesystem::path counts_file;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--devices" && i + 2 < argc) {
      name_a = argv[++i];
      name_b = argv[++i];
    } else if (option == "--delay-ms" && i + 1 < argc) {
      delay_ms = std::strtol(argv[++i], nullptr, 10);
    } else if (option == "--counts" && i + 1 < argc) {
      counts_file = argv[++i];
    } else {
      return usage();
    }
  }
  if (name_a.empty() || name_b.empty() || delay_ms < 0 || counts_file.empty()) return usage();
  const auto delay = std::chrono::milliseconds(delay_ms);

  std::array<Direction, 2> directions;
  int a = open_tun(name_a);
  int b = open_tun(name_b);
  if (a < 0 || b < 0) {
    std::fprintf(stderr, "varnel_delay_link: cannot create TUN devices %s and %s: %s\n", name_a.c_str(),
                 name_b.c_str(), std::strerror(errno));
    return 1;
  }
  directions[0].from = a;
  directions[0].to = b;
  directions[1].from = b;
  directions[1].to = a;
  write_counts(counts_file, directions);

  struct sigaction action {};
  action.sa_handler = request_stop;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  std::puts("ready");
  std::fflush(stdout);

  std::array<char, 65536> buffer{};
  while (!stop_requested) {
    Clock::time_point now = Clock::now();
    // Deliver what is due; each direction's queue is in order of arrival and
    // the delay is fixed, so only the fronts need looking at.
    Clock::time_point next_due = now + std::chrono::seconds(1);
    for (Direction& direction : directions) {
      while (!direction.in_flight.empty() && direction.in_flight.front().due <= now) {
        const auto& bytes = direction.in_flight.front().bytes;
        // A full receive queue on the far side drops the packet, as a
        // congested link would; TCP sends it again.
        (void)::write(direction.to, bytes.data(), bytes.size());
        direction.in_flight.pop_front();
      }
      if (!direction.in_flight.empty() && direction.in_flight.front().due < next_due) {
        next_due = direction.in_flight.front().due;
      }
    }

    std::array<pollfd, 2> waiting{pollfd{a, POLLIN, 0}, pollfd{b, POLLIN, 0}};
    auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next_due - Clock::now());
    if (wait.count() < 0) wait = std::chrono::nanoseconds(0);
    timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                     static_cast<long>(wait.count() % 1'000'000'000)};
    int ready = ::ppoll(waiting.data(), waiting.size(), &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      std::perror("varnel_delay_link: ppoll");
      return 1;
    }
    bool counted = false;
    for (std::size_t i = 0; i < directions.size(); ++i) {
      if ((waiting[i].revents & POLLIN) == 0) continue;
      Direction& direction = directions[i];
      while (true) {
        ssize_t length = ::read(direction.from, buffer.data(), buffer.size());
        if (length <= 0) break;
        Clock::time_point arrived = Clock::now();
        if (is_connection_attempt(buffer.data(), static_cast<std::size_t>(length))) {
          ++direction.connection_attempts;
          counted = true;
        }
        ++direction.packets;
        direction.bytes += static_cast<unsigned long long>(length);
        direction.in_flight.push_back(
            {arrived + delay, std::vector<char>(buffer.data(), buffer.data() + length)});
      }
    }
    if (counted) write_counts(counts_file, directions);
  }
  write_counts(counts_file, directions);
  ::close(a);
  ::close(b);
  return 0;
}
