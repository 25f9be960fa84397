/*
 * Keeps the guard's line in step with the rows written and names the running cell. guard_output
 * sets the files and a count of zero; the writer from guarded_writer then renews the count after
 * each row or block end. cells_run stores a place that later GuardedCell objects join to their
 * kernel's name.
 */
#include "watchdog.h"

#include <mutex>
#include <utility>

#include "fatal_signals.h"
#include "interrupt.h"

namespace {

std::string cells_text(std::size_t cells) {
  return std::to_string(cells) + (cells == 1 ? " cell" : " cells");
}

std::string g_where;

// A writer whose rows the guard's line counts.
class GuardedWriter : public Writer {
 public:
  GuardedWriter(std::unique_ptr<Writer> inner, const OutputFile* file)
      : inner_(std::move(inner)), file_(file) {}
  void row(const Row& row) override {
    // The lock spans the write and the count, so no other holder of guard_mutex() sees a row
    // written but not yet counted.
    const std::lock_guard<std::mutex> lock(guard_mutex());
    inner_->row(row);
    counted();
  }
  void end_block(const std::vector<std::string>& kernels,
                 const std::vector<int>& team_sizes) override {
    const std::lock_guard<std::mutex> lock(guard_mutex());
    inner_->end_block(kernels, team_sizes);
    counted();
  }
  void end_sweep() override {
    const std::lock_guard<std::mutex> lock(guard_mutex());
    inner_->end_sweep();
  }
  bool ok() const override { return inner_->ok(); }

 private:
  void counted() {
    // Takes the inner writer's own total instead of adding one per call; callers already hold
    // guard_mutex().
    cells_written_ = inner_->cells_written();
    guard_kept(kept_words(cells_written_, file_), cells_written_ > 0);
  }

  std::unique_ptr<Writer> inner_;
  // Not owned: it must outlive this writer, as counted() reads its paths each time. Null means
  // standard output.
  const OutputFile* file_;
};

}  // namespace

StopAsked cores_stop_asked() {
  if (!stop_asked.load()) return {};
  const int status = stop_status.load();
  // Any status but kTerminatedStatus reads as interrupted.
  return {status,
          status == kTerminatedStatus ? "terminated (SIGTERM)" : "interrupted"};
}

std::string kept_words(std::size_t cells, const OutputFile* file) {
  // A direct file has no partial copy to name, so it is worded like standard output; zero cells
  // then give an empty string.
  if (file == nullptr || file->direct())
    return cells > 0 ? " (after " + cells_text(cells) + ")" : std::string();
  const std::string left = file->path() + " left as it was";
  if (cells == 0) return "; nothing kept, " + left;
  return "; " + cells_text(cells) + " kept in " + file->partial_path() + ", " +
         left;
}

void guard_output(const OutputFile* file) {
  if (file != nullptr && !file->direct())
    guard_files(file->temporary_path(), file->partial_path(),
                file->stdio_file());
  guard_kept(kept_words(0, file), false);
}

std::unique_ptr<Writer> guarded_writer(std::unique_ptr<Writer> writer,
                                       const OutputFile* file) {
  return std::make_unique<GuardedWriter>(std::move(writer), file);
}

void cells_run(const std::string& where) { g_where = where; }

GuardedCell::GuardedCell(const std::string& kernel, double estimate) {
  guard_enter(g_where.empty() ? kernel : kernel + " " + g_where, estimate);
}

SignalStack::SignalStack() : stack_(own_signal_stack()) {}

SignalStack::~SignalStack() { drop_signal_stack(stack_); }
