// SPDX-License-Identifier: MIT
// The terminal key decoder on arbitrary bytes, cut in pieces of random sizes that
// arrive at random times. Every key it produces must be one the window could give
// (its key string is a valid read_key result), nothing may wait after a final
// flush, and when no gap between pieces reaches the Esc timeout the keys must be
// exactly those of the same bytes fed at once. Some runs expect answers for a
// while, as after the terminal's question: a waiting sequence then waits until
// that time at most.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "pc/keyboard.h"
#include "screens/terminal_keys/terminal_keys.h"

namespace {

using zeda::BiosKey;
using zeda::TerminalKeyDecoder;

void check_key(BiosKey key) {
  const std::optional<zeda::KeyString> text = zeda::key_string(key);
  // Ctrl+Break, the one key without a string, never comes from a terminal.
  if (!text) std::abort();
  if (text->size() > 2) std::abort();
  if (text->size() == 1 && (key.code == 0 || static_cast<std::uint8_t>((*text)[0]) != key.code)) {
    std::abort();
  }
  if (text->size() == 2 && ((*text)[0] != '\0' || (*text)[1] == '\0')) std::abort();
  if (text->empty() && key.code != 0 && key.code != 0xE0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool quick = input.ConsumeBool();  // every gap shorter than the Esc timeout
  const std::vector<std::uint8_t> bytes =
      input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, size));

  TerminalKeyDecoder decoder;
  std::vector<BiosKey> keys;
  std::int64_t now = input.ConsumeIntegralInRange<std::int64_t>(0, 1'000'000'000'000);
  std::int64_t answers_until = 0;
  if (!quick && input.ConsumeBool()) {
    answers_until = now + input.ConsumeIntegralInRange<std::int64_t>(
                              0, 20 * TerminalKeyDecoder::kSequenceGapNs);
    decoder.expect_answers_until(answers_until);
  }
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t piece =
        std::min(bytes.size() - at, input.ConsumeIntegralInRange<std::size_t>(1, 16));
    decoder.feed(std::span(bytes).subspan(at, piece), now, keys);
    at += piece;
    if (const std::optional<std::int64_t> deadline = decoder.deadline()) {
      const std::int64_t latest = std::max(now + TerminalKeyDecoder::kSequenceGapNs, answers_until);
      if (*deadline <= now || *deadline > latest) std::abort();
    }
    const std::int64_t longest =
        quick ? TerminalKeyDecoder::kSequenceGapNs - 1 : 3 * TerminalKeyDecoder::kSequenceGapNs;
    now += input.ConsumeIntegralInRange<std::int64_t>(0, longest);
    if (!quick && input.ConsumeBool()) decoder.flush(now, keys);
  }
  decoder.flush(std::max(now + TerminalKeyDecoder::kSequenceGapNs, answers_until), keys);
  if (decoder.deadline()) std::abort();
  for (const BiosKey key : keys) check_key(key);

  if (quick) {
    TerminalKeyDecoder whole;
    std::vector<BiosKey> at_once;
    whole.feed(std::span(bytes), 0, at_once);
    whole.flush(TerminalKeyDecoder::kSequenceGapNs, at_once);
    if (at_once != keys) std::abort();
  }
  return 0;
}
