// The guard over foreign code: the texts of its lines made beforehand, the
// fault handler that writes them, and the watchdog thread.
#include "guard.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "fatal_signals.h"

namespace {

// A text made beforehand, read by the handler: two copies, the one being
// made and the one published.
struct Text {
  char bytes[2][1024] = {};
  std::size_t lengths[2] = {};
  std::atomic<int> published{0};

  void set(const std::string& text) {
    const int next = 1 - published.load();
    const std::size_t n = std::min(text.size(), sizeof bytes[0]);
    std::memcpy(bytes[next], text.data(), n);
    lengths[next] = n;
    published.store(next);
  }
};

struct Guard {
  char program[64] = {};
  StopAsked (*stop)() = nullptr;
  Text subject;
  Text tail;
  char temporary[4096] = {};
  char partial[4096] = {};
  std::intptr_t handle = -1;
  std::atomic<bool> keep{false};
  std::atomic<bool> running{false};
  std::atomic<std::int64_t> started_ns{0};
  std::atomic<std::int64_t> limit_ns{0};
  std::atomic<bool> disarmed{false};
  std::atomic<bool> ending{false};  // a fault's or the watchdog's end began
  double fixed_limit = 0;
  std::mutex mutex;
  char line[4096] = {};
  std::size_t line_length = 0;
};

// Never freed: the watchdog may read it while the program exits.
Guard& guard() {
  static Guard* const g = new Guard;
  return *g;
}

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void append(const char* text, std::size_t length) {
  Guard& g = guard();
  const std::size_t n = std::min(length, sizeof g.line - g.line_length);
  std::memcpy(g.line + g.line_length, text, n);
  g.line_length += n;
}

void append(const char* text) { append(text, std::strlen(text)); }

void append(const Text& text) {
  const int at = text.published.load();
  append(text.bytes[at], text.lengths[at]);
}

// The output's files as the line says, then the line, then the end.
[[noreturn]] void finish(int status) {
  Guard& g = guard();
  if (g.temporary[0] != '\0') {
    close_file_now(g.handle);
    if (!g.keep.load() || !rename_file_now(g.temporary, g.partial))
      remove_file_now(g.temporary);
  }
  append(g.tail);
  append("\n");
  write_error_now(g.line, g.line_length);
  end_process_now(status);
}

// One end at a time: a second fault, or the watchdog after a fault, waits for
// the first to end the process.
void claim_the_end() {
  if (!guard().ending.exchange(true)) return;
  for (;;) {
  }
}

void on_fault(const char* words) {
  Guard& g = guard();
  if (!g.running.load() || g.disarmed.load()) {
    default_fatal_action(words);
    return;
  }
  claim_the_end();
  append(g.program);
  append(": ");
  append(g.subject);
  append(" crashed (");
  append(words);
  append(")");
  finish(1);
}

// The watchdog's end: `head` before the tail, with mutex held for good.
void end_by_watchdog(int status, const std::string& head) {
  Guard& g = guard();
  g.mutex.lock();
  if (g.disarmed.load()) {
    g.mutex.unlock();
    return;
  }
  claim_the_end();
  append(g.program);
  append(": ");
  append(head.data(), head.size());
  finish(status);
}

// How long a stop asked may wait for the program to stop between cells itself.
constexpr std::int64_t kStopGraceNs = 500'000'000;
constexpr auto kTick = std::chrono::milliseconds(20);

void watch() {
  Guard& g = guard();
  std::int64_t stop_seen = 0;
  while (!g.disarmed.load()) {
    std::this_thread::sleep_for(kTick);
    const std::int64_t now = now_ns();
    const StopAsked stop = g.stop != nullptr ? g.stop() : StopAsked{};
    if (stop.status != 0) {
      if (stop_seen == 0) stop_seen = now;
      if (now - stop_seen >= kStopGraceNs)
        end_by_watchdog(stop.status, stop.words);
    }
    if (!g.running.load()) continue;
    const std::int64_t limit = g.limit_ns.load();
    if (now - g.started_ns.load() <= limit) continue;
    const int at = g.subject.published.load();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g",
                  static_cast<double>(limit) * 1e-9);
    end_by_watchdog(1, std::string(g.subject.bytes[at], g.subject.lengths[at]) +
                           " did not return within " + seconds + " s");
  }
}

}  // namespace

void guard_foreign_code(const char* program, StopAsked (*stop)()) {
  Guard& g = guard();
  std::snprintf(g.program, sizeof g.program, "%s", program);
  g.stop = stop;
  catch_fatal_signals(on_fault);
  std::thread(watch).detach();
}

void guard_time_limit(double seconds) { guard().fixed_limit = seconds; }

double guard_limit_of(double estimate) {
  const double fixed = guard().fixed_limit;
  return fixed > 0 ? fixed : std::max(kLeastHangSeconds, 10 * estimate);
}

void guard_enter(const std::string& subject, double estimate) {
  Guard& g = guard();
  g.running.store(false);
  g.subject.set(subject);
  g.limit_ns.store(static_cast<std::int64_t>(guard_limit_of(estimate) * 1e9));
  g.started_ns.store(now_ns());
  g.running.store(true);
}

void guard_leave() { guard().running.store(false); }

void guard_files(const std::string& temporary, const std::string& partial,
                 std::FILE* file) {
  Guard& g = guard();
  g.handle = file != nullptr ? file_handle(file) : -1;
  std::snprintf(g.temporary, sizeof g.temporary, "%s", temporary.c_str());
  std::snprintf(g.partial, sizeof g.partial, "%s", partial.c_str());
}

void guard_kept(const std::string& tail, bool keep) {
  Guard& g = guard();
  g.tail.set(tail);
  g.keep.store(keep);
}

std::mutex& guard_mutex() { return guard().mutex; }

void guard_disarm() {
  Guard& g = guard();
  const std::lock_guard<std::mutex> lock(g.mutex);
  g.disarmed.store(true);
  g.running.store(false);
}
