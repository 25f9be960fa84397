// The saved output of one complete run on a real machine
// (tests/fixtures/run.txt). Its preamble is a copy of the text made apart from
// the program's own table, so comparing the two checks every byte of either.
#ifndef HASHBENCH_TESTS_FIXTURE_H_
#define HASHBENCH_TESTS_FIXTURE_H_

#include <cstdio>
#include <string>

// The whole file, with any CR LF read as LF; empty if it cannot be read.
inline std::string saved_run() {
  std::string text;
  if (std::FILE* f = std::fopen(HASHBENCH_FIXTURES "/run.txt", "rb")) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
      text.append(chunk, got);
    std::fclose(f);
  }
  for (std::size_t cr; (cr = text.find("\r\n")) != std::string::npos;)
    text.erase(cr, 1);
  return text;
}

// The saved run's preamble: everything up to and including the closing line
// and the empty line after it; empty if the file does not hold one.
inline std::string saved_preamble() {
  const std::string text = saved_run();
  const std::string closing = "The results on this computer:\n\n";
  const std::size_t at = text.find(closing);
  return at == std::string::npos ? std::string()
                                 : text.substr(0, at + closing.size());
}

#endif  // HASHBENCH_TESTS_FIXTURE_H_
