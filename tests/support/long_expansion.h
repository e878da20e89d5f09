// Texts longer than the system's expansion call takes that still expand to something short:
// a variable whose name, written "%name%", is 200 units, set to "q" by the test.
#pragma once
#include <string>
#include <string_view>

// A variable name of that length starting with `prefix` (under 198 characters).
inline std::string longVariableName(std::string_view prefix) {
    return std::string(prefix) + std::string(198 - prefix.size(), 'V');
}

// "%var%" repeated, then padded with 'x' to exactly `total` units.
inline std::string longExpandText(const std::string& var, std::size_t total) {
    const std::string unit = "%" + var + "%";
    std::string s;
    while (s.size() + unit.size() <= total) s += unit;
    s.append(total - s.size(), 'x');
    return s;
}

// What longExpandText(var, total) expands to with the variable set to "q".
inline std::string longExpanded(std::size_t total) {
    const std::size_t reps = total / 200;
    return std::string(reps, 'q') + std::string(total - reps * 200, 'x');
}
