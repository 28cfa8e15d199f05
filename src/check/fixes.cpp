// Applying fixes to a file's text, for moxcfg check --fix and the editors'
// "fix all".

#include <algorithm>

#include "moxparser/check.h"

namespace mox::check {
namespace {

// Whether two edits cannot both be applied without guessing: they share a
// byte, or one is an insertion at or inside the other.
bool overlap(const TextRange& a, const TextRange& b) {
  if (a.offset == a.endOffset || b.offset == b.endOffset)
    return a.offset <= b.endOffset && b.offset <= a.endOffset;
  return a.offset < b.endOffset && b.offset < a.endOffset;
}

} // namespace

FixedText applyFixes(const std::string& text, const std::vector<const Fix*>& fixes) {
  FixedText result;
  std::vector<const TextEdit*> taken;
  for (std::size_t i = 0; i < fixes.size(); ++i) {
    const Fix& fix = *fixes[i];
    bool fits = std::all_of(fix.edits.begin(), fix.edits.end(), [&](const TextEdit& edit) {
      return edit.range.offset <= edit.range.endOffset && edit.range.endOffset <= text.size() &&
             std::none_of(taken.begin(), taken.end(),
                          [&](const TextEdit* other) { return overlap(edit.range, other->range); });
    });
    // A fix's own edits never overlap; one that did would be refused too.
    for (std::size_t a = 0; fits && a < fix.edits.size(); ++a)
      for (std::size_t b = a + 1; fits && b < fix.edits.size(); ++b)
        fits = !overlap(fix.edits[a].range, fix.edits[b].range);
    if (!fits) {
      result.dropped.push_back(i);
      continue;
    }
    result.applied.push_back(i);
    for (const TextEdit& edit : fix.edits)
      taken.push_back(&edit);
  }
  std::sort(taken.begin(), taken.end(),
            [](const TextEdit* a, const TextEdit* b) { return a->range.offset < b->range.offset; });
  std::size_t at = 0;
  for (const TextEdit* edit : taken) {
    result.text.append(text, at, edit->range.offset - at);
    result.text += edit->replacement;
    at = edit->range.endOffset;
  }
  result.text.append(text, at, std::string::npos);
  return result;
}

} // namespace mox::check
