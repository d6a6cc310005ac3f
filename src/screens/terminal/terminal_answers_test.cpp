// SPDX-License-Identifier: MIT
#include "screens/terminal/terminal_answers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/clock.h"
#include "host/program_end.h"
#include "pc/keyboard.h"
#include "screens/terminal_keys/terminal_key_reader.h"
#include "screens/terminal_keys/terminal_keys.h"
#include "testing/fake_host.h"

namespace zeda {
namespace {

// Checks how a terminal's replies turn into a way of drawing the picture, mostly with tables of
// cases whose text names the row that failed. The early tests take the parts alone: reading
// answers, telling them from keys, choosing graphics, bounding cell and pixel sizes. The later
// ones run TerminalNegotiation from start through take to decide with made-up times, so nothing
// waits for a real clock. The last joins it to the key reader on a scripted host, where bytes come
// at set moments. Times are in nanoseconds, and kMs is one millisecond of them.
constexpr std::int64_t kMs = 1'000'000;

TEST(TerminalAnswers, AreRead) {
  struct Case {
    const char* what;
    // Answers stand as the key decoder reports them: the leading Esc is gone, and so is the ST or
    // BEL that closes a graphics reply, while the final letter of a bracket sequence stays.
    std::vector<std::string> answers;
    TerminalAnswers expected;
  };
  // Fields a row doesn't name keep their defaults, so a row also proves that nothing else was set.
  // Sizes come height first: "[4;399;640t" is 640 wide and 399 high, and "[6;19;10t" a cell of 10
  // x 19. In the last row 70000 becomes 65536, but "[4;5000000000;-7t" leaves both pixel sides at
  // 0: one side that is no size spoils the pair.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a VT340 with sixel", {"[?63;1;2;3;4;6;9;15;16;29c"}, {.answered = true, .sixel = true}},
      {"class 64 is not sixel", {"[?64;1;2;6;9;15;22c"}, {.answered = true}},
      {"the Linux console", {"[?6c"}, {.answered = true}},
      {"kitty",
       {"_Gi=31;OK", "[4;399;640t", "[6;19;10t", "[?62;c"},
       {.answered = true,
        .kitty = true,
        .pixel_width = 640,
        .pixel_height = 399,
        .cell_width = 10,
        .cell_height = 19}},
      {"a graphics error is no kitty",
       {"_Gi=31;ENOTSUPPORTED:no", "[?62;4c"},
       {.answered = true, .sixel = true}},
      {"another image's answer is no kitty", {"_Gi=7;OK"}, {}},
      // The answer's keys are read one by one, each whole.
      {"image 310 is not image 31", {"_Gi=310;OK"}, {}},
      {"image 3 is not image 31", {"_Gi=3;OK"}, {}},
      {"an image number is no image id", {"_GI=31;OK"}, {}},
      {"a key that ends in i is not i", {"_Gxi=31;OK"}, {}},
      {"an id among other keys", {"_Gp=7,i=31,r=1;OK"}, {.kitty = true}},
      {"OK and more is no OK", {"_Gi=31;OKAY"}, {}},
      {"keys without a message", {"_Gi=31"}, {}},
      {"xterm's registers and largest image",
       {"[?1;0;256S", "[?2;0;1000;1000S", "[?63;4c"},
       {.answered = true,
        .sixel = true,
        .colour_registers = 256,
        .max_width = 1000,
        .max_height = 1000}},
      {"a refused graphics attribute", {"[?2;3;0S"}, {}},
      {"a failed status is never taken as done",
       {"[?1;-1;256S", "[?2;-99999999999999999999;9;9S"},
       {}},
      {"sizes past any screen are taken as the largest",
       {"[?1;0;2147483648S", "[?2;0;2147483647;99999999999999999999S", "[4;5000000000;-7t",
        "[6;70000;70000t"},
       {.colour_registers = kMostAnsweredNumber,
        .max_width = kMostAnsweredNumber,
        .max_height = kMostAnsweredNumber,
        .cell_width = kMostAnsweredNumber,
        .cell_height = kMostAnsweredNumber}},
  };
  for (const Case& c : cases) {
    // All of a row's answers go in with one call, so rows with several also check that a later
    // answer leaves the earlier ones' fields alone.
    const TerminalAnswers read = read_answers(c.answers);
    const TerminalAnswers& e = c.expected;
    // TerminalAnswers declares no ==, so its fields are compared one by one; a field added to it
    // needs a line here, or no row will notice it.
    EXPECT_EQ(read.answered, e.answered) << c.what;
    EXPECT_EQ(read.sixel, e.sixel) << c.what;
    EXPECT_EQ(read.kitty, e.kitty) << c.what;
    EXPECT_EQ(read.colour_registers, e.colour_registers) << c.what;
    EXPECT_EQ(read.max_width, e.max_width) << c.what;
    EXPECT_EQ(read.max_height, e.max_height) << c.what;
    EXPECT_EQ(read.pixel_width, e.pixel_width) << c.what;
    EXPECT_EQ(read.pixel_height, e.pixel_height) << c.what;
    EXPECT_EQ(read.cell_width, e.cell_width) << c.what;
    EXPECT_EQ(read.cell_height, e.cell_height) << c.what;
  }
}

// The question is held to its exact bytes, because the silence of two of its commands hangs on one
// key: q=2 in the first and the last suppresses their replies, and the edit between them goes
// without it. An OK for image 32 can then only mean the edit.
TEST(KittyEdits, AreTakenWhereTheTestEditIsAnswered) {
  // The question sends, edits and deletes its own image, and asks only of the edit.
  EXPECT_EQ(kitty_edit_question(),
            "\x1b_Ga=t,i=32,s=1,v=1,f=24,t=d,q=2;AAAA\x1b\\"
            "\x1b_Ga=f,r=1,i=32,x=0,y=0,s=1,v=1,f=24;AAAA\x1b\\"
            "\x1b_Ga=d,d=I,i=32,q=2\x1b\\");
  struct Case {
    const char* what;
    std::vector<std::string> answers;
    bool edits;
  };
  const Case cases[] = {
      {"kitty's answer", {"_Gi=32,r=1;OK", "_Gi=31;OK", "[?62;c"}, true},
      {"an OK with the id alone", {"_Gi=32;OK"}, true},
      {"an error: no edits", {"_Gi=32,r=1;EINVAL:unknown action", "_Gi=31;OK"}, false},
      {"no answer to the edit", {"_Gi=31;OK", "[?62;c"}, false},
      {"another image's OK", {"_Gi=321;OK", "_Gi=3;OK"}, false},
      {"the id after another key", {"_Gr=1,i=32;OK"}, true},
      {"an image number is no image id", {"_GI=32,r=1;OK"}, false},
      {"nothing", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(kitty_edits_answered(c.answers), c.edits) << c.what;
}

// Auto needs three things for pixels: an answer that offers them, no multiplexer and a known pixel
// size. A choice made by name needs none of these.
TEST(TerminalGraphicsChoice, AutoTakesTheBestTheTerminalHas) {
  const TerminalAnswers none;
  const TerminalAnswers sixel{.answered = true, .sixel = true};
  const TerminalAnswers both{.answered = true, .sixel = true, .kitty = true};
  struct Case {
    GraphicsChoice choice;
    // A reference, so the answers it names must outlive the table; the three constants above do.
    const TerminalAnswers& answers;
    bool multiplexer;
    bool pixels_known;
    TerminalGraphics expected;
  };
  // The rows with kAuto change one condition at a time: with both kinds on offer kitty beats
  // sixel, and then the multiplexer alone, or the missing pixel size alone, brings text. Forced
  // sixel holds even with no answers, inside a multiplexer and without a size.
  const Case cases[] = {
      {GraphicsChoice::kAuto, none, false, true, TerminalGraphics::kText},
      {GraphicsChoice::kAuto, sixel, false, true, TerminalGraphics::kSixel},
      {GraphicsChoice::kAuto, both, false, true, TerminalGraphics::kKitty},
      {GraphicsChoice::kAuto, both, true, true, TerminalGraphics::kText},
      {GraphicsChoice::kAuto, sixel, false, false, TerminalGraphics::kText},
      {GraphicsChoice::kSixel, none, true, false, TerminalGraphics::kSixel},
      {GraphicsChoice::kKitty, sixel, false, true, TerminalGraphics::kKitty},
      {GraphicsChoice::kText, both, false, true, TerminalGraphics::kText},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choose_graphics(c.choice, c.answers, c.multiplexer, c.pixels_known), c.expected)
        << static_cast<int>(c.choice) << " " << c.multiplexer << c.pixels_known;
  }
  // A TMUX value is enough whatever TERM says; with TMUX empty, the start of TERM decides.
  EXPECT_TRUE(inside_multiplexer("/tmp/tmux-0/default,1,0", "xterm"));
  EXPECT_TRUE(inside_multiplexer("", "screen.xterm-256color"));
  EXPECT_TRUE(inside_multiplexer("", "tmux-256color"));
  EXPECT_FALSE(inside_multiplexer("", "xterm-256color"));
  EXPECT_FALSE(inside_multiplexer("", ""));
}

// Keys and answers share one byte stream, so a wrong split would either type an answer's letters
// into the program or swallow a key.
TEST(TerminalKeyDecoder, AnswersAreReportsNotKeys) {
  struct Case {
    const char* what;
    std::string bytes;
    // A key is its character and its scan code; keys without a character, such as Shift+F4 (0,
    // 87), have 0 in the first place.
    std::vector<BiosKey> keys;
    std::vector<std::string> reports;
  };
  // Near misses matter most here. "[1;2S" ends in S like the graphics attributes but lacks their
  // question mark, so it is a key. Esc and _ open a graphics reply only when G follows, so
  // "\x1b_x" gives Alt+_ and then x. Of two Escs in a row the first is the key and the second
  // opens the answer.
  const Case cases[] = {
      {"keys around device attributes",
       "a\x1b[?63;1;2;3;4;6;9;15;16;29;22;28;42cb",
       {{'a', 30}, {'b', 48}},
       {"[?63;1;2;3;4;6;9;15;16;29;22;28;42c"}},
      {"a graphics reply, ended by ST", "\x1b_Gi=31;OK\x1b\\x", {{'x', 45}}, {"_Gi=31;OK"}},
      {"a graphics reply ended by BEL", "\x1b_Gi=31;OK\a", {}, {"_Gi=31;OK"}},
      {"sizes and the graphics attributes",
       "\x1b[4;800;1000t\x1b[?1;0;256S\x1b[?2;0;1000;1000S",
       {},
       {"[4;800;1000t", "[?1;0;256S", "[?2;0;1000;1000S"}},
      {"Alt+_ is still a key (Alt+- on the top row)", "\x1b_x", {{0, 130}, {'x', 45}}, {}},
      {"Esc typed before an answer", "\x1b\x1b[?62;4c", {{27, 1}}, {"[?62;4c"}},
      {"F4 with Shift is a key, not an answer", "\x1b[1;2S", {{0, 87}}, {}},
  };
  for (const Case& c : cases) {
    // A new decoder for each row, so that no half-read sequence carries over into the next.
    TerminalKeyDecoder decoder;
    std::vector<BiosKey> keys;
    decoder.feed(c.bytes, 0, keys);
    EXPECT_EQ(keys, c.keys) << c.what;
    EXPECT_EQ(decoder.take_reports(), c.reports) << c.what;
    // Taking the reports also empties the list; otherwise the same answer would be handed over
    // again at the next poll.
    EXPECT_TRUE(decoder.take_reports().empty()) << c.what;
  }
}

TEST(TerminalAnswers, OnlyCellsAFontCanHaveSizeThePixels) {
  struct Case {
    int width, height;
    bool plausible;
  };
  // Both bounds belong to the range: 64 x 128 passes, while 65 wide or 129 high fails with the
  // other side in order. Zero and negative sides fail too, which keeps them out of later divisions
  // and products.
  const Case cases[] = {
      {10, 20, true},  {1, 1, true},     {64, 128, true}, {0, 20, false},    {10, 0, false},
      {65, 20, false}, {10, 129, false}, {-4, 20, false}, {256, 512, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(plausible_cell(c.width, c.height), c.plausible) << c.width << " x " << c.height;
  }
}

TEST(TerminalAnswers, ThePixelAreaIsBoundedByARealScreen) {
  struct Case {
    PixelGrid grid;
    bool fits;
  };
  // The limit is 5120 x 2880 = 14,745,600 pixels, itself allowed. It bounds the area and not the
  // sides, and one more row of 20 pixels (14,848,000) is too much. The grid of 65535 x 65535 cells
  // comes to some 35 million million pixels, far past 32 bits, so the product has to be formed in
  // a wider type. An empty grid fits.
  const Case cases[] = {
      {{80, 24, 10, 20}, true},      // 800 x 480
      {{512, 144, 10, 20}, true},    // 5120 x 2880: a 5K screen, the most
      {{512, 145, 10, 20}, false},   // 5120 x 2900
      {{80, 22, 64, 128}, true},     // the largest cell: 5120 x 2816, 14,417,920 pixels
      {{80, 24, 64, 128}, false},    // 5120 x 3072, 15,728,640 pixels
      {{256, 128, 64, 128}, false},  // 16384 x 16384
      {{65535, 65535, 64, 128}, false}, {{0, 0, 10, 20}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pixel_area_fits(c.grid), c.fits)
        << c.grid.columns << " x " << c.grid.rows << " cells of " << c.grid.cell_width << " x "
        << c.grid.cell_height;
  }
}

TEST(TerminalNegotiation, AsksOnlyWhereAnAnswerCanBringPixels) {
  struct Case {
    const char* what;
    GraphicsChoice choice;
    const char* term;
    bool multiplexer;
    bool can_answer;
    bool asked;
    // Looked at only where `asked` is true.
    bool kitty_asked;
  };
  // Auto stays silent where a multiplexer or the Linux console would make the answer useless, yet
  // a choice by name still asks there, since sizes and registers are worth knowing. The kitty
  // query is a separate matter: sixel leaves it out, and so does the Linux console even when kitty
  // is chosen.
  const Case cases[] = {
      {"auto in xterm", GraphicsChoice::kAuto, "xterm", false, true, true, true},
      {"auto inside a multiplexer", GraphicsChoice::kAuto, "xterm", true, true, false, false},
      {"auto on the Linux console", GraphicsChoice::kAuto, "linux", false, true, false, false},
      {"sixel on the Linux console", GraphicsChoice::kSixel, "linux", false, true, true, false},
      {"kitty on the Linux console", GraphicsChoice::kKitty, "linux", false, true, true, false},
      {"sixel asks no kitty query", GraphicsChoice::kSixel, "xterm", false, true, true, false},
      {"kitty inside a multiplexer", GraphicsChoice::kKitty, "xterm", true, true, true, true},
      {"text", GraphicsChoice::kText, "xterm", false, true, false, false},
      {"a terminal that cannot be read", GraphicsChoice::kAuto, "xterm", false, false, false,
       false},
  };
  for (const Case& c : cases) {
    TerminalNegotiation negotiation(c.choice);
    const std::string question = negotiation.start(c.term, c.multiplexer, c.can_answer, 5 * kMs);
    EXPECT_EQ(!question.empty(), c.asked) << c.what;
    if (c.asked) {
      EXPECT_EQ(question, graphics_question(c.kitty_asked)) << c.what;
    }
    // Checked at the very moment of the question, so the expected time includes its own start.
    EXPECT_EQ(negotiation.expecting(5 * kMs), c.asked) << c.what;
    // The late time runs from the question and not from the end of the first wait: asked at 5 ms,
    // answers are expected until 5 + 3000 = 3005 ms. Where nothing was asked the end is 0.
    EXPECT_EQ(negotiation.expected_until(), c.asked ? 3005 * kMs : 0) << c.what;
  }
}

TEST(TerminalNegotiation, AnswersAreKeptWhileExpected) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::int64_t, std::string>> answers;  // when, what
    bool answered;
    bool sixel;
    std::int64_t expected_until;
  };
  // The last moment counts: 3000 ms is taken and 3001 ms is not. After a dropped answer
  // expected_until still says 3000 ms, since it is told no time and only the device attributes
  // bring it to 0. Those attributes close the talk at once, so a second set 10 ms later can't add
  // sixel.
  const Case cases[] = {
      {"at once", {{20 * kMs, "[?63;4c"}}, true, true, 0},
      {"at the last moment of the late time", {{3000 * kMs, "[?63;4c"}}, true, true, 0},
      {"after the late time: dropped", {{3001 * kMs, "[?63;4c"}}, false, false, 3000 * kMs},
      {"what comes after the device attributes is dropped",
       {{20 * kMs, "[?62c"}, {30 * kMs, "[?63;4c"}},
       true,
       false,
       0},
      {"registers first, attributes later",
       {{20 * kMs, "[?1;0;256S"}, {900 * kMs, "[?63;4c"}},
       true,
       true,
       0},
  };
  for (const Case& c : cases) {
    TerminalNegotiation negotiation;
    // Nothing is kept when nothing was asked, so without a question the checks below would mean
    // nothing; ASSERT leaves the test here.
    ASSERT_FALSE(negotiation.start("xterm", false, true, 0).empty());
    // One call for each answer, so the registers of the last row must survive until the attributes
    // come in a later call.
    for (const auto& [when, text] : c.answers) negotiation.take({text}, when);
    EXPECT_EQ(negotiation.answers().answered, c.answered) << c.what;
    EXPECT_EQ(negotiation.answers().sixel, c.sixel) << c.what;
    EXPECT_EQ(negotiation.expected_until(), c.expected_until) << c.what;
  }
}

TEST(TerminalNegotiation, DecidesTheGraphicsAndTheCell) {
  // A window that knows its cells but reports 0 pixels, so the cell size has to come from the
  // answers or the fallback.
  const TerminalCells no_window{80, 24, 0, 0};
  struct Case {
    const char* what;
    GraphicsChoice choice;
    std::vector<std::string> answers;
    TerminalCells window;
    GraphicsDecision expected;
  };
  // The sources of the cell are tried in turn. A window of 800 x 480 pixels over 80 x 24 cells
  // gives 10 x 20, and the text area's answer is divided the same way. 65535 pixels over 256
  // columns would be about 255 wide, past the 64 a font can have, so the answer's 8 x 16 is used.
  // When the answer's own cell is too large as well, auto falls back to text with 0 x 0, while
  // forced sixel takes 10 x 20.
  const Case cases[] = {
      {"sixel, cells from the window",
       GraphicsChoice::kAuto,
       {"[?1;0;256S", "[?2;0;1000;1000S", "[?63;4c"},
       {80, 24, 800, 480},
       {TerminalGraphics::kSixel, 10, 20, {256, 1000, 1000}}},
      {"kitty, the cell from its answer",
       GraphicsChoice::kAuto,
       {"_Gi=31;OK", "[6;19;9t", "[?62c"},
       no_window,
       {TerminalGraphics::kKitty, 9, 19, {16, 1 << 14, 1 << 14}}},
      {"the cell from the text area's pixels over the cells",
       GraphicsChoice::kAuto,
       {"[4;480;800t", "[?63;4c"},
       no_window,
       {TerminalGraphics::kSixel, 10, 20, {}}},
      {"a window cell no font has: the answer's cell",
       GraphicsChoice::kAuto,
       {"[6;16;8t", "[?63;4c"},
       {256, 128, 65535, 65535},
       {TerminalGraphics::kSixel, 8, 16, {}}},
      {"a cell of 256 x 512 is no font's: text, no size",
       GraphicsChoice::kAuto,
       {"[6;512;256t", "[?63;4c"},
       no_window,
       {TerminalGraphics::kText, 0, 0, {}}},
      {"sixel forced without a size: a common cell",
       GraphicsChoice::kSixel,
       {},
       no_window,
       {TerminalGraphics::kSixel, 10, 20, {}}},
      {"text keeps the cell it found",
       GraphicsChoice::kText,
       {},
       {100, 30, 600, 390},
       {TerminalGraphics::kText, 6, 13, {}}},
  };
  for (const Case& c : cases) {
    TerminalNegotiation negotiation(c.choice);
    negotiation.start("xterm", false, true, 0);
    // Well inside the late time, and all in one call. For the text row nothing was asked, so its
    // empty list is dropped without effect.
    negotiation.take(c.answers, kMs);
    // The terminal's size is taken from the same window, so both arguments agree on the number of
    // cells.
    const GraphicsDecision got = negotiation.decide({c.window.columns, c.window.rows}, c.window);
    // The == compares the limits too, including max_height, which the message doesn't print.
    EXPECT_TRUE(got == c.expected)
        << c.what << ": " << static_cast<int>(got.graphics) << " " << got.cell_width << " x "
        << got.cell_height << " " << got.limits.colour_registers << " " << got.limits.max_width;
  }
}

// Empties the buffer, in the order pop gives the keys, so that the next poll's keys are counted
// once.
std::vector<BiosKey> drain(KeyBuffer& keys) {
  std::vector<BiosKey> taken;
  while (std::optional<BiosKey> key = keys.pop()) taken.push_back(*key);
  return taken;
}

// The questions and answers as the terminal screen has them: the question, the
// first wait for its answers through the key reader, then the polls of the show,
// each taking the answers that came late, on the virtual clock of a scripted host
// whose terminal sends its bytes at given times.
TEST(TerminalQuestion, IsAnsweredThroughTheKeyReader) {
  struct Case {
    const char* what;
    std::vector<testing::FakeHost::Arrival> sent;  // after the question, at 0
    bool answered_at_first;                        // within the first 0.1 s
    bool answered;                                 // in the end
    std::vector<BiosKey> keys;                     // every key the polls queued
    std::int64_t last_key_ns = 0;                  // when the last of them came
  };
  // While answers are expected, a lone Esc is held back, as it may open one: its rest may come 60
  // ms later, or in pieces up to 900 ms. It is let go as a key when the next byte rules an answer
  // out (q at 500 ms, giving Esc and q and not Alt+q) or when the time is over at 3000 ms. Once
  // the attributes are in, the usual gap is enough: Esc at 200 ms is a key at 250 ms. At 3500 ms a
  // whole answer is still recognised, so it types nothing, though it is no longer kept.
  const Case cases[] = {
      {"a terminal that answers nothing", {}, false, false, {}},
      {"a slow terminal, within the time",
       {{40 * kMs, "\x1b_Gi=31;OK\x1b\\"}, {80 * kMs, "\x1b[?62;4c"}},
       true,
       true,
       {}},
      {"an answer after the first wait is a late answer, no keys",
       {{400 * kMs, "\x1b[?62;4c"}},
       false,
       true,
       {}},
      {"keys typed during the question are kept, in order",
       {{0, "ab"}, {30 * kMs, "\x1b[?62;4"}, {60 * kMs, "c"}, {90 * kMs, "\rz"}},
       true,
       true,
       {{'a', 30}, {'b', 48}, {13, 28}, {'z', 44}},
       90 * kMs},
      {"the answer's Esc, the rest 60 ms later",
       {{10 * kMs, "\x1b"}, {70 * kMs, "[?62;4c"}},
       true,
       true,
       {}},
      {"the answer's final byte 70 ms later",
       {{10 * kMs, "\x1b[?62;4"}, {80 * kMs, "c"}},
       true,
       true,
       {}},
      {"a late answer in pieces: no Esc and letters",
       {{150 * kMs, "\x1b"}, {260 * kMs, "[?6"}, {900 * kMs, "2;4c"}},
       false,
       true,
       {}},
      {"an answer after the late time is dropped, still no keys",
       {{3500 * kMs, "\x1b[?62;4c"}},
       false,
       false,
       {}},
      {"Esc typed before the answer is the Esc key",
       {{10 * kMs, "\x1b"}, {20 * kMs, "\x1b[?62;4c"}},
       true,
       true,
       {{27, 1}},
       20 * kMs},
      {"Esc typed, no answer ever: the Esc key once no answer is expected",
       {{10 * kMs, "\x1b"}},
       false,
       false,
       {{27, 1}},
       3000 * kMs},
      {"Esc typed, then q half a second later, no answer ever: Esc and q",
       {{10 * kMs, "\x1b"}, {500 * kMs, "q"}},
       false,
       false,
       {{27, 1}, {'q', 16}},
       500 * kMs},
      {"once answered, a lone Esc waits only the usual gap",
       {{10 * kMs, "\x1b[?62;4c"}, {200 * kMs, "\x1b"}},
       true,
       true,
       {{27, 1}},
       250 * kMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::FakeHost system;
    system.timed_input = true;
    system.arrivals.assign(c.sent.begin(), c.sent.end());
    // Put in place before the clock and the reader are made, so that they work on the scripted
    // host. They are also destroyed before it, being declared later.
    HostOverride use(system);
    RealClock clock;
    TerminalKeyReader reader(0, clock);
    TerminalNegotiation negotiation;
    const std::string question = negotiation.start("xterm", false, true, clock.now_ns());
    // Has to come before ask: without it the Esc at 10 ms would be given up as a key before its
    // rest arrives at 70 ms.
    reader.expect_answers_until(negotiation.expected_until());
    // is_device_attributes ends the wait as soon as the closing answer is in; a silent terminal
    // costs the full 100 ms. Keys typed meanwhile stay with the reader for the polls below.
    negotiation.take(
        reader.ask(1, question, TerminalNegotiation::kFirstWaitNs, is_device_attributes),
        clock.now_ns());
    EXPECT_EQ(system.written, question);
    EXPECT_EQ(negotiation.answers().answered, c.answered_at_first);
    if (c.answered_at_first) {
      EXPECT_LE(clock.now_ns(), TerminalNegotiation::kFirstWaitNs);
    } else {
      // Exactly the limit: the virtual clock starts at 0 and moves only as far as the wait lets
      // it, so a longer or shorter wait shows.
      EXPECT_EQ(clock.now_ns(), TerminalNegotiation::kFirstWaitNs);
    }
    // The show's polls, 20 ms each, for four seconds.
    std::vector<BiosKey> keys;
    std::int64_t last_key_ns = 0;
    KeyBuffer buffer;
    // Four seconds reach past both the end of the late time at 3000 ms and the latest arrival at
    // 3500 ms.
    while (clock.now_ns() < 4000 * kMs) {
      // Renewed before each poll, because the end drops to 0 once the attributes are taken; with
      // the old value a lone Esc would go on being held until 3000 ms.
      reader.expect_answers_until(negotiation.expected_until());
      reader.pump(20 * kMs, buffer);
      // The time is read after the pump, so an answer is judged by when it came and not by when
      // the poll began.
      negotiation.take(reader.take_reports(), clock.now_ns());
      const std::vector<BiosKey> got = drain(buffer);
      if (!got.empty()) last_key_ns = clock.now_ns();
      keys.insert(keys.end(), got.begin(), got.end());
    }
    EXPECT_EQ(negotiation.answers().answered, c.answered);
    if (c.answered) {
      // Holds for all rows that end up answered, as the attributes they send name 4.
      EXPECT_TRUE(negotiation.answers().sixel);
    }
    EXPECT_EQ(keys, c.keys);
    // Catches a key that arrives right but late, which the list of keys alone wouldn't show.
    EXPECT_EQ(last_key_ns, c.last_key_ns);
    // None of the bytes sent, held back or dropped may count as a wish to end the program.
    EXPECT_FALSE(end_requested());
  }
}

}  // namespace
}  // namespace zeda
