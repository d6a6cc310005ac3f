// SPDX-License-Identifier: MIT
#include "screens/terminal_keys/terminal_keys.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace zeda {

namespace {

// The US-layout scan code of the key that types `c` (0x20 to 0x7E), shifted or not.
std::uint8_t scan_of_char(std::uint8_t c) {
  static constexpr std::array<std::uint8_t, 26> kLetters = {30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                            36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                            31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  // The other keys, unshifted and shifted.
  struct KeyChars {
    std::uint8_t scan;
    char plain, shifted;
  };
  static constexpr KeyChars kKeys[] = {
      {57, ' ', ' '}, {11, '0', ')'},  {2, '1', '!'},  {3, '2', '@'},   {4, '3', '#'},
      {5, '4', '$'},  {6, '5', '%'},   {7, '6', '^'},  {8, '7', '&'},   {9, '8', '*'},
      {10, '9', '('}, {12, '-', '_'},  {13, '=', '+'}, {26, '[', '{'},  {27, ']', '}'},
      {39, ';', ':'}, {40, '\'', '"'}, {41, '`', '~'}, {43, '\\', '|'}, {51, ',', '<'},
      {52, '.', '>'}, {53, '/', '?'},
  };
  for (const KeyChars& key : kKeys) {
    if (c == static_cast<std::uint8_t>(key.plain) || c == static_cast<std::uint8_t>(key.shifted)) {
      return key.scan;
    }
  }
  return 0;
}

// Alt plus a character key: the key's scan code, except on the top row, where the
// PC reports Alt+1 to Alt+= as 120 to 131.
BiosKey alt_key(std::uint8_t c) {
  const std::uint8_t scan = scan_of_char(c);
  if (scan >= 2 && scan <= 13) return {0, static_cast<std::uint8_t>(scan + 118)};
  return {0, scan};
}

// A byte typed without Esc before it.
std::optional<BiosKey> plain_key(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
      return BiosKey{0, 3};  // Ctrl+@, Ctrl+Space
    case 0x08:
      return BiosKey{8, 14};
    case 0x09:
      return BiosKey{9, 15};
    case 0x0A:
      return BiosKey{10, 36};
    case 0x0D:
      return BiosKey{13, 28};
    case 0x1C:
      return BiosKey{0x1C, 43};
    case 0x1D:
      return BiosKey{0x1D, 27};
    case 0x1E:
      return BiosKey{0x1E, 7};
    case 0x1F:
      return BiosKey{0x1F, 12};
    case 0x7F:
      return BiosKey{8, 14};  // the Backspace key of most terminals
    default:
      break;
  }
  if (byte >= 1 && byte <= 26)
    return BiosKey{byte, scan_of_char(static_cast<std::uint8_t>('a' + byte - 1))};
  if (byte >= 0x20 && byte < 0x7F) return BiosKey{byte, scan_of_char(byte)};
  return std::nullopt;
}

// The extended keys that terminals send as sequences, with the PC's scan codes
// alone and with Shift, Ctrl and Alt.
struct ExtendedKey {
  std::uint8_t plain, shift, ctrl, alt;
};
constexpr ExtendedKey kUp{72, 72, 141, 152};
constexpr ExtendedKey kDown{80, 80, 145, 160};
constexpr ExtendedKey kLeft{75, 75, 115, 155};
constexpr ExtendedKey kRight{77, 77, 116, 157};
constexpr ExtendedKey kHome{71, 71, 119, 151};
constexpr ExtendedKey kEnd{79, 79, 117, 159};
constexpr ExtendedKey kPageUp{73, 73, 132, 153};
constexpr ExtendedKey kPageDown{81, 81, 118, 161};
constexpr ExtendedKey kInsert{82, 82, 146, 162};
constexpr ExtendedKey kDelete{83, 83, 147, 163};
constexpr ExtendedKey kF11{133, 135, 137, 139};
constexpr ExtendedKey kF12{134, 136, 138, 140};

// F1 to F10 (`n` = 1 to 10) and F11, F12.
ExtendedKey function_key(int n) {
  if (n == 11) return kF11;
  if (n == 12) return kF12;
  const auto i = static_cast<std::uint8_t>(n - 1);
  return {static_cast<std::uint8_t>(59 + i), static_cast<std::uint8_t>(84 + i),
          static_cast<std::uint8_t>(94 + i), static_cast<std::uint8_t>(104 + i)};
}

// `modifier` is the terminal's 1 + bits (1 Shift, 2 Alt, 4 Ctrl, 8 Meta); the PC
// reports one modifier per key, Alt before Ctrl before Shift.
BiosKey with_modifier(ExtendedKey key, int modifier) {
  const int bits = modifier - 1;
  if (bits & (2 | 8)) return {0, key.alt};
  if (bits & 4) return {0, key.ctrl};
  if (bits & 1) return {0, key.shift};
  return {0, key.plain};
}

// The key of a letter-final sequence (CSI A, SS3 P, ...), if the final names one.
std::optional<ExtendedKey> letter_key(std::uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kUp;
    case 'B':
      return kDown;
    case 'C':
      return kRight;
    case 'D':
      return kLeft;
    case 'H':
      return kHome;
    case 'F':
      return kEnd;
    case 'P':
      return function_key(1);
    case 'Q':
      return function_key(2);
    case 'R':
      return function_key(3);
    case 'S':
      return function_key(4);
    default:
      return std::nullopt;
  }
}

