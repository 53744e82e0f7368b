/*
 * Runs the service binary as a child process inside a throwaway installation and talks to it over
 * loopback TCP. Install makes a temporary root and copies in the binary named by an environment
 * variable. Service forks and execs that copy, through Wine when configured, with its error output
 * appended to a file; wait_until_serving then polls the port file and pings until the service
 * answers. Client and exchange send raw request bytes and read until the peer closes or time runs
 * out, and split_reply cuts the status and body from that. Two suite-wide environments first
 * prepare a Wine prefix and refuse to run while another instance already answers in the port
 * range.
 */
#include "harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "answers.h"

namespace blackbox {
namespace fs = std::filesystem;

// An unset variable and an empty one both come back as the empty string, so callers cannot tell
// them apart.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The condition is tested before the deadline on each pass, so one last test still happens after
// the sleep that crosses the deadline.
bool eventually(const std::function<bool()>& condition, milliseconds limit, milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

// kPing must contain the version text being replaced; only its first occurrence changes.
std::string ping_answer(const std::string& version) {
  std::string answer = expected::kPing;
  answer.replace(answer.find("1.5.0"), 5, version);
  return answer;
}

namespace {

// mkdtemp fills in the trailing X's in place and creates the directory; on failure an empty path
// comes back.
fs::path make_temp_dir(const char* stem) {
  std::string pattern = (fs::temp_directory_path() / (std::string(stem) + "-XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Wine runs get a prefix of their own, made once for the whole suite.
class WinePrefix : public ::testing::Environment {
 public:
  // Outside Wine the prefix stays empty, which TearDown reads as nothing to clean up. The
  // variables are set in the test process itself, so every later child, each service start
  // included, inherits them.
  void SetUp() override {
    if (!under_wine()) return;
    prefix_ = make_temp_dir("tessavin-wineprefix");
    setenv("WINEPREFIX", prefix_.c_str(), 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
    // Keep Wine on ALSA even where a sound server is reachable.
    setenv("PULSE_SERVER", "unix:/nonexistent", 1);
    ASSERT_EQ(run_command({env("TESSAVIN_WINE"), "wineboot", "--init"}), 0);
  }
  // Stops the Wine server beside the configured wine binary before the prefix is removed.
  void TearDown() override {
    if (prefix_.empty()) return;
    const fs::path server = fs::path(env("TESSAVIN_WINE")).parent_path() / "wineserver";
    run_command({server.string(), "-k"});
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);
  }

 private:
  fs::path prefix_;
};

// Registered during static initialisation; gtest takes ownership and runs SetUp before the first
// test.
const auto* const kWinePrefix = ::testing::AddGlobalTestEnvironment(new WinePrefix);

constexpr int kFirstPort = 17632;
constexpr int kLastPort = 17641;

constexpr char kAlreadyRunning[] =
    "The service exited at once with code 0, which is what it does when another instance "
    "already runs as this user in this login session (a scripts/run of yours, or one started "
    "at login, is enough). These tests start the service themselves: stop that instance and "
    "run them again.";

// Every start of the service here must be the only instance of its user and
// session, on a port range of its own. One started elsewhere, such as a
// developer's scripts/run, would make each start exit 0 as already running
// and each round trip fail with nothing to go on; so say it once, up front.
class NoOtherService : public ::testing::Environment {
 public:
  // Any port in the range that accepts a connection is pinged for up to 2 s. Only a reply carrying
  // the service's marker fails the suite, so a port held by some other program is passed over.
  void SetUp() override {
    for (int port = kFirstPort; port <= kLastPort; ++port) {
      Client client(port);
      if (!client.connected()) continue;
      client.send("GET /api/ping HTTP/1.1\r\n\r\n");
      if (client.read_all(milliseconds(2000)).received.find("zelvo-tessavin") !=
          std::string::npos) {
        FAIL() << "Another instance of the service already answers on 127.0.0.1:" << port
               << ". These tests start the service themselves and need the port range "
               << kFirstPort << "-" << kLastPort
               << " and the per-user single-instance guard to themselves: stop that instance "
                  "(a scripts/run of yours, or one started at login) and run them again.";
      }
    }
  }
};

const auto* const kNoOtherService = ::testing::AddGlobalTestEnvironment(new NoOtherService);

void close_abortively(int fd) {
  // An abortive close leaves no TIME_WAIT behind on the service's port, which
  // would otherwise push later starts up the port range.
  linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  close(fd);
}

// The cast keeps only the low 16 bits, so port must already lie in 0 to 65535.
sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  return address;
}

}  // namespace

bool under_wine() { return !env("TESSAVIN_WINE").empty(); }
bool sanitized() { return env("TESSAVIN_SANITIZED") == "1"; }

// base_directory may nest app below the fresh root, so the service can be placed at any depth.
// copy_file throws if the source is missing, and the copy keeps the source's file name.
Install::Install(const fs::path& base_directory) {
  root = make_temp_dir("tessavin-blackbox");
  app = root / base_directory;
  fs::create_directories(app);
  const fs::path source = env("TESSAVIN_SERVER");
  if (source.empty()) throw std::runtime_error("TESSAVIN_SERVER names no binary to test");
  binary = app / source.filename();
  fs::copy_file(source, binary);
}

// Removing root takes app and everything the service wrote with it; errors are ignored so the
// destructor never throws.
Install::~Install() {
  std::error_code ignored;
  fs::remove_all(root, ignored);
}

// Keeps each line that does not begin with the service's own prefix, since rfind with position 0
// matches only at the start of the line.
std::string Install::foreign_output() const {
  std::istringstream lines(read_file(stderr_path()));
  std::string foreign;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("Tessavin Server: ", 0) != 0) foreign += line + "\n";
  }
  return foreign;
}

// Sorted, so tests can compare whole installs regardless of directory iteration order.
std::vector<std::string> Install::tree() const {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(app)) {
    found.push_back(fs::relative(entry.path(), app).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// Under Wine the first argument is the Wine binary and the service copy comes second.
Service::Service(const Install& where, StartOptions options) : install(where) {
  std::vector<std::string> argv;
  if (under_wine()) argv.push_back(env("TESSAVIN_WINE"));
  argv.push_back(install.binary.string());
  const std::string errors = install.stderr_path().string();
  // Taken before fork so the child can check that its parent is still this process.
  const pid_t test = getpid();
  pid = fork();
  if (pid == 0) {
    // Should the test die without stopping it, the service goes too, rather
    // than staying on to make every later start exit as already running.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, the death signal would never come; comparing the
    // parent pid catches that window and exits with 125.
    if (getppid() != test) _exit(125);
    // Outside the base directory, so that a relative fallback would show.
    if (chdir(install.root.c_str()) != 0) _exit(126);
    // Soft and hard limits are both set to the given byte count; zero leaves the limit alone.
    if (options.address_space_limit) {
      rlimit limit{options.address_space_limit, options.address_space_limit};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (options.self_update)
      unsetenv("ZELVO_NO_SELF_UPDATE");
    else
      setenv("ZELVO_NO_SELF_UPDATE", "1", 1);
    // Applied after the self-update switch, so a test's own environment can override it.
    for (const auto& [name, value] : options.environment) setenv(name.c_str(), value.c_str(), 1);
    // Under Wine both output streams go to /dev/null, so the error file stays empty and
    // foreign_output effectively checks native runs only.
    const int null = open("/dev/null", O_RDWR);
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(null, 0);
    dup2(under_wine() ? null : err, 1);
    dup2(under_wine() ? null : err, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The exit codes 125, 126 and 127 mark which step in the child failed; 127 means execv itself
    // failed.
    execv(args[0], args.data());
    _exit(127);
  }
}

Service::~Service() { kill(); }

// Reaps without blocking. A child killed by SIGKILL (9) records 128 + 9 = 137. Once reaped, pid is
// -1 and later calls return false without calling waitpid.
bool Service::running() {
  if (pid < 0) return false;
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) == pid) {
    exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid = -1;
    return false;
  }
  return true;
}

// Returns -1 if the service still runs at the deadline, checking every 20 ms.
int Service::wait_for_exit(milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return exit_code;
}

// Death is checked before the deadline, so an early exit is reported as such. The port file must
// hold exactly five characters, such as 17632; a missing or half-written file reads as something
// else and is retried 50 ms later. The ping confirms the port belongs to this service.
int Service::wait_until_serving(milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const fs::path port_file = install.app / "service_port.txt";
  for (;;) {
    if (!running()) {
      // Exit code 0 before serving is the service's answer to another
      // instance holding the single-instance guard.
      if (exit_code == 0) ADD_FAILURE() << kAlreadyRunning;
      return 0;
    }
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    const std::string digits = read_file(port_file);
    if (digits.size() == 5) {
      const int port = std::atoi(digits.c_str());
      if (exchange(port, "GET /api/ping HTTP/1.1\r\n\r\n").received.find("zelvo-tessavin") !=
          std::string::npos) {
        return port;
      }
    }
    std::this_thread::sleep_for(milliseconds(50));
  }
}

// running() reaps a child that has already exited, so no signal is sent to a pid that is gone.
void Service::kill() {
  if (!running()) return;
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// fd ends up as -1 when either socket or connect fails.
Client::Client(int port) {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = loopback(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    fd = -1;
  }
}

Client::~Client() {
  if (fd >= 0) close_abortively(fd);
}

// Loops because send may accept only part of the buffer; MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE that would end the test process.
bool Client::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void Client::finish_sending() { shutdown(fd, SHUT_WR); }

// closed is set only when recv reports end of stream or an error. If the deadline comes first, the
// bytes so far come back with closed still false. A poll that times out or is interrupted just
// recomputes the time left.
Exchange Client::read_all(milliseconds limit) {
  Exchange result;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return result;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      result.closed = true;
      return result;
    }
    result.received.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads nothing; poll also returns positive for an error or hang-up on the socket.
bool Client::anything_within(milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, static_cast<int>(limit.count())) > 0;
}

// If the connection fails, the result is empty and not marked closed.
Exchange exchange(int port, const std::string& request) {
  Client client(port);
  if (!client.connected()) return {};
  client.send(request);
  return client.read_all();
}

// For "HTTP/1.1 200 OK\r\n...\r\n\r\nabc" the status is "200 OK" and the body "abc"; anything
// without that first line and a blank line gives a default Reply.
Reply split_reply(const std::string& received) {
  Reply reply;
  const auto line_end = received.find("\r\n");
  const auto head_end = received.find("\r\n\r\n");
  if (received.rfind("HTTP/1.1 ", 0) != 0 || line_end == std::string::npos ||
      head_end == std::string::npos) {
    return reply;
  }
  reply.status = received.substr(9, line_end - 9);
  reply.body = received.substr(head_end + 4);
  return reply;
}

// Each head line must end in CRLF; the final CRLF closes the header block.
Reply get(int port, const std::string& target, const std::string& head_lines) {
  const Exchange got = blackbox::exchange(
      port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + head_lines + "\r\n");
  EXPECT_TRUE(got.closed) << target;
  return split_reply(got.received);
}

// A missing file yields an empty string, which wait_until_serving relies on while the port file
// does not exist yet.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// SO_REUSEADDR lets the bind succeed despite leftover TIME_WAIT connections; fd is -1 if bind or
// listen fails.
PortHolder::PortHolder(int port) {
  fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback(port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 4) != 0) {
    close(fd);
    fd = -1;
  }
}

PortHolder::~PortHolder() {
  if (fd >= 0) close(fd);
}

namespace {

// In a child: becomes the program, with standard output and error on the
// descriptors given; never returns.
[[noreturn]] void become(const std::vector<std::string>& argv, int out, int err) {
  // A descriptor of -1 for out or err sends that stream to /dev/null.
  const int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(out < 0 ? null : out, 1);
  dup2(err < 0 ? null : err, 2);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execv(args[0], args.data());
  _exit(127);
}

}  // namespace

pid_t start_command(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) become(argv, -1, -1);
  return pid;
}

// The child's standard output is the pipe's write end, and any bytes on it count as ready. The
// parent closes its own copy of the write end so that the child's exit shows as end of file. If
// fork fails, nothing arrives within limit or the pipe closes empty, the child is killed and -1 is
// returned.
pid_t start_until_ready(const std::vector<std::string>& argv, const std::string& errors,
                        milliseconds limit) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    become(argv, ready[1],
           errors.empty() ? -1 : open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644));
  }
  close(ready[1]);
  pollfd p{ready[0], POLLIN, 0};
  char buffer[16] = {};
  if (pid < 0 || poll(&p, 1, static_cast<int>(limit.count())) <= 0 ||
      read(ready[0], buffer, sizeof buffer - 1) <= 0) {
    stop_process(pid);
  }
  close(ready[0]);
  return pid;
}

// Resets the caller's pid to -1, so a second call returns at once.
void stop_process(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// A child ended by a signal gives -1 rather than an exit status.
int run_command(const std::vector<std::string>& argv) {
  const pid_t pid = start_command(argv);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace blackbox
