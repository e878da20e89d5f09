// The display form of a registration's "InstallDate".
#pragma once
#include <string>
#include <string_view>

// "20230507" (surrounding white space allowed) gives "2023/5/7". Anything that is not eight
// bytes of year 1990-2100, month 1-12 and day 1-31 gives the empty string; the day is not
// checked against the month, so "20230231" gives "2023/2/31".
std::string formatInstallDate(std::string_view raw);
