// Numbers given as option values to the tools: the whole text must be the
// number, nothing before or after it, and it must fit its type.
#pragma once

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

inline std::optional<double> finiteNumber(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Decimal digits only, no sign: "-1" is not read as a huge number.
inline std::optional<unsigned long long> wholeNumber(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || text[0] == '-' || *end != '\0' || errno != 0) {
        return std::nullopt;
    }
    return value;
}
