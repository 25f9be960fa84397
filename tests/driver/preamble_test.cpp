// The preamble's facts, stated here independently of the text in the program.
#include "preamble.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "fixture.h"

namespace {

// Items are numbered from 1 here and from 0 in the array, so item 130 is preamble_items[129]. The
// number is not checked and must lie within 1 to 130.
std::string item(int number) { return preamble_items[number - 1]; }

// Blanks immediately before an item's final newline(s).
int trailing_blanks(const std::string& text) {
  // Steps over one or two final newlines alike, so items 66 and 130 need no special case; an item
  // of newlines alone counts zero blanks.
  std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return 0;
  int blanks = 0;
  while (end != std::string::npos && text[end] == ' ') {
    ++blanks;
    // Ends the count at the front of the text. For two letters and two blanks, end goes 3, 2, 1
    // and the count is 2.
    end = end == 0 ? std::string::npos : end - 1;
  }
  return blanks;
}

TEST(Preamble, ItemsAndEmptyLines) {
  ASSERT_EQ(PREAMBLE_ITEMS, 130);
  int empty = 0;
  for (int n = 1; n <= 130; ++n) {
    const std::string text = item(n);
    SCOPED_TRACE("item " + std::to_string(n));
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '\n');
    if (text == "\n") ++empty;
    const bool double_newline =
        text.size() >= 2 && text.substr(text.size() - 2) == "\n\n";
    // Items 66 and 130 alone carry an empty line after their text, which is how 130 items make 132
    // lines.
    EXPECT_EQ(double_newline && text != "\n", n == 66 || n == 130);
    // Only the final newline(s) end a line: no item holds two lines.
    EXPECT_EQ(text.find('\n'), text.find_last_not_of('\n') + 1);
  }
  EXPECT_EQ(empty, 19);
}

TEST(Preamble, ListingLinesHaveTheirLengthsAndBlanks) {
  // Items 4 to 36: characters before the newline (a tab counts one), trailing
  // blanks.
  const int lengths[] = {87,  51, 0,  99, 0,  64, 64, 64,  64, 64, 0,
                         102, 0,  64, 64, 64, 64, 0,  103, 0,  64, 64,
                         64,  64, 64, 23, 64, 23, 64, 23,  64, 64, 51};
  const int blanks[] = {0,  0,  0,  8,  0,  15, 27, 29, 13, 27, 0,
                        8,  0,  13, 29, 12, 27, 0,  8,  0,  12, 29,
                        12, 28, 27, 1,  18, 1,  18, 1,  18, 28, 6};
  // The tables start at item 4, hence n - 4: item 7 has lengths[3], 99 characters, of which the
  // last 8 are blanks. Taking one off the size drops the newline; no item in this range ends in
  // two.
  for (int n = 4; n <= 36; ++n) {
    SCOPED_TRACE("item " + std::to_string(n));
    const std::string text = item(n);
    EXPECT_EQ(static_cast<int>(text.size()) - 1, lengths[n - 4]);
    EXPECT_EQ(trailing_blanks(text), blanks[n - 4]);
  }
}

TEST(Preamble, SourceLinesStartWithTwoTabs) {
  for (int n : {7, 15, 22}) {
    const std::string text = item(n);
    EXPECT_EQ(text.substr(0, 6), ";;; \t\t") << "item " << n;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 2) << "item " << n;
  }
}

TEST(Preamble, ReferenceMachineLinesHaveTheirBlanks) {
  for (int n = 37; n <= 130; ++n) {
    // Items 39 to 65 end in two blanks, except 46 and 60 with one.
    int expected = 2;
    if (n == 37 || n == 38 || n >= 66) expected = 0;
    if (n == 46 || n == 60) expected = 1;
    EXPECT_EQ(trailing_blanks(item(n)), expected) << "item " << n;
  }
  // Counts cannot be negative, so a zero sum means zero for each of the three items.
  EXPECT_EQ(trailing_blanks(item(1)) + trailing_blanks(item(2)) +
                trailing_blanks(item(3)),
            0);
}

TEST(Preamble, PercentSignIsPrintedAsItIs) {
  testing::internal::CaptureStdout();
  print_preamble();
  const std::string out = testing::internal::GetCapturedStdout();
  // Were the text passed to printf as its format, this percent sign and the blanks after it would
  // be read as a conversion.
  EXPECT_NE(out.find("jae .B4.3 ; Prob 82%      \n"), std::string::npos);
  std::string all;
  for (int n = 1; n <= 130; ++n) all += item(n);
  EXPECT_EQ(out, all);
  EXPECT_EQ(out.substr(0, 56),
            "Brakvel: FNV1A_CorvennaTRIADii vs CRC32_8slice, rev.6.\nN");
  EXPECT_EQ(out.substr(out.size() - 31), "The results on this computer:\n\n");
}

// Byte for byte the preamble of a run saved on a real machine; a difference is
// shown as the first line that differs.
TEST(Preamble, EqualsTheSavedRunsPreamble) {
  const std::string saved = saved_preamble();
  ASSERT_FALSE(saved.empty()) << "no saved run to compare with";
  testing::internal::CaptureStdout();
  print_preamble();
  const std::string printed = testing::internal::GetCapturedStdout();
  if (printed == saved) return;
  std::size_t at = 0;
  int line = 1;
  while (at < printed.size() && at < saved.size() && printed[at] == saved[at])
    line += printed[at++] == '\n';
  // The search starts before the difference, so a newline that itself differs still belongs to the
  // line it ends. The texts agree up to there, so one start serves both: if the fifth byte differs
  // and the third is a newline, at is 4, line is 2 and start is 3.
  const std::size_t from = printed.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t start = from == std::string::npos ? 0 : from + 1;
  ADD_FAILURE() << "line " << line << " differs:\n  printed: "
                << printed.substr(start, printed.find('\n', at) - start)
                << "\n  saved:   "
                << saved.substr(start, saved.find('\n', at) - start);
}

TEST(Preamble, RepeatedNote5Headings) {
  for (const char* heading :
       {"Fetching a 512MB block 1024 times i.e. 512GB ...\n",
        "Fetching a 64MB block 8*1024 times i.e. 512GB ...\n",
        "Fetching a 128KB block 4*1024*1024 times i.e. 512GB ...\n",
        "Fetching a 16KB block 8*4*1024*1024 times i.e. 512GB ...\n"}) {
    int seen = 0;
    for (int n = 1; n <= 130; ++n) seen += item(n) == heading;
    EXPECT_EQ(seen, 2) << heading;
  }
}

}  // namespace
