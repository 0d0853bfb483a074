#include "text_diff.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string_view>

#include "inspect_text.h"
#include "shown_text.h"

namespace {

struct Line {
  std::string_view bytes;  // with its "\n", where it has one: a last line without is another line
  std::size_t hash;        // of bytes, so that most lines that differ are told apart at once
};

std::vector<Line> lines_of(const std::string& text) {
  std::vector<Line> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::size_t stop = end == std::string::npos ? text.size() : end + 1;
    const std::string_view bytes(text.data() + start, stop - start);
    lines.push_back({bytes, std::hash<std::string_view>{}(bytes)});
    start = stop;
  }
  return lines;
}

bool same_line(const Line& a, const Line& b) {
  return a.hash == b.hash && a.bytes == b.bytes;
}

enum class Edit { KEEP, REMOVE, ADD };

// One line of the diff: kept (both indexes), removed (old_index) or added (new_index).
struct Step {
  Edit edit;
  std::size_t old_index;
  std::size_t new_index;
};

// Appends to steps the fewest lines removed and added that turn the n lines at a into the m lines
// at b, with the kept lines between them, indexes counted from first_old and first_new. Returns
// false, appending nothing, when that takes more than limit lines removed and added.
bool add_shortest_edit(const Line* const a, const std::size_t n, const Line* const b,
                       const std::size_t m, const std::size_t limit, const std::size_t first_old,
                       const std::size_t first_new, std::vector<Step>* const steps) {
  const auto most = static_cast<std::ptrdiff_t>(std::min(limit, n + m));
  const auto old_count = static_cast<std::ptrdiff_t>(n);
  const auto new_count = static_cast<std::ptrdiff_t>(m);
  // furthest[k + offset]: how far into a the furthest path on diagonal k (x - y) has come.
  const std::ptrdiff_t offset = most + 1;
  const auto width = static_cast<std::size_t>(2 * most + 3);
  std::vector<std::ptrdiff_t> furthest(width, 0);
  // A copy of furthest as each round began, to walk the path back: (limit + 1)^2 numbers or so.
  std::vector<std::ptrdiff_t> rounds;
  // Whether the path to diagonal k in round d comes down from k + 1 (a line added) rather than
  // across from k - 1 (a line removed). Chosen as Myers chooses, it gives each run of changed
  // lines with the lines removed before the lines added, as diff -u shows them.
  const auto comes_down = [](const std::ptrdiff_t* const v, const std::ptrdiff_t k,
                             const std::ptrdiff_t d) {
    return k == -d || (k != d && v[k - 1] < v[k + 1]);
  };
  for (std::ptrdiff_t d = 0; d <= most; ++d) {
    rounds.insert(rounds.end(), furthest.begin(), furthest.end());
    const std::ptrdiff_t* const v = furthest.data() + offset;
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = comes_down(v, k, d) ? v[k + 1] : v[k - 1] + 1;
      std::ptrdiff_t y = x - k;
      while (x < old_count && y < new_count && same_line(a[x], b[y])) {
        ++x;
        ++y;
      }
      furthest[static_cast<std::size_t>(k + offset)] = x;
      if (x < old_count || y < new_count) continue;
      // Found in d edits: back from the end, round by round.
      std::vector<Step> path;
      for (std::ptrdiff_t round = d; round >= 0; --round) {
        const std::ptrdiff_t* const before =
            rounds.data() + static_cast<std::size_t>(round) * width + offset;
        const std::ptrdiff_t diagonal = x - y;
        const std::ptrdiff_t from =
            comes_down(before, diagonal, round) ? diagonal + 1 : diagonal - 1;
        const std::ptrdiff_t from_x = before[from];
        const std::ptrdiff_t from_y = from_x - from;
        for (; x > from_x && y > from_y; --x, --y) {
          path.push_back(
              {Edit::KEEP, static_cast<std::size_t>(x - 1), static_cast<std::size_t>(y - 1)});
        }
        if (round > 0) {
          if (x == from_x) {
            path.push_back({Edit::ADD, 0, static_cast<std::size_t>(y - 1)});
          } else {
            path.push_back({Edit::REMOVE, static_cast<std::size_t>(x - 1), 0});
          }
        }
        x = from_x;
        y = from_y;
      }
      for (auto step = path.rbegin(); step != path.rend(); ++step) {
        steps->push_back({step->edit, step->old_index + first_old, step->new_index + first_new});
      }
      return true;
    }
  }
  return false;
}

bool has_old_line(const Step& step) {
  return step.edit != Edit::ADD;
}

bool has_new_line(const Step& step) {
  return step.edit != Edit::REMOVE;
}

// "-a,b": b lines from line a, counted from 1; with no line, a is the line before them.
std::string hunk_range(const char sign, const std::size_t before, const std::size_t count) {
  return sign + std::to_string(count == 0 ? before : before + 1) + "," + std::to_string(count);
}

void add_line(const char sign, const Line& line, std::vector<std::string>* const lines) {
  const bool ended = !line.bytes.empty() && line.bytes.back() == '\n';
  const std::size_t length = line.bytes.size() - (ended ? 1 : 0);
  lines->push_back(sign + shown_text(std::string(line.bytes.substr(0, length)), Shown::READ_BACK));
  if (!ended) lines->push_back("\\ No newline at end of file");
}

