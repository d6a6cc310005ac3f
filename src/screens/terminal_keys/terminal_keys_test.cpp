// SPDX-License-Identifier: MIT
#include "screens/terminal_keys/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zeda {
namespace {

// Checks how the decoder turns terminal bytes into keys and reports, with time handed in as plain
// numbers so that no test has to wait. The table test runs each byte string through a fresh
// decoder in one read and compares the keys as text. The tests after it drive a decoder of their
// own with chosen times, since what they check is when a waiting sequence is held, finished or
// dropped.
constexpr std::int64_t kGap = TerminalKeyDecoder::kSequenceGapNs;

// Feeds `bytes` in one read, then lets the sequence gap pass.
std::vector<BiosKey> decode(std::string_view bytes) {
  TerminalKeyDecoder decoder;
  std::vector<BiosKey> keys;
  decoder.feed(bytes, 1'000, keys);
  // Exactly one gap after the read is enough, as flush holds back only while less than the gap has
  // passed. Without this call a lone Esc or a bare Esc [ would still be waiting and give no key.
  decoder.flush(1'000 + kGap, keys);
  return keys;
}

// Both fields are written as numbers, so a NUL code stays visible in a failure message: Left is
// {0,75} and the letter k is {107,37}.
std::string show(const std::vector<BiosKey>& keys) {
  std::string text;
  for (const BiosKey& key : keys) {
    text += '{';
    text += std::to_string(key.code);
    text += ',';
    text += std::to_string(key.scan);
    text += '}';
  }
  return text;
}

struct KeyCase {
  const char* name;
  // Built from a plain literal, this ends at the first NUL byte, so a case for byte 0 would need
  // an explicit length.
  std::string bytes;
  std::vector<BiosKey> keys;
};

TEST(TerminalKeyDecoder, DecodesTheKeysOfATerminal) {
  // The expected scan codes follow from the decoder's tables: Ctrl+F5 is 94 + 4 = 98, and Alt+1 is
  // the key's scan code 2 + 118 = 120. The literals for Alt+digit are split because a hex escape
  // takes in every hex digit after it. The 40 digits of the endless parameters stay under the
  // decoder's limit of 64, so that sequence is dropped because the number overflows an int, not
  // for its length.
  const KeyCase cases[] = {
      {"Enter", "\r", {{13, 28}}},
      {"lone Esc", "\x1b", {{27, 1}}},
      {"letter k is no arrow", "k", {{'k', 37}}},
      {"capital K", "K", {{'K', 37}}},
      {"digit and space", "7 ", {{'7', 8}, {' ', 57}}},
      {"punctuation",
       "!?~\\\"0",
       {{'!', 2}, {'?', 53}, {'~', 41}, {'\\', 43}, {'"', 40}, {'0', 11}}},
      {"Ctrl+C", "\x03", {{3, 46}}},
      {"Ctrl+Z", "\x1a", {{26, 44}}},
      {"Backspace", "\x7f", {{8, 14}}},
      {"Tab", "\t", {{9, 15}}},
      {"CSI left", "\x1b[D", {{0, 75}}},
      {"CSI right", "\x1b[C", {{0, 77}}},
      {"CSI up, down", "\x1b[A\x1b[B", {{0, 72}, {0, 80}}},
      {"SS3 arrows", "\x1bOD\x1bOC", {{0, 75}, {0, 77}}},
      {"CSI home, end", "\x1b[H\x1b[F", {{0, 71}, {0, 79}}},
      {"SS3 F1 to F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {{0, 59}, {0, 60}, {0, 61}, {0, 62}}},
      {"CSI n~ F5, F10", "\x1b[15~\x1b[21~", {{0, 63}, {0, 68}}},
      {"CSI n~ F11, F12", "\x1b[23~\x1b[24~", {{0, 133}, {0, 134}}},
      {"CSI n~ editing keys",
       "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[1~\x1b[4~",
       {{0, 82}, {0, 83}, {0, 73}, {0, 81}, {0, 71}, {0, 79}}},
      {"Linux console F1", "\x1b[[A", {{0, 59}}},
      {"Ctrl+Right", "\x1b[1;5C", {{0, 116}}},
      {"Ctrl+Left", "\x1b[1;5D", {{0, 115}}},
      {"Shift+Left reads as Left", "\x1b[1;2D", {{0, 75}}},
      {"Alt+Up", "\x1b[1;3A", {{0, 152}}},
      {"Ctrl+F5", "\x1b[15;5~", {{0, 98}}},
      {"Shift+F1", "\x1b[1;2P", {{0, 84}}},
      {"Alt+F12", "\x1b[24;3~", {{0, 140}}},
      {"Ctrl+Delete", "\x1b[3;5~", {{0, 147}}},
      {"Shift+Tab", "\x1b[Z", {{0, 15}}},
      {"Alt+letter", "\x1bx", {{0, 45}}},
      {"Alt+capital", "\x1bK", {{0, 37}}},
      {"Alt+digit",
       "\x1b"
       "1\x1b"
       "0",
       {{0, 120}, {0, 129}}},
      {"Alt+minus, Alt+semicolon", "\x1b-\x1b;", {{0, 130}, {0, 39}}},
      {"Alt+Enter", "\x1b\r", {{0, 28}}},
      {"Esc Esc", "\x1b\x1b", {{27, 1}, {27, 1}}},
      {"Esc then arrow", "\x1b\x1b[D", {{27, 1}, {0, 75}}},
      {"Esc [ alone is Alt+[", "\x1b[", {{0, 26}}},
      {"Esc O alone is Alt+O", "\x1bO", {{0, 24}}},
      {"keypad Enter", "\x1bOM", {{13, 0xE0}}},
      {"keypad digit", "\x1bOp", {{'0', 82}}},
      // Sequences that name no key are dropped whole, with nothing misread.
      {"unknown final", "\x1b[1;5Xk", {{'k', 37}}},
      {"unknown CSI n~", "\x1b[99~k", {{'k', 37}}},
      {"mouse report", "\x1b[<0;12;7Mk", {{'k', 37}}},
      {"focus in", "\x1b[Ik", {{'k', 37}}},
      {"too many numbers", "\x1b[1;2;3Ak", {{'k', 37}}},
      {"CSI 2 A is no arrow", "\x1b[2Ak", {{'k', 37}}},
      {"endless parameters", "\x1b[" + std::string(40, '1') + "~k", {{'k', 37}}},
      {"cut short by Esc", "\x1b[1;\x1b[D", {{0, 75}}},
      {"cut short by a control", "\x1b[1\rk", {{13, 28}, {'k', 37}}},
      {"unfinished at the end", "\x1b[1;5", {}},
      {"UTF-8 characters", "\xc3\xa9k\xe2\x82\xac\xf0\x9f\x98\x80", {{'k', 37}}},
      {"stray continuation", "\x80\xbfk", {{'k', 37}}},
      {"bad UTF-8 lead", "\xff\xfe", {}},
      {"Esc plus UTF-8", "\x1b\xc3\xa9k", {{'k', 37}}},
      {"Linux F key unknown", "\x1b[[Zk", {{'k', 37}}},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(show(decode(c.bytes)), show(c.keys)) << c.name;
  }
}

// The result is compared with the same bytes decoded in one read, so only the splitting is tested
// here.
TEST(TerminalKeyDecoder, SequencesSplitAcrossReadsDecodeAsOne) {
  const std::string sequences[] = {"\x1b[1;5C", "\x1b[15~", "\x1bOP", "\x1b[D", "\xe2\x82\xac"};
  for (const std::string& bytes : sequences) {
    // Every split into byte-sized reads, each within the gap of the one before.
    TerminalKeyDecoder decoder;
    std::vector<BiosKey> keys;
    std::int64_t now = 0;
    for (const char byte : bytes) {
      // Half a gap per byte adds up to more than a whole gap over a sequence: the six bytes of
      // Ctrl+Right span 125 ms. It still decodes because the gap counts from the last byte, not
      // from the Esc.
      now += kGap / 2;
      decoder.flush(now, keys);
      decoder.feed(std::string_view(&byte, 1), now, keys);
    }
    decoder.flush(now + kGap, keys);
    EXPECT_EQ(show(keys), show(decode(bytes))) << "split " << show(keys);
  }
}

TEST(TerminalKeyDecoder, LoneEscWaitsForTheGap) {
  TerminalKeyDecoder decoder;
  std::vector<BiosKey> keys;
  decoder.feed("\x1b", 0, keys);
  // An assertion that stops the test, because the next line dereferences the optional.
  ASSERT_TRUE(decoder.deadline().has_value());
  EXPECT_EQ(*decoder.deadline(), kGap);
  decoder.flush(kGap - 1, keys);
  EXPECT_TRUE(keys.empty()) << "Esc counted before the gap";
  decoder.flush(kGap, keys);
  EXPECT_EQ(show(keys), show({{27, 1}}));
  EXPECT_FALSE(decoder.deadline().has_value());
}

// Feeding flushes first with the new time, so the Esc is finished before the bracket is looked at;
// otherwise the three bytes would read as Left.
TEST(TerminalKeyDecoder, EscThenAKeyAfterTheGapIsTwoKeys) {
  TerminalKeyDecoder decoder;
  std::vector<BiosKey> keys;
  decoder.feed("\x1b", 0, keys);
  // No flush in between: the late byte itself shows that the gap has passed.
  decoder.feed("[D", kGap + 1, keys);
  EXPECT_EQ(show(keys), show({{27, 1}, {'[', 26}, {'D', 32}}));
}

TEST(TerminalKeyDecoder, EscThenAKeyWithinTheGapIsAlt) {
  TerminalKeyDecoder decoder;
  std::vector<BiosKey> keys;
  decoder.feed("\x1b", 0, keys);
  decoder.feed("a", kGap - 1, keys);
  EXPECT_EQ(show(keys), show({{0, 30}}));
}

// Once parameters have come, the gap yields no key at all, unlike a bare Esc [. The late 5 and C
// are then ordinary characters instead of the end of Ctrl+Right.
TEST(TerminalKeyDecoder, AnUnfinishedSequenceIsDroppedAfterTheGap) {
  TerminalKeyDecoder decoder;
  std::vector<BiosKey> keys;
  decoder.feed("\x1b[1;", 0, keys);
  decoder.flush(kGap, keys);
  decoder.feed("5C", 2 * kGap, keys);
  EXPECT_EQ(show(keys), show({{'5', 6}, {'C', 46}}));
}

// While answers are expected, a sequence in pieces waits for its rest past the gap:
// each case feeds its first piece at 0 and the rest at `later_ns`, answers
// expected until 3 s.
TEST(TerminalKeyDecoder, WhileAnswersAreExpectedASequenceWaitsForItsRest) {
  constexpr std::int64_t kUntil = 3'000'000'000;
  struct Case {
    const char* what;
    std::string first, rest;
    std::int64_t later_ns;
    std::vector<BiosKey> keys;
    std::vector<std::string> reports;
  };
  // In the q case half a second has passed and q cannot continue an answer, so the Esc is finished
  // first; within the gap the pair would be Alt+q. In the last case feeding an empty rest does
  // nothing, and the flush at the 3 s limit delivers the Esc.
  const Case cases[] = {
      {"the Esc, then the rest", "\x1b", "[?62;4c", 10 * kGap, {}, {"[?62;4c"}},
      {"all but the final byte", "\x1b[?62;4", "c", 10 * kGap, {}, {"[?62;4c"}},
      {"a graphics reply without its end", "\x1b_Gi=31;O", "K\x1b\\", 10 * kGap, {}, {"_Gi=31;OK"}},
      {"Esc, then a key: still two keys", "\x1b", "q", 10 * kGap, {{27, 1}, {'q', 16}}, {}},
      {"Esc, then nothing: the Esc key once no answer is expected",
       "\x1b",
       "",
       kUntil,
       {{27, 1}},
       {}},
  };
  for (const Case& c : cases) {
    TerminalKeyDecoder decoder;
    decoder.expect_answers_until(kUntil);
    std::vector<BiosKey> keys;
    decoder.feed(c.first, 0, keys);
    EXPECT_EQ(decoder.deadline(), std::optional<std::int64_t>(kUntil)) << c.what;
    // For the split answers this is almost ten gaps after the first piece, and still nothing may
    // be finished.
    decoder.flush(c.later_ns - 1, keys);
    EXPECT_TRUE(keys.empty()) << c.what;
    decoder.feed(c.rest, c.later_ns, keys);
    decoder.flush(c.later_ns, keys);
    EXPECT_EQ(show(keys), show(c.keys)) << c.what;
    EXPECT_EQ(decoder.take_reports(), c.reports) << c.what;
  }
  // Once no answer is expected, the gap is the usual one again.
  TerminalKeyDecoder decoder;
  decoder.expect_answers_until(kUntil);
  std::vector<BiosKey> keys;
  decoder.feed("\x1b", 0, keys);
  // Withdrawn while the Esc is already waiting: the deadline is worked out anew on each call, so
  // it falls back from 3 s to one gap after the Esc.
  decoder.expect_answers_until(0);
  EXPECT_EQ(decoder.deadline(), std::optional<std::int64_t>(kGap));
  decoder.flush(kGap, keys);
  EXPECT_EQ(show(keys), show({{27, 1}}));
}

}  // namespace
}  // namespace zeda
