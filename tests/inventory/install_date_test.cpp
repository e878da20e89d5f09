#include <gtest/gtest.h>

#include "inventory/install_date.h"

TEST(FormatInstallDate, Table) {
    struct Case {
        const char* raw;
        const char* want;
    } cases[] = {
        {"20230507", "2023/5/7"},
        {"2023-05-07", ""},              // ten bytes
        {"19891231", ""},                // year before 1990
        {"19900101", "1990/1/1"},
        {"21001231", "2100/12/31"},
        {"21010101", ""},                // year after 2100
        {"20231301", ""},                // month 13
        {"20230001", ""},                // month 0
        {"20230100", ""},                // day 0
        {"20230132", ""},                // day 32
        {"20230231", "2023/2/31"},       // the day is not checked against the month
        {"  20230507  ", "2023/5/7"},
        {"\t20230507\xE3\x80\x80", "2023/5/7"},  // tab and ideographic space
        {"2023 507", ""},                // white space inside is not a digit
        {"2023+5+7", "2023/5/7"},        // a leading sign is part of a number
        {"2023-5-7", ""},                // ... and a negative month is out of range
        {"+2023507", ""},                // year +202
        {"2023050", ""},
        {"202305071", ""},
        {"", ""},
        {"   ", ""},
        {"2023O507", ""},                // letter O
        {"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x93", ""},  // full-width digits
    };
    for (const auto& c : cases) EXPECT_EQ(formatInstallDate(c.raw), c.want) << '"' << c.raw << '"';
}
