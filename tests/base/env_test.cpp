// Environment expansion at the limits of the system call, on both builds.
#include <gtest/gtest.h>

#include <string>

#include "base/env.h"
#include "support/long_expansion.h"
#include "support/scoped_env.h"

namespace {

const std::string kLongVar = longVariableName("QLMENV_");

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
    same(expandEnv(longExpandText(kLongVar, 32766)), longExpanded(32766));
    for (std::size_t n : {32767, 32768, 40000, 70000})
        same(expandEnv(longExpandText(kLongVar, n)), longExpandText(kLongVar, n));
    // Units, not bytes, count: 32700 units that are 32900 bytes of UTF-8 still expand.
    std::string text = longExpandText(kLongVar, 32600);
    std::string want = longExpanded(32600);
    for (int i = 0; i < 100; ++i) {
        text += "中";
        want += "中";
    }
    ASSERT_GT(text.size(), 32766u);
    same(expandEnv(text), want);
}