// The key of `CSI n ~`.
std::optional<ExtendedKey> tilde_key(int n) {
  switch (n) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDelete;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 23:
      return kF11;
    case 24:
      return kF12;
    default:
      break;
  }
  if (n >= 11 && n <= 15) return function_key(n - 10);
  if (n >= 17 && n <= 21) return function_key(n - 11);
  return std::nullopt;
}

// The keypad in application mode (SS3 M, SS3 j to SS3 y): the PC's keypad keys.
std::optional<BiosKey> keypad_key(std::uint8_t final_byte) {
  static constexpr std::array<std::uint8_t, 10> kDigitScans = {82, 79, 80, 81, 75,
                                                               76, 77, 71, 72, 73};
  switch (final_byte) {
    case 'M':
      return BiosKey{13, 0xE0};
    case 'j':
      return BiosKey{'*', 55};
    case 'k':
      return BiosKey{'+', 78};
    case 'm':
      return BiosKey{'-', 74};
    case 'n':
      return BiosKey{'.', 83};
    case 'o':
      return BiosKey{'/', 0xE0};
    default:
      break;
  }
  if (final_byte >= 'p' && final_byte <= 'y') {
    const int digit = final_byte - 'p';
    return BiosKey{static_cast<std::uint8_t>('0' + digit),
                   kDigitScans[static_cast<std::size_t>(digit)]};
  }
  return std::nullopt;
}

// The numeric parameters of a sequence, "" -> {}, "1;5" -> {1, 5}; nothing when
// they hold anything but digits and semicolons, or more than two numbers.
std::optional<std::array<int, 2>> numbers(const std::string& params, int& count) {
  std::array<int, 2> values{0, 0};
  count = 0;
  if (params.empty()) return values;
  std::size_t start = 0;
  for (;;) {
    if (count == 2) return std::nullopt;
    const std::size_t end = params.find(';', start);
    const std::string_view piece =
        std::string_view(params).substr(start, end == std::string::npos ? end : end - start);
    int value = 0;
    if (!piece.empty()) {
      const auto [ptr, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      if (error != std::errc() || ptr != piece.data() + piece.size()) return std::nullopt;
    }
    values[static_cast<std::size_t>(count++)] = value;
    if (end == std::string::npos) return values;
    start = end + 1;
  }
}

// Long enough for any key and for the device attributes terminals report.
constexpr std::size_t kLongestParams = 64;
// The longest graphics reply kept; longer ones are cut.
constexpr std::size_t kLongestApc = 256;

}  // namespace

void TerminalKeyDecoder::feed(std::span<const std::uint8_t> bytes, std::int64_t now_ns,
                              std::vector<BiosKey>& keys) {
  if (bytes.empty()) return;
  flush(now_ns, keys);
  // A sequence held past the gap while answers were expected goes on only with a
  // byte an answer can go on with: Esc then 'q' half a second later is still the
  // Esc key and q.
  if (state_ != State::kGround && now_ns - last_byte_ns_ >= kSequenceGapNs &&
      !answer_goes_on(bytes.front())) {
    complete(keys);
  }
  for (const std::uint8_t byte : bytes) take(byte, keys);
  last_byte_ns_ = now_ns;
}

