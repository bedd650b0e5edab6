#include <gtest/gtest.h>

#include "platform/export_binder.h"
#include "qor/qortools.h"

namespace {

struct QorTools {
  QOR_BOUND_EXPORTS(QORTOOLS_EXPORTS)
};

// Loads QorTools the way a host does: by its Windows name, from beside the
// program, binding the export by its undecorated name.
class ComputeModuloTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qor::platform::BindResult bound = tools_.load("QorTools.dll");
    ASSERT_TRUE(bound.loaded) << "QorTools could not be loaded by name";
    ASSERT_TRUE(bound.ok()) << "ComputeModulo is not exported under its plain name";
    compute_ = tools_.compute_modulo;
  }
  void TearDown() override { tools_.unload(); }

  QorTools tools_;
  ComputeModuloFn compute_ = nullptr;
};

struct Case {
  const char* text;
  std::int32_t modulus;
  std::int32_t expected;
};

TEST_F(ComputeModuloTest, Remainders) {
  const Case cases[] = {
      {"123", 7, 4},
      {"", 7, 0},
      {"0", 1, 0},
      {"18446744073709551615", 10, 5},  // 2^64 - 1, the largest exact value
      {"1234567890123456789", 1000, 789},
      {"18446744073709551616", 7, 0},   // 2^64 wraps to 0 (unwrapped it would give 2)
      {"12", -5, 12},                   // the modulus is read as 4294967291
      {"4294967294", -1, -2},           // the largest remainder comes back negative
      {"2147483648", -1, INT32_MIN},    // 2^31
      {"000123", 100, 23},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compute_(c.text, c.modulus), c.expected) << '"' << c.text << "\" mod " << c.modulus;
}

TEST_F(ComputeModuloTest, BadInputGivesMinusOne) {
  const char* bad[] = {" 1", "1 ", "-1", "+1", "1.5", "1,000", "12a", "\t"};
  for (const char* text : bad) EXPECT_EQ(compute_(text, 7), -1) << '"' << text << '"';
  EXPECT_EQ(compute_(nullptr, 7), -1);
}

TEST_F(ComputeModuloTest, ZeroModulusIsBadInputNotACrash) {
  EXPECT_EQ(compute_("123", 0), -1);
  EXPECT_EQ(compute_("", 0), -1);
  EXPECT_EQ(compute_("x", 0), -1);
}

}  // namespace