// The hunks of steps, each change with TEXT_CONTEXT_LINES kept lines around it: changes at most
// twice that many kept lines apart share a hunk, as in diff -u.
std::vector<std::string> hunks(const std::vector<Step>& steps, const std::vector<Line>& old_lines,
                               const std::vector<Line>& new_lines) {
  std::vector<std::string> lines;
  std::size_t old_before = 0;  // old lines before steps[at]
  std::size_t new_before = 0;
  std::size_t at = 0;
  const auto advance = [&](const std::size_t to) {
    for (; at < to; ++at) {
      if (has_old_line(steps[at])) ++old_before;
      if (has_new_line(steps[at])) ++new_before;
    }
  };
  for (;;) {
    const auto change = std::find_if(steps.begin() + static_cast<std::ptrdiff_t>(at), steps.end(),
                                     [](const Step& step) { return step.edit != Edit::KEEP; });
    if (change == steps.end()) return lines;
    const auto first = static_cast<std::size_t>(change - steps.begin());
    std::size_t last = first;
    for (std::size_t i = first; i < steps.size() && i - last <= 2 * TEXT_CONTEXT_LINES + 1; ++i) {
      if (steps[i].edit != Edit::KEEP) last = i;
    }
    const std::size_t start =
        std::max(at, first >= TEXT_CONTEXT_LINES ? first - TEXT_CONTEXT_LINES : 0);
    const std::size_t end = std::min(steps.size(), last + TEXT_CONTEXT_LINES + 1);
    advance(start);
    std::size_t old_count = 0;
    std::size_t new_count = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (has_old_line(steps[i])) ++old_count;
      if (has_new_line(steps[i])) ++new_count;
    }
    lines.push_back("@@ " + hunk_range('-', old_before, old_count) + " " +
                    hunk_range('+', new_before, new_count) + " @@");
    for (std::size_t i = start; i < end; ++i) {
      const Step& step = steps[i];
      switch (step.edit) {
        case Edit::KEEP:
          add_line(' ', old_lines[step.old_index], &lines);
          break;
        case Edit::REMOVE:
          add_line('-', old_lines[step.old_index], &lines);
          break;
        case Edit::ADD:
          add_line('+', new_lines[step.new_index], &lines);
          break;
      }
    }
    advance(end);
  }
}

}  // namespace

bool is_text(const std::uint8_t* const bytes, const std::size_t length) {
  if (length > TEXT_SIZE_LIMIT) return false;
  for (std::size_t i = 0; i < length;) {
    const std::uint8_t lead = bytes[i];
    if (lead == 0) return false;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t follow = 0;
    std::uint32_t code = 0;
    std::uint32_t least = 0;  // a smaller code in as many bytes is overlong
    if ((lead & 0xE0) == 0xC0) {
      follow = 1;
      code = lead & 0x1Fu;
      least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      follow = 2;
      code = lead & 0x0Fu;
      least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      follow = 3;
      code = lead & 0x07u;
      least = 0x10000;
    } else {
      return false;
    }
    if (length - i - 1 < follow) return false;
    for (std::size_t j = 1; j <= follow; ++j) {
      const std::uint8_t next = bytes[i + j];
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3Fu);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += follow + 1;
  }
  return true;
}

TextDiff diff_texts(const std::string& old_text, const std::string& new_text) {
  const std::vector<Line> old_lines = lines_of(old_text);
  const std::vector<Line> new_lines = lines_of(new_text);
  TextDiff diff{old_lines.size(), new_lines.size(), true, {}};
  // The lines both begin and end with need no search.
  const std::size_t shorter = std::min(old_lines.size(), new_lines.size());
  std::size_t head = 0;
  while (head < shorter && same_line(old_lines[head], new_lines[head])) ++head;
  std::size_t tail = 0;
  while (tail < shorter - head && same_line(old_lines[old_lines.size() - 1 - tail],
                                            new_lines[new_lines.size() - 1 - tail])) {
    ++tail;
  }
  std::vector<Step> steps;
  for (std::size_t i = 0; i < head; ++i) steps.push_back({Edit::KEEP, i, i});
  if (!add_shortest_edit(old_lines.data() + head, old_lines.size() - head - tail,
                         new_lines.data() + head, new_lines.size() - head - tail, TEXT_EDIT_LIMIT,
                         head, head, &steps)) {
    diff.shown = false;
    return diff;
  }
  for (std::size_t i = tail; i > 0; --i) {
    steps.push_back({Edit::KEEP, old_lines.size() - i, new_lines.size() - i});
  }
  diff.lines = hunks(steps, old_lines, new_lines);
  return diff;
}

std::string unshown_diff_line(const TextDiff& diff) {
  return counted(diff.old_lines, "line") + " -> " + counted(diff.new_lines, "line") +
         ", more than " + std::to_string(TEXT_EDIT_LIMIT) + " lines removed or added: no line diff";
}