void TerminalKeyDecoder::feed(std::string_view bytes, std::int64_t now_ns,
                              std::vector<BiosKey>& keys) {
  feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), now_ns, keys);
}

void TerminalKeyDecoder::flush(std::int64_t now_ns, std::vector<BiosKey>& keys) {
  if (state_ == State::kGround || now_ns - last_byte_ns_ < kSequenceGapNs ||
      now_ns < answers_until_ns_) {
    return;
  }
  complete(keys);
}

bool TerminalKeyDecoder::answer_goes_on(std::uint8_t byte) const {
  switch (state_) {
    case State::kEscape:
      return byte == '[' || byte == '_';  // a CSI answer or a graphics reply
    case State::kCsi:
    case State::kApc:
    case State::kApcEscape:
      return true;
    default:
      return false;
  }
}

void TerminalKeyDecoder::complete(std::vector<BiosKey>& keys) {
  if (state_ == State::kEscape) {
    keys.push_back({27, 1});
  } else if (state_ == State::kApc && params_.empty()) {
    keys.push_back(alt_key('_'));
  } else if (state_ == State::kCsi && params_.empty()) {
    keys.push_back(alt_key('['));
  } else if (state_ == State::kSs3 && params_.empty()) {
    keys.push_back(alt_key('O'));
  }
  reset();
}

std::vector<std::string> TerminalKeyDecoder::take_reports() {
  std::vector<std::string> taken;
  taken.swap(reports_);
  return taken;
}

std::optional<std::int64_t> TerminalKeyDecoder::deadline() const {
  if (state_ == State::kGround) return std::nullopt;
  return std::max(last_byte_ns_ + kSequenceGapNs, answers_until_ns_);
}

void TerminalKeyDecoder::reset() {
  state_ = State::kGround;
  params_.clear();
  utf8_left_ = 0;
}

void TerminalKeyDecoder::take(std::uint8_t byte, std::vector<BiosKey>& keys) {
  switch (state_) {
    case State::kGround:
      ground(byte, keys);
      return;
    case State::kEscape:
      after_escape(byte, keys);
      return;
    case State::kCsi:
    case State::kSs3:
    case State::kLinuxFunction:
    case State::kDiscard:
      in_sequence(byte, keys);
      return;
    case State::kApc:
    case State::kApcEscape:
      apc(byte, keys);
      return;
    case State::kUtf8:
      if (byte >= 0x80 && byte <= 0xBF) {
        if (--utf8_left_ == 0) reset();
        return;
      }
      reset();
      ground(byte, keys);
      return;
  }
}

void TerminalKeyDecoder::ground(std::uint8_t byte, std::vector<BiosKey>& keys) {
  if (byte == 0x1B) {
    state_ = State::kEscape;
    return;
  }
  if (byte >= 0x80) {
    // Characters beyond ASCII have no key on the PC's US layout: the whole UTF-8
    // sequence is dropped, so that none of its bytes reads as another key.
    if (byte >= 0xC2 && byte <= 0xDF) utf8_left_ = 1;
    if (byte >= 0xE0 && byte <= 0xEF) utf8_left_ = 2;
    if (byte >= 0xF0 && byte <= 0xF4) utf8_left_ = 3;
    if (utf8_left_ > 0) state_ = State::kUtf8;
    return;
  }
  if (const std::optional<BiosKey> key = plain_key(byte)) keys.push_back(*key);
}

void TerminalKeyDecoder::after_escape(std::uint8_t byte, std::vector<BiosKey>& keys) {
  if (byte == '[') {
    state_ = State::kCsi;
    params_.clear();
    return;
  }
  if (byte == 'O') {
    state_ = State::kSs3;
    params_.clear();
    return;
  }
  if (byte == '_') {
    // A graphics reply (ESC _ G ...) or Alt+_: the next byte tells.
    state_ = State::kApc;
    params_.clear();
    return;
  }
  if (byte == 0x1B) {
    // Esc twice: the first one was the Esc key; the second may begin a sequence.
    keys.push_back({27, 1});
    return;
  }
  reset();
  if (byte >= 0x20 && byte < 0x7F) {
    keys.push_back(alt_key(byte));
  } else if (byte == 0x0D) {
    keys.push_back({0, 28});  // Alt+Enter
  } else if (byte == 0x7F || byte == 0x08) {
    keys.push_back({0, 14});  // Alt+Backspace
  } else if (byte >= 0x80) {
    ground(byte, keys);
  }
  // Esc plus any other control character is Alt+Ctrl+key, which the PC never reports.
}

