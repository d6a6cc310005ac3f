// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pc/keyboard.h"

namespace zeda {

// Turns the bytes a terminal sends for its keys into the keys the PC keyboard
// service would report for the same keystrokes: characters with their US-layout
// scan codes, Ctrl+letter as 1 to 26, and the CSI, SS3, `CSI n ~` and
// `CSI 1 ; m X` sequences as extended keys (NUL plus scan code), modifiers
// included. Bytes that form no known sequence are dropped whole.
//
// The terminal's answers to questions the program asks (device attributes, sizes,
// graphics replies: CSI sequences whose parameters begin with '?', '>' or '=', `CSI
// ... t`, and `ESC _ G ... ESC \`) are never keys: they are kept as reports.
//
// The decoder is incremental and does no I/O: bytes may come in pieces of any
// size, and an Esc that might begin a sequence waits until kSequenceGapNs have
// passed with no further byte before it counts as the Esc key.
class TerminalKeyDecoder {
 public:
  static constexpr std::int64_t kSequenceGapNs = 50'000'000;

  // Decodes `bytes`, received at `now_ns`, appending the finished keys to `keys`.
  // A sequence left waiting since before kSequenceGapNs is completed first.
  void feed(std::span<const std::uint8_t> bytes, std::int64_t now_ns, std::vector<BiosKey>& keys);
  void feed(std::string_view bytes, std::int64_t now_ns, std::vector<BiosKey>& keys);
  // Completes a waiting sequence once kSequenceGapNs have passed since its last
  // byte: a lone Esc becomes the Esc key, Esc plus '[' or 'O' becomes Alt+[ or
  // Alt+O, and an unfinished sequence is dropped.
  void flush(std::int64_t now_ns, std::vector<BiosKey>& keys);
  // The time at which flush will complete the waiting sequence, if one waits.
  std::optional<std::int64_t> deadline() const;
  // While the terminal's answers to a question are still expected, until
  // `until_ns`, a waiting sequence is not completed before then, however long the
  // gap: an answer that comes in pieces (its Esc, and the rest later over a slow
  // link) stays an answer, and an Esc typed meanwhile counts once its time is up
  // or the next byte shows it is no answer. 0 expects none.
  void expect_answers_until(std::int64_t until_ns) { answers_until_ns_ = until_ns; }
  // The answers decoded so far, oldest first, each without its leading Esc (for
  // instance "[?62;4c" or "_Gi=31;OK"); taking them clears the list.
  std::vector<std::string> take_reports();

 private:
  enum class State {
    kGround,
    kEscape,
    kCsi,
    kSs3,
    kLinuxFunction,
    kDiscard,
    kUtf8,
    kApc,
    kApcEscape
  };

  void take(std::uint8_t byte, std::vector<BiosKey>& keys);
  void ground(std::uint8_t byte, std::vector<BiosKey>& keys);
  void after_escape(std::uint8_t byte, std::vector<BiosKey>& keys);
  void in_sequence(std::uint8_t byte, std::vector<BiosKey>& keys);
  void finish_sequence(std::uint8_t final_byte, std::vector<BiosKey>& keys);
  void reset();
  // Completes the waiting sequence now, as the gap would.
  void complete(std::vector<BiosKey>& keys);
  // Whether `byte` can go on with the waiting sequence as a part of an answer.
  bool answer_goes_on(std::uint8_t byte) const;

  State state_ = State::kGround;
  void apc(std::uint8_t byte, std::vector<BiosKey>& keys);

  std::string params_;  // parameter and intermediate bytes of the sequence so far
  std::vector<std::string> reports_;
  int utf8_left_ = 0;  // continuation bytes still expected by a character being dropped
  std::int64_t last_byte_ns_ = 0;
  std::int64_t answers_until_ns_ = 0;
};

}  // namespace zeda
