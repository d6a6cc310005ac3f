// SPDX-License-Identifier: MIT
#include "host/result.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

namespace zeda {
namespace {

// Both returns convert implicitly through Result's one-argument constructors: half(8) holds 4,
// while half(7) holds EINVAL and the words "7 is odd".
Result<int> half(int n) {
  if (n % 2 != 0) return Error{EINVAL, std::to_string(n) + " is odd"};
  return n / 2;
}

Result<void> even(int n) {
  if (n % 2 != 0) return Error{EDOM};
  // Empty braces make a default Result, which holds no Error and therefore counts as a success.
  return {};
}

TEST(Result, HoldsTheValueOrTheErrorWithItsWords) {
  const Result<int> four = half(8);
  ASSERT_TRUE(four.has_value());
  EXPECT_TRUE(static_cast<bool>(four));
  EXPECT_EQ(*four, 4);
  EXPECT_EQ(four.value(), 4);
  EXPECT_EQ(four.value_or(-1), 4);
  EXPECT_EQ(error_code(four), 0);

  const Result<int> odd = half(7);
  ASSERT_FALSE(odd.has_value());
  EXPECT_FALSE(static_cast<bool>(odd));
  EXPECT_EQ(odd.error().code, EINVAL);
  EXPECT_EQ(odd.error().words, "7 is odd");
  EXPECT_EQ(odd.value_or(-1), -1);
  EXPECT_EQ(error_code(odd), EINVAL);
}

TEST(Result, VoidIsASuccessUnlessMadeFromAnError) {
  const Result<void> done;
  EXPECT_TRUE(done.has_value());
  EXPECT_EQ(error_code(done), 0);
  EXPECT_TRUE(even(2));

  const Result<void> refused = even(3);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, EDOM);
  EXPECT_EQ(refused.error().words, "");

  // Words with no number: a library's refusal.
  const Result<void> worded = Error{0, "no video encoder for H.264"};
  EXPECT_EQ(worded.error().code, 0);
  EXPECT_EQ(worded.error().words, "no video encoder for H.264");
  EXPECT_EQ(error_code(worded), EIO);  // still a failure to whoever reads the number
}

TEST(Result, MovesAValueThatCannotBeCopied) {
  Result<std::unique_ptr<int>> made = std::make_unique<int>(70);
  ASSERT_TRUE(made);
  EXPECT_EQ(**made, 70);
  // Only value() on an rvalue gives T&&; without the std::move it would give an lvalue reference,
  // and a unique_ptr cannot be copied from that.
  std::unique_ptr<int> taken = std::move(made).value();
  EXPECT_EQ(*taken, 70);

  Result<std::string> named = std::string("zeda-0001.png");
  EXPECT_EQ(named->size(), 13u);
  Result<std::string> moved = std::move(named);
  EXPECT_EQ(*moved, "zeda-0001.png");

  Result<std::string> lost = Error::system(ENOSPC);
  const Error error = std::move(lost).error();
  EXPECT_EQ(error.code, ENOSPC);
  // These words come from std::strerror, so the check depends on the C library's text and on the
  // locale the test runs in.
  EXPECT_EQ(error.words, "No space left on device");
}

struct Shape {
  // The Square made below is deleted through a unique_ptr to Shape, which needs a virtual
  // destructor.
  virtual ~Shape() = default;
  virtual int sides() const = 0;
};
struct Square final : Shape {
  int sides() const override { return 4; }
};

Result<std::unique_ptr<Square>> square(bool made) {
  if (!made) return Error{ENOMEM, "no square"};
  return std::make_unique<Square>();
}

TEST(Result, TakesOnTheValueOrTheErrorOfAResultOfAnotherType) {
  // The converting constructor moves the Square pointer into a Shape pointer; for a failure, as
  // with square(false) below, it moves the Error across with its code and words.
  const Result<std::unique_ptr<Shape>> shape = square(true);
  ASSERT_TRUE(shape);
  EXPECT_EQ((*shape)->sides(), 4);
  const Result<std::unique_ptr<Shape>> none = square(false);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ENOMEM);
  EXPECT_EQ(none.error().words, "no square");
}

// Where a test can watch a process die (not in the browser build).
#if GTEST_HAS_DEATH_TEST
TEST(ResultDeathTest, AskingTheWrongSideIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An odd number leaves the Error in the variant, so std::get_if for the value gives null and
  // checked() aborts.
  EXPECT_DEATH((void)half(3).value(), "");
  EXPECT_DEATH((void)half(2).error(), "");
  // Result<void> has no variant and tests its optional Error in value() and error() separately, so
  // both need their own check.
  EXPECT_DEATH(even(3).value(), "");
  EXPECT_DEATH((void)even(2).error(), "");
}
#endif

}  // namespace
}  // namespace zeda