void TerminalKeyDecoder::apc(std::uint8_t byte, std::vector<BiosKey>& keys) {
  if (params_.empty() && state_ == State::kApc && byte != 'G') {
    // Not a graphics reply: Alt+_ was typed.
    reset();
    keys.push_back(alt_key('_'));
    ground(byte, keys);
    return;
  }
  if (state_ == State::kApcEscape) {
    if (byte == '\\') {
      reports_.push_back("_" + params_);
      reset();
      return;
    }
    state_ = State::kApc;
  }
  if (byte == 0x1B) {
    state_ = State::kApcEscape;
  } else if (byte == 0x07) {
    reports_.push_back("_" + params_);
    reset();
  } else if (params_.size() < kLongestApc) {
    params_.push_back(static_cast<char>(byte));
  }
}

void TerminalKeyDecoder::in_sequence(std::uint8_t byte, std::vector<BiosKey>& keys) {
  const bool final_byte = byte >= 0x40 && byte <= 0x7E;
  const bool inner_byte = byte >= 0x20 && byte <= 0x3F;
  if (!final_byte && !inner_byte) {
    // A control character or a non-ASCII byte cuts the sequence short: what came so
    // far is dropped and the byte starts afresh (an Esc begins the next sequence).
    reset();
    ground(byte, keys);
    return;
  }
  if (state_ == State::kDiscard) {
    if (final_byte) reset();
    return;
  }
  if (state_ == State::kLinuxFunction) {
    // The Linux console's F1 to F5: ESC [ [ A to ESC [ [ E.
    reset();
    if (byte >= 'A' && byte <= 'E') keys.push_back({0, function_key(byte - 'A' + 1).plain});
    return;
  }
  if (inner_byte) {
    params_.push_back(static_cast<char>(byte));
    if (params_.size() > kLongestParams) state_ = State::kDiscard;
    return;
  }
  if (state_ == State::kCsi && byte == '[' && params_.empty()) {
    state_ = State::kLinuxFunction;
    return;
  }
  finish_sequence(byte, keys);
}

void TerminalKeyDecoder::finish_sequence(std::uint8_t final_byte, std::vector<BiosKey>& keys) {
  const bool ss3 = state_ == State::kSs3;
  if (!ss3 &&
      ((!params_.empty() && (params_[0] == '?' || params_[0] == '>' || params_[0] == '=')) ||
       final_byte == 't')) {
    // An answer to a question, not a key.
    reports_.push_back("[" + params_ + static_cast<char>(final_byte));
    reset();
    return;
  }
  int count = 0;
  const std::optional<std::array<int, 2>> values = numbers(params_, count);
  reset();
  if (!values) return;
  const int first = count >= 1 ? (*values)[0] : 0;
  const int second = count >= 2 ? (*values)[1] : 0;

  if (final_byte == '~') {
    if (ss3 || count == 0) return;
    const std::optional<ExtendedKey> key = tilde_key(first);
    const int modifier = count == 2 ? second : 1;
    if (key && modifier >= 1) keys.push_back(with_modifier(*key, modifier));
    return;
  }
  if (final_byte == 'Z' && !ss3 && count == 0) {
    keys.push_back({0, 15});  // Shift+Tab
    return;
  }
  if (ss3 && count == 0) {
    if (const std::optional<BiosKey> key = keypad_key(final_byte)) {
      keys.push_back(*key);
      return;
    }
  }
  const std::optional<ExtendedKey> key = letter_key(final_byte);
  if (!key) return;
  // CSI X, CSI 1 ; m X; some terminals send SS3 m X or SS3 1 ; m X.
  int modifier = 1;
  if (count == 2) {
    if (first > 1) return;
    modifier = second;
  } else if (count == 1) {
    if (!ss3) {
      if (first > 1) return;
    } else {
      modifier = first;
    }
  }
  if (modifier < 1) return;
  keys.push_back(with_modifier(*key, modifier));
}

}  // namespace zeda
