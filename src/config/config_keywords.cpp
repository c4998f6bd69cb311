#include "config/config_keywords.h"

#include <algorithm>
#include <string>

#include "base/dos_text.h"
#include "config/config_tokens.h"

namespace {

// Long enough for the longest keyword and a letter or two more.
constexpr std::size_t kWordChars = 14;

}  // namespace

int config_edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the table: two letters swapped count as one edit.
  const std::size_t n = b.size();
  std::vector<int> before(n + 1), last(n + 1), row(n + 1);
  for (std::size_t j = 0; j <= n; ++j) last[j] = static_cast<int>(j);
  auto same = [](char x, char y) { return ascii_upper(x) == ascii_upper(y); };
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= n; ++j) {
      row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
      if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
        row[j] = std::min(row[j], before[j - 2] + 1);
      }
    }
    before.swap(last);
    last.swap(row);
  }
  return last[n];
}

std::string_view config_nearest_keyword(std::string_view word) {
  std::string_view best;
  int best_distance = 0;
  for (std::string_view k : config_keywords()) {
    int d = config_edit_distance(word, k);
    if (best.empty() || d < best_distance) {
      best = k;
      best_distance = d;
    }
  }
  // One slip in a short keyword, two in a long one.
  const int near = best.size() >= 8 ? 2 : 1;
  return best_distance <= near ? best : std::string_view();
}

bool config_odd_line(std::string_view line, ConfigOddLine* out) {
  std::size_t start = 0;
  while (start < line.size() && config_is_space(line[start])) ++start;
  if (start == line.size() || line[start] == '#') return false;
  std::string_view rest = line.substr(start);
  *out = ConfigOddLine{};
  if (start > 0) {
    std::string_view keyword = config_keyword_at(rest);
    if (!keyword.empty()) {
      out->kind = ConfigOddLine::Kind::kBlankBefore;
      out->keyword = keyword;
      return true;
    }
  }
  // The first word: up to its colon, or to white space, a comma or a "#".
  std::size_t end = 0;
  while (end < rest.size() && end < kWordChars) {
    char c = rest[end];
    if (config_is_space(c) || c == ',' || c == '#') break;
    ++end;
    if (c == ':') break;
  }
  out->kind = ConfigOddLine::Kind::kUnknown;
  // Only printable characters are shown.
  for (char c : rest.substr(0, end)) {
    auto u = static_cast<unsigned char>(c);
    out->word.push_back(u >= 32 && u <= 126 ? c : '?');
  }
  out->keyword = config_nearest_keyword(out->word);
  return true;
}
