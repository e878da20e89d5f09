// Environment expansion at the limits of the system call, on both builds.
#include <gtest/gtest.h>

#include <string>

#include "base/env.h"
#include "support/scoped_env.h"

namespace {

// A long variable name standing for one character, so that text far longer than the
// expansion call can take still expands to something short.
const std::string kLongVar = "QLMENV_" + std::string(191, 'V');  // "%name%" is 200 units

// "%kLongVar%" repeated, then padded with 'x' to exactly `total` units.
std::string longExpandText(std::size_t total) {
    const std::string unit = "%" + kLongVar + "%";
    std::string s;
    while (s.size() + unit.size() <= total) s += unit;
    s.append(total - s.size(), 'x');
    return s;
}
std::string longExpanded(std::size_t total) {
    const std::size_t reps = total / 200;
    return std::string(reps, 'q') + std::string(total - reps * 200, 'x');
}

std::string head(const std::string& s) {
    return s.size() <= 60 ? s : s.substr(0, 60) + "... (" + std::to_string(s.size()) + " bytes)";
}

}  // namespace

TEST(ExpandEnv, TextLongerThanTheCallTakesIsReturnedUnchanged) {
    ScopedEnv longVar(kLongVar, "q");
    // The system call would expand the first 32766 units of the longer texts and drop the rest.
    auto same = [](const std::string& got, const std::string& want) {
        EXPECT_TRUE(got == want) << "got " << head(got) << ", want " << head(want);
    };
    same(expandEnv(longExpandText(32766)), longExpanded(32766));
    for (std::size_t n : {32767, 32768, 40000, 70000}) same(expandEnv(longExpandText(n)), longExpandText(n));
    // Units, not bytes, count: 32700 units that are 32900 bytes of UTF-8 still expand.
    std::string text = longExpandText(32600);
    std::string want = longExpanded(32600);
    for (int i = 0; i < 100; ++i) {
        text += "中";
        want += "中";
    }
    ASSERT_GT(text.size(), 32766u);
    same(expandEnv(text), want);
}

